"""A float64 tensor in Fortran or C order is read where it lies: the call
allocates far less than the tensor, and the bits do not depend on the order.
No slice of these tensors is symmetric, so an element read at its transposed
place would show. The two tensors of a coupled call in different orders are
the one case copied (once), since both must lie alike."""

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


def unsymmetric(tensor, seed=3):
    """The tensor with every off-diagonal element moved a little, in Fortran
    order."""
    rng = np.random.default_rng(seed)
    moved = tensor + 1e-3 * rng.standard_normal(tensor.shape)
    return np.asfortranarray(moved)


def bits_of_result(result):
    return result["alpha"] if isinstance(result, dict) else result


GROUPED = convex_problem(B=100, C=4, N=2)  # a 4 MB tensor, n = 500


def grouped_call(plugin):
    args = GROUPED
    function = getattr(coupled_smo, plugin)
    if plugin == "grouped_gradient":
        # A nonzero alpha, so that every entry counts.
        alpha = np.linspace(-1.0, 1.0, args[4].size)
        return lambda T: function(T, *args[1:4], alpha, args[5], None, None, *args[8:11])
    return lambda T: function(T, *args[1:], cache_mb=0)


def coupled_call(plugin):
    # The coupled problem over the same tensors: n = 2*S variables, the halves
    # sharing their tags.
    _, si, bl, ci, alpha, g, lower, upper, w, B, C = GROUPED[:11]
    n = 2 * alpha.size
    start, linear = np.zeros(n), np.concatenate([g, -g])
    function = getattr(coupled_smo, plugin)
    if plugin == "coupled_gradient":
        alpha = np.linspace(-1.0, 1.0, n)
        return lambda P, S: function(P, S, si, bl, ci, alpha, linear, None, None, w, B, C, 2.0)
    groups = np.concatenate([si, si + B])
    gradient = coupled_smo.coupled_gradient(GROUPED[0], GROUPED[0], si, bl, ci, start, linear,
                                            None, None, w, B, C, 2.0)
    return lambda P, S: function(P, S, groups, si, bl, ci, start, gradient, -np.ones(n),
                                 np.ones(n), w, B, C, 2.0, 200.0, 1e-8, 1.0, cache_mb=0)


@pytest.mark.parametrize("plugin", ["grouped_gradient", "grouped_optimizer"])
def test_either_order_is_read_in_place_with_the_same_bits(plugin):
    tensor = unsymmetric(GROUPED[0])
    assert tensor.flags.f_contiguous and tensor.nbytes == 500 * 2 * 500 * 8
    call = grouped_call(plugin)
    in_place, expected = peak_of(lambda: call(tensor))
    assert in_place < tensor.nbytes / 10
    c_order = np.ascontiguousarray(tensor)
    also_in_place, result = peak_of(lambda: call(c_order))
    assert also_in_place < tensor.nbytes / 10
    assert_same_bits(bits_of_result(result), bits_of_result(expected))
    # A tensor that is neither (a strided view) is copied once.
    wider = np.zeros((tensor.shape[0], 2 * tensor.shape[1], tensor.shape[2]), order="F")
    wider[:, ::2, :] = tensor
    strided = wider[:, ::2, :]
    copied, result = peak_of(lambda: call(strided))
    assert copied >= tensor.nbytes
    assert_same_bits(bits_of_result(result), bits_of_result(expected))


@pytest.mark.parametrize("plugin", ["coupled_gradient", "coupled_optimizer"])
def test_coupled_tensors_in_either_order_and_mixed(plugin):
    primary = unsymmetric(GROUPED[0], seed=4)
    secondary = unsymmetric(GROUPED[0], seed=5)
    call = coupled_call(plugin)
    in_place, expected = peak_of(lambda: call(primary, secondary))
    assert in_place < primary.nbytes / 10
    rows = np.ascontiguousarray(primary), np.ascontiguousarray(secondary)
    also_in_place, result = peak_of(lambda: call(*rows))
    assert also_in_place < primary.nbytes / 10
    assert_same_bits(bits_of_result(result), bits_of_result(expected))
    for mixed in [(rows[0], secondary), (primary, rows[1])]:
        copied, result = peak_of(lambda: call(*mixed))
        assert primary.nbytes <= copied
        assert_same_bits(bits_of_result(result), bits_of_result(expected))
