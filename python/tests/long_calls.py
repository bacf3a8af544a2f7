"""Calls that run for minutes (the Python form of tests/octave/long_call_args.m),
for the Ctrl-C test: each must still be running when the interrupt comes."""

import numpy as np


def long_call_args(plugin):
    rng = np.random.default_rng(4242)
    if plugin.endswith("gradient"):
        # n^2 = 9e10 entries on the smallest layout (B = C = N = 1).
        n = 300_000
        t = np.ones(n)
        alpha, p = rng.standard_normal(n), rng.standard_normal(n)
        if plugin == "coupled_gradient":
            return [rng.random((2, 1, 2)), rng.random((2, 1, 2)), t, t, t, alpha, p, None, None,
                    1.0, 1.0, 1.0, 1.5]
        return [rng.random((2, 1, 2)), t, t, t, alpha, p, None, None, 1.0, 1.0, 1.0]
    # A convex problem of 1e5 variables far from its optimum, no cap and a
    # tolerance of -Inf.
    B, C, n = 50, 9, 100_000
    S = B * (C + 1)
    X = rng.standard_normal((S, 6))
    T = (X @ X.T).reshape(S, 1, S)
    sample_index = np.concatenate([np.arange(1, B + 1), rng.integers(1, B + 1, n - B)]).astype(float)
    component_index = rng.integers(1, C + 1, n).astype(float)
    ones = np.ones(n)
    alpha, gradient = np.zeros(n), 10 * rng.standard_normal(n)
    if plugin == "coupled_optimizer":
        Y = rng.standard_normal((S, 6))
        group = rng.integers(1, 2 * B + 1, n).astype(float)
        return [T, (Y @ Y.T).reshape(S, 1, S), group, sample_index, ones, component_index, alpha,
                gradient, -ones, ones, 1.0, float(B), float(C), 2.0, np.inf, -np.inf, 1.0]
    return [T, sample_index, ones, component_index, alpha, gradient, -ones, ones, 1.0, float(B),
            float(C), np.inf, -np.inf, 1.0]
