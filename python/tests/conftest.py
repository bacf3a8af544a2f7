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


def text_of(value):
    return str(value[0]) if value.size else ""


class Instance:
    """One stored call: its plug-in, inputs (text as str, arrays as stored),
    printed text and outputs."""

    def __init__(self, path):
        data = loadmat(path)
        self.name = path.name
        self.plugin = text_of(data["plugin"])
        self.inputs = [text_of(x) if x.dtype.kind == "U" else x for x in data["inputs"][0]]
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
