"""Timing of the Python package's parallel routes (never part of the tests):
four independent solves in a row and on a thread pool of four, then the
model-selection sweep of examples/python on a thread pool and on a dask
LocalCluster at 1, 2, 4 and 8 workers. Each figure is the best of ROUNDS
runs; the dask times include the scatter of the kernel but not the start of
the cluster, which has a column of its own. Every parallel run is checked against the bits of the run in a
row.

    build/python/venv/bin/python bench/hosts/python_sweep.py [ROUNDS]"""

import concurrent.futures
import os
import pathlib
import sys
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).parents[2] / "examples" / "python"))
import sweep_dask  # noqa: E402
import sweep_problem  # noqa: E402
import sweep_threads  # noqa: E402

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 3


def best(run):
    times, result = [], None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return min(times), result


def alphas(results):
    return [res.alpha.view(np.uint64).tobytes() for _, res, _ in results]


def main():
    problem = sweep_problem.make_problem(B=300, C=4, N=3)
    grid = sweep_problem.make_grid(N=3, bounds=(0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0))
    points = problem["kernel"].points
    print(f"n = {problem['sample_index'].size}, kernel from {points.shape[0]} points "
          f"({points.nbytes / 2**20:.1f} MiB), {len(grid)} solves, {os.cpu_count()} CPUs, "
          f"best of {ROUNDS}")

    four = grid[-4:]  # four long runs of the largest bound
    row, reference = best(lambda: [sweep_problem.solve(problem, s) for s in four])
    pool, together = best(lambda: sweep_threads.sweep(problem, four, 4))
    assert alphas(together) == alphas(reference)
    print(f"four solves: in a row {row:.3f} s, thread pool of 4 {pool:.3f} s, "
          f"speed-up {row / pool:.2f}")

    alone, reference = best(lambda: [sweep_problem.solve(problem, s) for s in grid])
    print(f"sweep in a row: {alone:.3f} s")
    print("| workers | thread pool (s) | speed-up | dask LocalCluster (s) | speed-up | "
          "cluster start (s) |")
    print("|---|---|---|---|---|---|")
    for workers in (1, 2, 4, 8):
        threads, results = best(lambda: sweep_threads.sweep(problem, grid, workers))
        assert alphas(results) == alphas(reference)
        start = time.perf_counter()
        with sweep_dask.local_client(workers) as client:
            client.wait_for_workers(workers)
            started = time.perf_counter() - start
            distributed, results = best(lambda: sweep_dask.sweep(client, problem, grid))
        assert alphas(results) == alphas(reference)
        print(f"| {workers} | {threads:.3f} | {alone / threads:.2f} | {distributed:.3f} | "
              f"{alone / distributed:.2f} | {started:.2f} |")


if __name__ == "__main__":
    main()
