"""threads=k on problems large enough for a team of 8 to share each
iteration in many chunks (of 64 variables of the gradient update, of blocks
of groups of the vectorised sweeps): 2, 3 and 8 threads give
the result fields and the printed lines of the call on one thread, to the
bit, without the kernel cache and with one that holds every column, over
tensors and over kernel descriptions. tests/octave/test_threads.m holds the
Octave side."""

import contextlib
import io

import numpy as np
import pytest

import coupled_smo
from conftest import assert_same_result

B, C, n = 96, 3, 900
S = B * (C + 1)
RNG = np.random.default_rng(11)
K1 = coupled_smo.Kernel(RNG.standard_normal((S, 4)), [("rbf", 0.3), ("linear",)])
K2 = coupled_smo.Kernel(RNG.standard_normal((S, 4)), [("poly", 0.5, 1.0, 2), ("rbf", 1.1)])
T1, T2 = coupled_smo.kernel_tensor(K1), coupled_smo.kernel_tensor(K2)
W = np.array([0.8, 0.6])
SAMPLE = np.concatenate([np.arange(1, B + 1), RNG.integers(1, B + 1, n - B)]).astype(float)
COMPONENT = RNG.integers(1, C + 1, n).astype(float)
LABEL = RNG.integers(1, 3, n).astype(float)
GROUP = RNG.integers(1, 2 * B + 1, n).astype(float)
# alpha = 0 inside the bounds, so any gradient is a valid start.
ALPHA, GRADIENT = np.zeros(n), 3 * RNG.standard_normal(n)
LB, UB = -RNG.random(n), RNG.random(n)


def grouped(T):
    return coupled_smo.grouped_optimizer, [T, SAMPLE, LABEL, COMPONENT, ALPHA, GRADIENT, LB, UB,
                                           W, B, C, 300, -np.inf, 0]


def coupled(P, Q):
    return coupled_smo.coupled_optimizer, [P, Q, GROUP, SAMPLE, LABEL, COMPONENT, ALPHA,
                                           GRADIENT, LB, UB, W, B, C, 0.7, 300, -np.inf, 0]


CALLS = {"grouped": grouped(T1), "grouped described": grouped(K1),
         "coupled": coupled(T1, T2), "coupled described": coupled(K1, K2)}


def run(function, args, **options):
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        result = function(*args, **options)
    return result, printed.getvalue()


@pytest.mark.parametrize("cache_mb", [0, 16])
@pytest.mark.parametrize("what", list(CALLS))
def test_every_count_gives_the_bits_of_one_thread(what, cache_mb, monkeypatch):
    # The size rule lifted, so that the runs stay short.
    monkeypatch.setenv("COUPLED_SMO_THREADED_VARIABLES", "0")
    function, args = CALLS[what]
    alone, alone_text = run(function, args, cache_mb=cache_mb)
    assert alone.iterations == 300
    for threads in (2, 3, 8):
        team, text = run(function, args, cache_mb=cache_mb, threads=threads)
        same_lines = text == alone_text  # a message of its own, not a diff of 300 lines
        assert same_lines, f"{what}, {threads} threads: the printed lines differ"
        assert_same_result(team, alone, f"{what}, {threads} threads:")
