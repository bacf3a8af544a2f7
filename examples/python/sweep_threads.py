"""The sweep of sweep_dask.py on a thread pool in one process: the solves
release the GIL, so they run side by side, each with the bits it has alone,
and the tensors are shared without a copy.

    python3 sweep_threads.py             # 4 threads
    python3 sweep_threads.py --workers 8"""

from __future__ import annotations

import argparse
import concurrent.futures
import time

import sweep_problem


def sweep(problem, grid, workers):
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(lambda setting: sweep_problem.solve(problem, setting), grid))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    problem, grid = sweep_problem.make_problem(), sweep_problem.make_grid()
    start = time.perf_counter()
    results = sweep(problem, grid, args.workers)
    seconds = time.perf_counter() - start
    sweep_problem.report(results)
    print(f"{len(grid)} solves in {seconds:.2f} s on {args.workers} threads")


if __name__ == "__main__":
    main()
