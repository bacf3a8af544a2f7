"""What the suites share: the stored instances, the one bit comparison, and
the small valid calls of the error tests (the same problems as in
tests/octave/test_*_errors.m)."""

import os
import pathlib

import numpy as np
import pytest
from scipy.io import loadmat

ROOT = pathlib.Path(os.environ.get("SMO_PROJECT_ROOT", pathlib.Path(__file__).parents[2]))
INSTANCES = sorted((ROOT / "tests" / "instances").glob("*.mat"))


def bits(x):
    """The 64-bit patterns of x in Octave's element order: the same double is
    the same pattern, so +0 and -0 differ and a NaN equals only itself."""
    return np.asarray(x, dtype=np.float64).ravel(order="F").view(np.uint64)


def assert_same_bits(got, expected, what=""):
    got_bits, expected_bits = bits(got), bits(expected)
    assert got_bits.shape == expected_bits.shape, f"{what}: {got_bits.shape} != {expected_bits.shape}"
    differ = np.flatnonzero(got_bits != expected_bits)
    assert differ.size == 0, (f"{what}: {differ.size} elements differ, first at {differ[0]}: "
                              f"{got_bits.view(np.float64)[differ[0]]!r} != "
                              f"{expected_bits.view(np.float64)[differ[0]]!r}")


def assert_same_result(got, expected, what=""):
    """The same result fields in the same order, text equal and numbers with
    the same bits."""
    assert list(got) == list(expected), what
    for field in expected:
        if isinstance(expected[field], str):
            assert got[field] == expected[field], f"{what} {field}"
        else:
            assert_same_bits(got[field], expected[field], f"{what} {field}")


def text_of(value):
    return str(value[0]) if value.size else ""


def description_of(value):
    """A stored kernel description (a 1 x 1 struct with the fields points and
    kernels, an N x 2 cell of names and parameters) as coupled_smo.Kernel:
    ("rbf", gamma), ("linear",), ("poly", a, c, degree)."""
    import coupled_smo

    record = value[0, 0]
    kernels = []
    for name, parameters in record["kernels"]:
        kernels.append((text_of(name), *[float(v) for v in np.asarray(parameters).ravel()]))
    return coupled_smo.Kernel(record["points"], kernels)


def stored_input(value):
    if value.dtype.kind == "U":
        return text_of(value)
    if value.dtype.names == ("points", "kernels"):
        return description_of(value)
    return value


class Instance:
    """One stored call: its plug-in, inputs (text as str, arrays as stored),
    printed text and outputs."""

    def __init__(self, path):
        data = loadmat(path)
        self.name = path.name
        self.plugin = text_of(data["plugin"])
        self.inputs = [stored_input(x) for x in data["inputs"][0]]
        self.text = text_of(data["text"])
        self.outputs = {}
        if "gradient" in data:
            self.outputs["gradient"] = data["gradient"]
        if "alpha" in data:
            self.outputs["alpha"] = data["alpha"]
            info = data["info"][0, 0]
            self.info = {field: (text_of(info[field]) if info[field].dtype.kind == "U"
                                 else info[field]) for field in info.dtype.names}


@pytest.fixture(scope="session", params=INSTANCES, ids=[p.stem for p in INSTANCES])
def instance(request):
    return Instance(request.param)


def gram_problem():
    """A 4 x 4 Gram matrix and its partner, B = 2, C = 1, N = 1."""
    A = np.array([[2.0, 1, 0, 1], [0, 1, 1, 0], [1, 0, 2, 1], [1, 1, 0, 2]])
    return A.T @ A, A @ A.T


def convex_problem(B=40, C=4, N=2, seed=7, order="F"):
    """A grouped problem of n = B*(C+1) variables on Gram-matrix slices (RBF
    kernels of N widths over S = B*(C+1) random points): the inputs of
    grouped_optimizer with alpha = 0 inside [-1, 1], its gradient from
    grouped_gradient, 2000 iterations, tolerance 1e-8, quiet."""
    import coupled_smo

    rng = np.random.default_rng(seed)
    S = B * (C + 1)
    X = rng.standard_normal((S, 3))
    d2 = ((X[:, None, :] - X[None, :, :]) ** 2).sum(axis=2)
    T = np.stack([np.exp(-d2 / (2.0 * w * w)) for w in np.linspace(0.5, 2.0, N)], axis=1)
    T = np.asfortranarray(T) if order == "F" else np.ascontiguousarray(T)
    sample_index = np.concatenate([np.arange(1, B + 1), np.repeat(np.arange(1, B + 1), C)]) * 1.0
    component_index = np.concatenate([np.ones(B), np.tile(np.arange(1, C + 1), B)])
    n = S
    block_label = np.ones(n)
    alpha = np.zeros(n)
    p = rng.standard_normal(n)
    w = np.linspace(1.0, 0.5, N)
    g = coupled_smo.grouped_gradient(T, sample_index, block_label, component_index, alpha, p,
                                     None, None, w, B, C)
    return [T, sample_index, block_label, component_index, alpha, g, -np.ones(n), np.ones(n), w,
            float(B), float(C), 2000.0, 1e-8, 1.0]


def _simd_variant_runs_here():
    """False when COUPLED_SMO_SIMD names a variant of the sweeps that this
    processor cannot run: the calls would fall back with a warning, and a
    suite run for that variant would prove nothing."""
    import warnings

    import coupled_smo

    if not os.environ.get("COUPLED_SMO_SIMD"):
        return True
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        coupled_smo.grouped_optimizer(
            np.ones((2, 1, 2)), [1, 2], [1, 1], [1, 1], [0.5, 0.5], [1.0, 0.0], [0, 0], [1, 1],
            [1.0], 2, 0, 5, 0.0, 1)
    return not any(getattr(w.message, "identifier", "").endswith(":simdUnavailable")
                   for w in caught)


@pytest.fixture(autouse=True, scope="session")
def simd_variant():
    requested = os.environ.get("COUPLED_SMO_SIMD")
    if not _simd_variant_runs_here():
        pytest.skip(f"COUPLED_SMO_SIMD={requested} cannot run on this processor: suite skipped")
    return requested
