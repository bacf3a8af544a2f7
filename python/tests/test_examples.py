"""The model-selection sweep of examples/python on dask.distributed, on a
LocalCluster of two worker processes, and on a thread pool: every result
has the bits of the same solve run directly, info included; the report
marks the solves that did not converge."""

import sys

import numpy as np
import pytest

from conftest import ROOT, assert_same_bits

sys.path.insert(0, str(ROOT / "examples" / "python"))
import sweep_dask  # noqa: E402
import sweep_problem  # noqa: E402
import sweep_threads  # noqa: E402

PROBLEM = sweep_problem.make_problem(B=20, C=3, N=2)
GRID = sweep_problem.make_grid(N=2, bounds=(0.5, 2.0))


def same_results(got, expected):
    assert len(got) == len(expected)
    for (setting, res, objective), (want_setting, want, want_objective) in zip(got, expected):
        assert setting["upper"] == want_setting["upper"]
        assert list(res) == list(want)
        for field in want:
            if isinstance(want[field], str):
                assert res[field] == want[field]
            else:
                assert_same_bits(res[field], want[field], field)
        assert_same_bits(objective, want_objective)


@pytest.fixture(scope="module")
def direct():
    return [sweep_problem.solve(PROBLEM, setting) for setting in GRID]


def test_sweep_on_two_local_dask_workers(direct):
    with sweep_dask.local_client(2) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        same_results(sweep_dask.sweep(client, PROBLEM, GRID), direct)
        # More sweeps on the same client: a sweep's problem must not share
        # the keys of the one before, whose release would cancel its solves
        # (a race, so it is given a few chances to show).
        for _ in range(4):
            same_results(sweep_dask.sweep(client, PROBLEM, GRID), direct)


def test_sweep_on_a_thread_pool(direct):
    same_results(sweep_threads.sweep(PROBLEM, GRID, 3), direct)
    assert len({round(objective, 6) for _, _, objective in direct}) == len(GRID)


# The report marks a solve stopped at max_iterations, shows no objective for
# it, and says how many did not converge.
def test_report_marks_unconverged_solves(direct, capsys):
    capped = dict(GRID[0], max_iterations=3)
    sweep_problem.report(direct[:2] + [sweep_problem.solve(PROBLEM, capped)])
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 4
    assert all("objective" in line and "NOT CONVERGED" not in line for line in lines[:2])
    assert "NOT CONVERGED" in lines[2] and "max_iterations" in lines[2]
    assert "objective" not in lines[2]
    assert lines[3].startswith("1 of 3 solves did not converge")
