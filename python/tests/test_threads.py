"""Independent solves on a thread pool: each gives the bits it gives alone,
with quiet = 0 on another thread too, and no input changes."""

import concurrent.futures
import copy

import numpy as np

import coupled_smo
from conftest import INSTANCES, Instance, assert_same_bits, assert_same_result, convex_problem


def solves():
    # Four solves of one problem with their own settings, long enough to
    # overlap on the pool.
    args = convex_problem(B=200, C=4, N=3)
    settings = [(500.0, dict()), (3000.0, dict(cache_mb=8)), (2000.0, dict()),
                (1000.0, dict(print_every=5))]
    calls = []
    for cap, options in settings:
        call = list(args)
        call[11] = cap
        calls.append((call, options))
    return calls


def test_four_solves_on_a_thread_pool_give_the_bits_of_each_alone():
    calls = solves()
    saved = copy.deepcopy(calls)
    alone = [coupled_smo.grouped_optimizer(*call, **options) for call, options in calls]
    for _ in range(3):
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            together = list(pool.map(lambda c: coupled_smo.grouped_optimizer(*c[0], **c[1]), calls))
        for a, t in zip(alone, together):
            assert_same_result(t, a)
    for (before, _), (after, _) in zip(saved, calls):
        for x, y in zip(before, after):
            assert_same_bits(y, x)
    assert len({a.iterations for a in alone}) > 1  # the settings make different runs


def test_progress_from_a_worker_thread(capsys):
    stored = Instance(next(p for p in INSTANCES if p.stem == "coupled_optimizer_tolerance"))
    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        result = pool.submit(coupled_smo.coupled_optimizer, *stored.inputs).result()
    assert capsys.readouterr().out == stored.text
    assert_same_bits(result.alpha, stored.outputs["alpha"])


# A solve whose inputs another thread overwrites with out-of-range values
# while it runs: at its first progress line the sink hands over to a writer
# thread and waits until that has written. The solve has read its own copy
# of every array but the tensors since before its checks, so it must give
# the bits and lines of the undisturbed call. Run in a child, since reading
# the caller's arrays would corrupt the process.
OVERWRITTEN = r"""
import io, sys, threading
import numpy as np
sys.path.insert(0, {here!r})
import coupled_smo
from conftest import convex_problem, assert_same_bits

def run(call, disturb):
    class Sink(io.StringIO):
        def write(self, text):
            if disturb and not self.getvalue():
                writer = threading.Thread(target=disturb)
                writer.start()
                writer.join()
            return super().write(text)
    sink, saved = Sink(), sys.stdout
    sys.stdout = sink
    try:
        return call(), sink.getvalue()
    finally:
        sys.stdout = saved

args = convex_problem(B=30, C=3, N=2)
args[-1] = 0.0  # quiet = 0: the progress lines are the hand-over points
T, si, bl, ci, alpha, g, lb, ub, w = args[:9]
group = si.copy()
cases = {{
    "grouped_optimizer": (lambda: coupled_smo.grouped_optimizer(*args), [si, bl, ci, alpha, g, lb, ub, w]),
    "coupled_optimizer": (lambda: coupled_smo.coupled_optimizer(
        T, T, group, si, bl, ci, alpha, g, lb, ub, w, *args[9:11], 2.0, *args[11:]),
        [group, si, bl, ci, alpha, g, lb, ub, w]),
}}
bad = {{id(si): 0.0, id(group): 0.0, id(ci): 99.0, id(bl): np.nan, id(alpha): np.nan,
        id(g): np.inf, id(lb): 5.0, id(ub): -5.0, id(w): np.nan}}
for name, (call, inputs) in cases.items():
    kept = [x.copy() for x in inputs]
    alone, alone_text = run(call, None)
    def overwrite():
        for x in inputs:
            x[:] = bad[id(x)]
    disturbed, text = run(call, overwrite)
    assert all(np.isnan(x).all() or not np.array_equal(x, k) for x, k in zip(inputs, kept))
    for x, k in zip(inputs, kept):
        x[:] = k
    assert text == alone_text and text.count("smo_iter") > 10, name
    assert list(disturbed) == list(alone), name
    for field in alone:
        if isinstance(alone[field], str):
            assert disturbed[field] == alone[field], (name, field)
        else:
            assert_same_bits(disturbed[field], alone[field], f"{{name}} {{field}}")
    print(name, "same bits", flush=True)
"""


def test_inputs_overwritten_by_another_thread_during_a_solve_change_nothing():
    import pathlib
    import subprocess
    import sys

    here = str(pathlib.Path(__file__).parent)
    child = subprocess.run([sys.executable, "-c", OVERWRITTEN.format(here=here)],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stdout + child.stderr
    assert child.stdout.splitlines() == ["grouped_optimizer same bits",
                                         "coupled_optimizer same bits"], child.stdout + child.stderr


def test_a_solve_on_several_threads_leaves_the_gil_to_python_for_the_whole_call():
    # A call of threads=3 on a problem large enough to use them, stopped by
    # its time limit: the calling Python thread must run its loop to the end
    # while the call is still going, which it cannot while the call holds
    # the GIL. The solve runs on a daemon thread, so that a call that never
    # stops fails the test instead of hanging it.
    import threading
    import time

    from long_calls import long_call_args

    args = long_call_args("grouped_optimizer")
    results = []
    started, done = threading.Event(), threading.Event()

    def solve():
        started.set()
        results.append(coupled_smo.grouped_optimizer(*args, threads=3, time_limit=3.0))
        done.set()

    worker = threading.Thread(target=solve, daemon=True)
    worker.start()
    started.wait()
    ran = 0
    while ran < 10 and not done.is_set():
        time.sleep(0.02)
        ran += 1
    finished_first = done.is_set()
    worker.join(timeout=60)
    assert not finished_first, f"the solve held the GIL: the caller ran {ran} steps of 10"
    assert done.is_set(), "the solve went on past its time limit"
    assert results[0].stop == "time_limit"
