"""Runs a command with THREADS BLAS threads and OpenBLAS left to choose its
kernel for this processor (machine.blas_env), an installed OpenBLAS in
front of the system's BLAS. The machine line of the figures says which
kernel cvxopt gets under this environment.

    with_blas.py THREADS COMMAND [ARG ...]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine  # noqa: E402

if __name__ == "__main__":
    threads, command = sys.argv[1], sys.argv[2:]
    os.execvpe(command[0], command, machine.blas_env(threads, machine.openblas_dir()))
