"""Every function called with kernel descriptions (coupled_smo.Kernel, or a
dict) gives the bits, the printed lines and the result fields of the same
call with the tensors kernel_tensor builds from them: random problems, each
coupled tensor described or not, the optimizers with and without the kernel
cache. tests/octave/test_description_bits.m holds the Octave side."""

import numpy as np
import pytest

import coupled_smo
from conftest import assert_same_bits

B, C, N = 4, 2, 3
S = B * (C + 1)
SAMPLE = np.concatenate([np.arange(1, B + 1), np.repeat(np.arange(1, B + 1), C)]) * 1.0
COMPONENT = np.concatenate([np.ones(B), np.tile(np.arange(1, C + 1), B)])
RNG = np.random.default_rng(5)
W = RNG.random(N)


def description(seed, as_dict=False):
    rng = np.random.default_rng(seed)
    points = rng.standard_normal((S, 3))
    kernels = [("rbf", 0.2 + rng.random()), ("poly", 0.3, 1.0, 3), ("linear",)]
    return {"points": points, "kernels": kernels} if as_dict else coupled_smo.Kernel(points, kernels)


K1, K2 = description(1), description(2, as_dict=True)
T1, T2 = coupled_smo.kernel_tensor(K1), coupled_smo.kernel_tensor(K2)


def same_call(function, args, described, capsys, options=None):
    options = options or {}
    capsys.readouterr()
    expected = function(*args, **options)
    text = capsys.readouterr().out
    got = function(*described, **options)
    assert capsys.readouterr().out == text, "the printed lines differ"
    if not isinstance(expected, dict):
        assert_same_bits(got, expected, "the result")
        return
    assert list(got) == list(expected)
    for field, value in expected.items():
        if isinstance(value, np.ndarray):
            assert_same_bits(got[field], value, field)
        else:
            assert got[field] == value or (value != value and got[field] != got[field]), field


@pytest.mark.parametrize("options", [{}, {"cache_mb": 1}], ids=["uncached", "cached"])
def test_grouped(options, capsys):
    p = RNG.standard_normal(S)
    alpha, lb, ub, bl = np.zeros(S), -np.ones(S), np.ones(S), np.ones(S)
    args = lambda T: [T, SAMPLE, bl, COMPONENT, alpha, p, lb, ub, W, B, C]
    same_call(coupled_smo.grouped_gradient, args(T1), args(K1), capsys)
    g = coupled_smo.grouped_gradient(*args(T1))
    run = lambda T: [T, SAMPLE, bl, COMPONENT, alpha, g, lb, ub, W, B, C, 300, 1e-10, 0]
    same_call(coupled_smo.grouped_optimizer, run(T1), run(K1), capsys, options)


@pytest.mark.parametrize("options", [{}, {"cache_mb": 1}], ids=["uncached", "cached"])
@pytest.mark.parametrize("described", [(1, 0), (0, 1), (1, 1)],
                         ids=["primary", "secondary", "both"])
def test_coupled(described, options, capsys):
    n = 2 * S
    si, ci = np.concatenate([SAMPLE, SAMPLE]), np.concatenate([COMPONENT, COMPONENT])
    bl, group = np.ones(S), np.concatenate([SAMPLE, B + SAMPLE])
    p, alpha, lb, ub = RNG.standard_normal(n), np.zeros(n), -np.ones(n), np.ones(n)
    pair = [K if d else T for d, K, T in zip(described, (K1, K2), (T1, T2))]
    args = lambda P, Q: [P, Q, si, bl, ci, alpha, p, lb, ub, W, B, C, 0.7]
    same_call(coupled_smo.coupled_gradient, args(T1, T2), args(*pair), capsys)
    g = coupled_smo.coupled_gradient(*args(T1, T2))
    run = lambda P, Q: [P, Q, group, si, bl, ci, alpha, g, lb, ub, W, B, C, 0.7, 300, 1e-10, 0]
    same_call(coupled_smo.coupled_optimizer, run(T1, T2), run(*pair), capsys, options)
