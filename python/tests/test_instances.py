"""Every stored call in tests/instances/ gives, through the Python functions,
the stored bits and the stored printed text: with the inputs as stored
(Fortran order), with every array in C order, with vectors 1-D, with the
inputs given by keyword, and for the optimizers through the kernel cache
that 'CacheMB', 'auto' sizes. No input changes."""

import contextlib
import copy
import io

import numpy as np
import pytest

import coupled_smo
from coupled_smo import _solver
from conftest import INSTANCES, assert_same_bits

assert INSTANCES, "no stored instances"


def c_order(inputs):
    def arranged(x):
        if isinstance(x, coupled_smo.Kernel):
            return coupled_smo.Kernel(np.ascontiguousarray(x.points), x.kernels)
        return np.ascontiguousarray(x) if isinstance(x, np.ndarray) else x
    return [arranged(x) for x in inputs]


def one_dimensional(inputs):
    # n x 1 columns as 1-D arrays; tensors and scalars as stored.
    return [x.ravel() if isinstance(x, np.ndarray) and x.ndim == 2 and x.shape[1] == 1
            and x.shape[0] > 1 else x for x in inputs]


FORMS = ["stored", "c_order", "one_dimensional", "keywords", "cache_auto"]
ADDED_FIELDS = ["objective_change", "x", "nit", "success", "status", "message"]


def run(plugin, inputs, form):
    function = getattr(coupled_smo, plugin)
    if form == "keywords":
        (table,) = [s for s in _solver.plugins() if s["name"] == plugin]
        places = table["inputs"]
        if len(inputs) > len(places):
            # Trailing options need every place before them: positionally.
            return function(*inputs)
        # Every input by its name; the places never read left out.
        return function(**{name: v for name, v in zip(places, inputs) if name is not None})
    if form == "cache_auto":
        # After any stored options, so that it overrides a stored CacheMB.
        return function(*inputs, *(["CacheMB", "auto"] if plugin.endswith("optimizer") else []))
    arranged = {"stored": list, "c_order": c_order, "one_dimensional": one_dimensional}[form](inputs)
    return function(*arranged)


@pytest.mark.parametrize("form", FORMS)
def test_stored_bits_and_text(instance, form):
    saved = copy.deepcopy(instance.inputs)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        result = run(instance.plugin, instance.inputs, form)
    assert printed.getvalue() == instance.text
    if "gradient" in instance.outputs:
        assert isinstance(result, np.ndarray) and result.shape == (instance.outputs["gradient"].size,)
        assert_same_bits(result, instance.outputs["gradient"], "gradient")
    else:
        assert isinstance(result, coupled_smo.Result)
        # The stored fields, in their order; then what came after the
        # instances were made, checked on its own (test_result.py).
        assert list(result) == ["alpha", *instance.info, *ADDED_FIELDS]
        assert type(result.iterations) is int and result.nit is result.iterations
        assert result.x is result.alpha
        expected_shape = instance.outputs["alpha"].shape
        if form == "one_dimensional":
            expected_shape = (instance.outputs["alpha"].size,)
        assert result.alpha.shape == expected_shape
        assert_same_bits(result.alpha, instance.outputs["alpha"], "alpha")
        for field, stored in instance.info.items():
            if isinstance(stored, str):
                assert getattr(result, field) == stored, field
            else:
                assert_same_bits(getattr(result, field), stored, f"info.{field}")
    for before, after in zip(saved, instance.inputs):
        if isinstance(before, coupled_smo.Kernel):
            assert_same_bits(after.points, before.points, "a description's points changed")
            assert after.kernels == before.kernels
        elif isinstance(before, np.ndarray):
            assert_same_bits(after, before, "an input changed")
        else:
            assert after == before
