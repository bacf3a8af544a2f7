"""A float64 tensor in Fortran order is read where it lies: the call
allocates far less than the tensor. Any other order is copied once, the one
copy the docstrings name."""

import tracemalloc

import numpy as np
import pytest

import coupled_smo
from conftest import assert_same_bits, convex_problem


def peak_of(call):
    tracemalloc.start()
    try:
        result = call()
        return tracemalloc.get_traced_memory()[1], result
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("plugin", ["grouped_gradient", "grouped_optimizer"])
def test_fortran_tensor_is_not_copied_and_c_order_once(plugin):
    args = convex_problem(B=100, C=4, N=2)  # a 4 MB tensor, n = 500
    tensor = args[0]
    assert tensor.flags.f_contiguous and tensor.nbytes == 500 * 2 * 500 * 8
    function = getattr(coupled_smo, plugin)
    if plugin == "grouped_gradient":
        call = lambda T: function(T, *args[1:5], args[5], None, None, *args[8:11])
    else:
        call = lambda T: function(T, *args[1:], cache_mb=0)
    in_place, expected = peak_of(lambda: call(tensor))
    assert in_place < tensor.nbytes / 10
    c_order = np.ascontiguousarray(tensor)
    copied, result = peak_of(lambda: call(c_order))
    assert copied >= tensor.nbytes
    if isinstance(expected, dict):
        expected, result = expected["alpha"], result["alpha"]
    assert_same_bits(result, expected)
