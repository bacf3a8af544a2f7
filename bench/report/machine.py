"""The machine a benchmark ran on, read from the machine itself, and the
environment of a run that uses a BLAS (cvxopt's).

Every figures file under docs/figures/ starts with the line `machine_line`
makes: the processor as it names itself, with its family and model and the
vector instruction sets it reports, the usable cores, the memory, the
compiler of the build, the BLAS and the kernel OpenBLAS chose (as
threadpoolctl reports it, in a process with the environment `blas_env`
gives), the commit, the date and the load average at the start and the end.

Only the standard library is used, so any Python 3 runs it; threadpoolctl is
asked for in a child process of the interpreter that runs cvxopt.
"""
from __future__ import annotations

import datetime
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The two variables through which a machine can force OpenBLAS's choice of
# kernel and cache size. A run meant to show what OpenBLAS does here drops
# them, so that OpenBLAS picks both for this processor.
OPENBLAS_OVERRIDES = ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")
OPENBLAS_DIRS = ("openblas-pthread", "openblas-openmp", "openblas-serial")

VECTOR_FLAGS = ("sse2", "sse4_2", "avx", "avx2", "fma", "avx512f", "avx512bw", "avx512vl",
                "asimd", "sve")


def openblas_dir():
    """An installed OpenBLAS that can be put in front of the system's BLAS."""
    for base in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        for flavour in OPENBLAS_DIRS:
            candidate = os.path.join(base, flavour)
            if os.path.exists(os.path.join(candidate, "libblas.so.3")):
                return candidate
    return None


def blas_env(threads, blas=None, base=None):
    """The environment of a BLAS run: `threads` BLAS threads, no kernel or
    cache size forced on OpenBLAS, and `blas` (a folder) in front."""
    env = dict(os.environ if base is None else base)
    for name in OPENBLAS_OVERRIDES:
        env.pop(name, None)
    env["OMP_NUM_THREADS"] = str(threads)
    env["OPENBLAS_NUM_THREADS"] = str(threads)
    if blas:
        env["LD_LIBRARY_PATH"] = blas + (":" + env["LD_LIBRARY_PATH"]
                                         if env.get("LD_LIBRARY_PATH") else "")
    return env


def blas_report():
    """What threadpoolctl says of the BLAS libraries loaded in this process,
    as text, e.g. 'openblas 0.3.21 Cooperlake (pthreads), 15 threads'; None
    without threadpoolctl."""
    try:
        import threadpoolctl
    except ImportError:
        return None
    found = [i for i in threadpoolctl.threadpool_info() if i.get("user_api") == "blas"]
    if not found:
        return "no BLAS loaded"
    return "; ".join("%s %s %s (%s), %s thread%s" % (
        i.get("internal_api"), i.get("version"), i.get("architecture"),
        i.get("threading_layer"), i.get("num_threads"), "" if i.get("num_threads") == 1 else "s")
        for i in found)


def cvxopt_blas(python, threads, blas=None):
    """The BLAS that cvxopt loads under `blas_env(threads, blas)`, as
    threadpoolctl reports it from `python`; a reason when it cannot say."""
    code = ("import sys; sys.path.insert(0, %r); import cvxopt, cvxopt.blas, machine; "
            "print(machine.blas_report() or 'threadpoolctl is not installed "
            "(Debian: python3-threadpoolctl)')" % os.path.dirname(os.path.abspath(__file__)))
    try:
        out = subprocess.run([python, "-c", code], env=blas_env(threads, blas),
                             capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return "not known (%s)" % e
    return out.stdout.strip() or "not known (%s)" % out.stderr.strip().splitlines()[-1:]


def loadavg():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "?"


def _cpuinfo():
    fields = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if not line.strip():
                    break  # the first processor is enough
                key, _, value = line.partition(":")
                fields[key.strip()] = value.strip()
    except OSError:
        pass
    return fields


def processor():
    info = _cpuinfo()
    name = info.get("model name") or info.get("Model") or os.uname().machine
    ident = ", ".join("%s %s" % (k, info[k]) for k in ("cpu family", "model", "stepping")
                      if k in info)
    flags = set((info.get("flags") or info.get("Features") or "").split())
    vector = " ".join(f for f in VECTOR_FLAGS if f in flags) or "none reported"
    return "%s%s; vector instructions: %s" % (name, " (%s)" % ident if ident else "", vector)


def cores():
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    return "%d usable of %d" % (usable, os.cpu_count() or usable)


def memory():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    return "%.1f GiB" % (int(line.split()[1]) / 1024 / 1024)
    except OSError:
        pass
    return "?"


def compiler(build_dir=None):
    """The C++ compiler of the build in build_dir (its CMake cache), or c++."""
    path = "c++"
    if build_dir:
        try:
            with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
                for line in f:
                    if line.startswith("CMAKE_CXX_COMPILER:"):
                        path = line.split("=", 1)[1].strip()
                        break
        except OSError:
            pass
    try:
        out = subprocess.run([path, "--version"], capture_output=True, text=True, timeout=30)
        return out.stdout.splitlines()[0].strip()
    except (OSError, IndexError, subprocess.TimeoutExpired):
        return path


def commit():
    def git(*args):
        return subprocess.run(["git", "-C", ROOT] + list(args), capture_output=True,
                              text=True).stdout.strip()
    try:
        head = git("rev-parse", "--short", "HEAD") or "?"
        # The documents (the figures files among them) are no change of
        # what is measured.
        dirty = [line for line in git("status", "--porcelain", "--untracked-files=no").splitlines()
                 if not line[3:].endswith(".md")]
    except OSError:
        return "?"
    return head + (" with uncommitted changes" if dirty else "")


class Machine:
    """The machine line's fields, read at the start of a run; `finish`
    adds the load at its end."""

    def __init__(self, build_dir=None, blas=None):
        self.fields = {
            "processor": processor(),
            "cores": cores(),
            "memory": memory(),
            "compiler": compiler(build_dir),
            "BLAS": blas or "none used",
            "commit": commit(),
            "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "load": loadavg(),
        }

    def finish(self):
        self.fields["load"] = "%s at the start, %s at the end" % (self.fields["load"], loadavg())
        return self

    def line(self):
        return "**Machine:** " + "; ".join("%s %s" % (k, v) for k, v in self.fields.items()) + "."

    def to_json(self):
        return json.dumps(self.fields)


if __name__ == "__main__":
    print(Machine(sys.argv[1] if len(sys.argv) > 1 else None).finish().line())
