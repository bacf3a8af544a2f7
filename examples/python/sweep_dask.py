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
apart.

When a cluster pays: a cluster has to start before the first solve (for a
LocalCluster, its scheduler and worker processes, each importing NumPy and
coupled_smo: from a fraction of a second to seconds, as the machine and its
load go), and the tensors go to every worker. This script measures that
start and prints it beside the sweep's own time. It only pays when the
sweep runs many times longer than the start; on one machine a thread pool
in the same process (sweep_threads.py) runs the same solves, with the same
bits, with no start and no copy of the tensors, and is the choice there. A
cluster of several machines pays when one machine's cores are not enough
for the sweep."""

from __future__ import annotations

import argparse
import importlib
import pathlib
import time

from dask.distributed import Client, LocalCluster

import sweep_problem


def sweep(client, problem, grid):
    """Every grid point on the client's workers; the results in grid order."""
    # Once, to every worker, as one object under a key of its own. A dict
    # scattered as it is goes out entry by entry under its own keys
    # ("kernel", ...), which a second sweep would share: the first sweep's
    # release of them would cancel the second one's solves.
    [shared] = client.scatter([problem], broadcast=True, hash=False)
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
    start = time.perf_counter()
    client = Client(args.scheduler) if args.scheduler else local_client(args.workers)
    with client:
        if args.scheduler:
            client.upload_file(str(pathlib.Path(__file__).with_name("sweep_problem.py")))
        # The start: the cluster up and every worker with the solver imported.
        client.run(importlib.import_module, "coupled_smo")
        started = time.perf_counter() - start
        problem, grid = sweep_problem.make_problem(), sweep_problem.make_grid()
        start = time.perf_counter()
        results = sweep(client, problem, grid)
        seconds = time.perf_counter() - start
        sweep_problem.report(results)
        workers = len(client.scheduler_info()["workers"])
        what = "connecting to the cluster" if args.scheduler else "starting the LocalCluster"
        print(f"{len(grid)} solves in {seconds:.2f} s on {workers} workers, after {started:.2f} s "
              f"{what}")


if __name__ == "__main__":
    main()
