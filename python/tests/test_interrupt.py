"""Ctrl-C: SIGINT to a process inside a long call of each plug-in, the
optimizers' on one thread or several, raises KeyboardInterrupt out of that
call within a couple of seconds, and the module answers the next call as
before."""

import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

from coupled_smo import _solver

CHILD = r"""
import sys, traceback
sys.path.insert(0, {here!r})
import numpy as np
import coupled_smo
from long_calls import long_call_args
args = long_call_args({plugin!r})
print("calling", flush=True)
try:
    getattr(coupled_smo, {plugin!r})(*args, **{options!r})
    print("finished", flush=True)
except KeyboardInterrupt as interrupt:
    # Raised by the call itself, not before it was entered.
    last = traceback.extract_tb(interrupt.__traceback__)[-1]
    print("interrupted in", last.name, last.line, flush=True)
    g = coupled_smo.grouped_gradient(np.eye(2), [1], [1], [1], [1.0], [0.0], None, None, [1.0], 1, 1)
    print("next call", g.tolist(), flush=True)
"""


# Every plug-in, and the optimizers once more sharing the call among threads.
LONG_CALLS = [(table["name"], {}) for table in _solver.plugins()] + [
    (plugin, {"threads": 3}) for plugin in ("coupled_optimizer", "grouped_optimizer")]


@pytest.mark.parametrize("plugin, options", LONG_CALLS)
def test_ctrl_c_stops_a_long_call(plugin, options):
    here = str(pathlib.Path(__file__).parent)
    child = subprocess.Popen([sys.executable, "-c",
                              CHILD.format(here=here, plugin=plugin, options=options)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "calling\n"
        time.sleep(1.0)  # well inside the call, which runs for minutes
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=3)
    finally:
        child.kill()
    assert child.returncode == 0, err
    assert out.splitlines() == ["interrupted in plugin made = _solver.call(name, described, outputs, host)",
                                "next call [-1.0]"], out + err


BUILD = r"""
import sys, traceback
import numpy as np
import coupled_smo
# 4000 points of 1024 features: a build of 16 million elements, many seconds.
K = coupled_smo.Kernel(np.random.default_rng(1).random((4000, 1024)), [("linear",)])
print("building", flush=True)
try:
    coupled_smo.kernel_tensor(K)
    print("finished", flush=True)
except KeyboardInterrupt as interrupt:
    last = traceback.extract_tb(interrupt.__traceback__)[-1]
    print("interrupted in", last.name, flush=True)
    print("next build", coupled_smo.kernel_tensor(coupled_smo.Kernel(np.ones((1, 1)), [("linear",)])).ravel().tolist(), flush=True)
"""


def test_ctrl_c_stops_kernel_tensor():
    child = subprocess.Popen([sys.executable, "-c", BUILD], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "building\n"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=3)
    finally:
        child.kill()
    assert child.returncode == 0, err
    assert out.splitlines() == ["interrupted in kernel_tensor", "next build [1.0]"], out + err


POOL = r"""
import concurrent.futures, signal, sys
sys.path.insert(0, {here!r})
import numpy as np
import coupled_smo
from long_calls import long_call_args
args = long_call_args("grouped_optimizer")
# A script that sets SIGINT's handler after a first call replaces the
# module's own in front of Python's.
coupled_smo.grouped_gradient(np.eye(2), [1], [1], [1], [1.0], [0.0], None, None, [1.0], 1, 1)
signal.signal(signal.SIGINT, signal.default_int_handler)
pool = concurrent.futures.ThreadPoolExecutor(4)
futures = [pool.submit(coupled_smo.grouped_optimizer, *args) for _ in range(4)]
print("calling", flush=True)
try:
    for future in futures:
        future.result()
except KeyboardInterrupt:
    print("main thread interrupted", flush=True)
pool.shutdown(wait=True)
print(*[type(future.exception()).__name__ for future in futures], flush=True)
"""


@pytest.mark.parametrize("signals", [1, 2])
def test_ctrl_c_stops_every_solve_on_a_thread_pool(signals):
    # Without a time limit the four solves run for hours; one SIGINT must
    # stop each with KeyboardInterrupt in its own thread, and a second one
    # on its heels must not abort the process.
    here = str(pathlib.Path(__file__).parent)
    child = subprocess.Popen([sys.executable, "-c", POOL.format(here=here)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "calling\n"
        time.sleep(1.0)
        for _ in range(signals):
            child.send_signal(signal.SIGINT)
            time.sleep(0.05)
        out, err = child.communicate(timeout=3)
    finally:
        child.kill()
    assert "terminate called" not in err and child.returncode != -signal.SIGABRT, err
    if signals == 1:
        assert child.returncode == 0, err
        assert out.splitlines() == ["main thread interrupted",
                                    "KeyboardInterrupt " * 3 + "KeyboardInterrupt"], out + err


DAEMONS = r"""
import io, sys, threading, time
sys.path.insert(0, {here!r})
import coupled_smo
from long_calls import long_call_args
args = long_call_args("grouped_optimizer")
args[-1] = 0.0  # a progress line per iteration, each taking the GIL
sys.stdout = io.StringIO()
for _ in range(4):
    threading.Thread(target=coupled_smo.grouped_optimizer, args=args, daemon=True).start()
time.sleep(1.0)
sys.__stdout__.write("exiting\n")
"""


def test_python_exits_cleanly_while_solves_run_on_daemon_threads():
    # Threads that took the GIL back while Python finalises would be ended
    # inside C++ frames, which aborts the process.
    here = str(pathlib.Path(__file__).parent)
    for _ in range(3):
        child = subprocess.run([sys.executable, "-c", DAEMONS.format(here=here)],
                               capture_output=True, text=True, timeout=30)
        assert (child.returncode, child.stdout) == (0, "exiting\n"), child.stderr
