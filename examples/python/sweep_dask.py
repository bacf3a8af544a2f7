"""A model-selection sweep on dask.distributed: the tensors go to every
worker once (client.scatter with broadcast), then each task is one solve
(sweep_problem.solve), and the results come back with their info.

    python3 sweep_dask.py                       # a LocalCluster of 4 worker processes
    python3 sweep_dask.py --workers 8
    python3 sweep_dask.py --scheduler tcp://HOST:8786   # a running cluster

On a cluster, every worker needs coupled_smo installed (the README's pip
command) and this folder's sweep_problem.py importable, for instance by
client.upload_file, which --scheduler does. Each worker process runs one solve
at a time (threads_per_worker=1): the solves release the GIL, so more threads
per worker would work too, but processes keep the memory of each solve
apart."""

from __future__ import annotations

import argparse
import pathlib
import time

from dask.distributed import Client, LocalCluster

import sweep_problem


def sweep(client, problem, grid):
    """Every grid point on the client's workers; the results in grid order."""
    shared = client.scatter(problem, broadcast=True)  # once, to every worker
    futures = client.map(sweep_problem.solve, [shared] * len(grid), grid, pure=False)
    return client.gather(futures)


def local_client(workers):
    # On this machine only: the scheduler, the workers and the scheduler's
    # HTTP endpoint (no dashboard) all listen on the loopback address.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None,
                           scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
    return Client(cluster)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scheduler", help="address of a running scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=4, help="LocalCluster worker processes")
    args = parser.parse_args()
    client = Client(args.scheduler) if args.scheduler else local_client(args.workers)
    with client:
        if args.scheduler:
            client.upload_file(str(pathlib.Path(__file__).with_name("sweep_problem.py")))
        problem, grid = sweep_problem.make_problem(), sweep_problem.make_grid()
        start = time.perf_counter()
        results = sweep(client, problem, grid)
        seconds = time.perf_counter() - start
        sweep_problem.report(results)
        print(f"{len(grid)} solves in {seconds:.2f} s on {len(client.scheduler_info()['workers'])} workers")


if __name__ == "__main__":
    main()
