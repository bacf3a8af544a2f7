"""Ctrl-C: SIGINT to a process inside a long call of each plug-in raises
KeyboardInterrupt out of that call within a couple of seconds, and the
module answers the next call as before."""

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
    getattr(coupled_smo, {plugin!r})(*args)
    print("finished", flush=True)
except KeyboardInterrupt as interrupt:
    # Raised by the call itself, not before it was entered.
    last = traceback.extract_tb(interrupt.__traceback__)[-1]
    print("interrupted in", last.name, last.line, flush=True)
    g = coupled_smo.grouped_gradient(np.eye(2), [1], [1], [1], [1.0], [0.0], None, None, [1.0], 1, 1)
    print("next call", g.tolist(), flush=True)
"""


@pytest.mark.parametrize("plugin", [table["name"] for table in _solver.plugins()])
def test_ctrl_c_stops_a_long_call(plugin):
    here = str(pathlib.Path(__file__).parent)
    child = subprocess.Popen([sys.executable, "-c", CHILD.format(here=here, plugin=plugin)],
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
