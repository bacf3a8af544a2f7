"""The problem and the grid of a model-selection sweep, shared by the dask
and the thread-pool versions: one kernel, many independent solves over a
grid of settings.

The data: B samples of C components each, points in the plane, and N RBF
base kernels of different widths over all S = B*(C+1) points (the C
components of sample 1, ..., of sample B, then the B samples). The kernel is
given by those points and its base kernels, coupled_smo.Kernel(X, [("rbf",
gamma), ...]): the plug-ins compute each entry from the points, so nothing
of size S x S is ever held (coupled_smo.kernel_tensor(kernel) would build
the S x N x S tensor it stands for, with the same bits). Each grid point is
a mix of the base kernels (the weights) and a box [-u, u]; a solve starts at
alpha = 0, takes its starting gradient from grouped_gradient and runs
grouped_optimizer."""

from __future__ import annotations

import itertools

import numpy as np

import coupled_smo


def make_problem(B=150, C=4, N=3, seed=1):
    rng = np.random.default_rng(seed)
    S = B * (C + 1)
    centre = rng.standard_normal((B, 2)) * 3.0
    components = np.repeat(centre, C, axis=0) + 0.3 * rng.standard_normal((B * C, 2))
    X = np.vstack([components, centre])  # component rows first, then the samples
    widths = np.geomspace(0.5, 4.0, N)
    kernel = coupled_smo.Kernel(X, [("rbf", 1.0 / (2 * w * w)) for w in widths])
    n = S  # one variable per sample, one per component
    return {
        "kernel": kernel,
        "sample_index": np.concatenate([np.arange(1, B + 1), np.repeat(np.arange(1, B + 1), C)]) * 1.0,
        "block_label": np.ones(n),
        "component_index": np.concatenate([np.ones(B), np.tile(np.arange(1, C + 1), B)]),
        "linear_term": rng.standard_normal(n),
        "B": B,
        "C": C,
    }


def make_grid(N=3, bounds=(0.1, 0.5, 1.0, 5.0), tolerance=1e-6):
    """Settings: every bound u with N + 1 mixes of the base kernels (each
    one leading, then all alike)."""
    weights = [np.eye(N)[k] * 0.5 + 0.5 / N for k in range(N)] + [np.full(N, 1.0 / N)]
    return [{"upper": u, "weights": w, "tolerance": tolerance, "max_iterations": 20000}
            for u, w in itertools.product(bounds, weights)]


def solve(problem, setting):
    """One grid point: the starting gradient at alpha = 0, then the solve.
    Returns the setting, the Result and the objective p'a - a'Qa/2, which
    info.gradient gives without another pass over Q."""
    n = problem["sample_index"].size
    alpha = np.zeros(n)
    tags = (problem["sample_index"], problem["block_label"], problem["component_index"])
    g = coupled_smo.grouped_gradient(problem["kernel"], *tags, alpha, problem["linear_term"],
                                     None, None, setting["weights"], problem["B"], problem["C"])
    u = setting["upper"]
    res = coupled_smo.grouped_optimizer(problem["kernel"], *tags, alpha, g, np.full(n, -u),
                                        np.full(n, u), setting["weights"], problem["B"],
                                        problem["C"], setting["max_iterations"],
                                        setting["tolerance"], 1)
    p = problem["linear_term"]
    objective = 0.5 * (p @ res.alpha + res.gradient @ res.alpha)
    return setting, res, objective


def converged(res):
    """Whether a solve ended at an optimum it can vouch for: by its tolerance,
    or with no pair at a point that meets the optimality conditions
    (res.success). A solve stopped at max_iterations (or by a time limit, a
    stall or a cycle) has an objective that is no result."""
    return bool(res.success)


def report(results):
    """One line per solve; an unconverged one shows why it stopped, and no
    objective; then how many did not converge."""
    unconverged = 0
    for setting, res, objective in results:
        w = ", ".join(f"{x:.2f}" for x in setting["weights"])
        if converged(res):
            shown = f"objective {objective:12.6f}"
        else:
            shown = f"NOT CONVERGED{'':10}"
            unconverged += 1
        print(f"u = {setting['upper']:<4} w = [{w}]  {shown}  "
              f"{res.stop:<14} {int(res.iterations):6d} steps")
    if unconverged:
        print(f"{unconverged} of {len(results)} solves did not converge (stopped at "
              f"max_iterations or otherwise before the tolerance): their objectives are no "
              f"results; raise max_iterations, or continue them from res.alpha and "
              f"res.gradient")
