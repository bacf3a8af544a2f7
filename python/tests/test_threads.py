"""Independent solves on a thread pool: each gives the bits it gives alone,
with quiet = 0 on another thread too, and no input changes."""

import concurrent.futures
import copy

import numpy as np

import coupled_smo
from conftest import INSTANCES, Instance, assert_same_bits, convex_problem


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
            assert list(a) == list(t)
            for field in a:
                if isinstance(a[field], str):
                    assert t[field] == a[field], field
                else:
                    assert_same_bits(t[field], a[field], field)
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
