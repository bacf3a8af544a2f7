"""Runs a command with THREADS BLAS threads and OpenBLAS left to choose its
kernel for this processor (machine.blas_env), an installed OpenBLAS in
front of the system's BLAS, and says which kernel cvxopt got.

    with_blas.py THREADS COMMAND [ARG ...]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine  # noqa: E402

if __name__ == "__main__":
    threads, command = sys.argv[1], sys.argv[2:]
    env = machine.blas_env(threads, machine.openblas_dir())
    print("BLAS: %s; %s unset" % (machine.cvxopt_blas(command[0], threads, machine.openblas_dir()),
                                  " and ".join(machine.OPENBLAS_OVERRIDES)), flush=True)
    os.execvpe(command[0], command, env)
