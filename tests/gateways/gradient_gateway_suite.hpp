// What both gradient gateways promise, as one typed suite that each gateway's
// test executable instantiates with the description of its plug-in (each
// links one mexFunction). A description (the suite's type parameter)
// provides:
//   plugin (its name) and mex_function;
//   entry(): the gradient_entry_checks::GradientEntry of its small problem;
//   positions(): where the inputs with a shape rule are, with that problem's
//     S, N and n_vars (input_shape_checks::Positions).
#pragma once

#include <gtest/gtest.h>

#include "gradient_entry_checks.hpp"
#include "input_shape_checks.hpp"
#include "substitute_host.hpp"

template <class Plugin>
class GradientGateway : public ::testing::Test {};

TYPED_TEST_SUITE_P(GradientGateway);

TYPED_TEST_P(GradientGateway, ReturnsAnNVarsByOneMatrix) {
    gradient_entry_checks::expect_an_n_vars_by_one_matrix(TypeParam::entry());
}

TYPED_TEST_P(GradientGateway, NeverLooksAtTheBounds) {
    gradient_entry_checks::expect_the_unread_inputs_ignored(TypeParam::entry());
}

TYPED_TEST_P(GradientGateway, TruncatesTheLayoutScalars) {
    gradient_entry_checks::expect_the_layout_scalars_truncated(TypeParam::entry());
}

TYPED_TEST_P(GradientGateway, LeavesTheCallersArraysAsTheyWere) {
    gradient_entry_checks::expect_the_callers_arrays_unchanged(TypeParam::entry());
}

TYPED_TEST_P(GradientGateway, PollsForCtrlCOncePerRow) {
    gradient_entry_checks::expect_one_poll_per_row(TypeParam::entry());
}

TYPED_TEST_P(GradientGateway, RaisesOutOfMemoryForEveryFailedAllocation) {
    gradient_entry_checks::expect_out_of_memory_for_every_failed_allocation(TypeParam::entry());
}

TYPED_TEST_P(GradientGateway, StopsOnCtrlCAndLeavesNothing) {
    gradient_entry_checks::expect_a_clean_stop_on_ctrl_c(TypeParam::entry());
}

TYPED_TEST_P(GradientGateway, RefusesEveryShapeMistake) {
    substitute_host::ArrayPool pool;
    const input_shape_checks::Positions positions = TypeParam::positions();
    input_shape_checks::expect_shape_mistakes_refused(
        TypeParam::mex_function, TypeParam::plugin,
        TypeParam::entry().valid_inputs(pool, static_cast<std::int32_t>(positions.n_vars)),
        positions);
}

TYPED_TEST_P(GradientGateway, RefusesMoreOutputsThanItReturns) {
    substitute_host::ArrayPool pool;
    const input_shape_checks::Positions positions = TypeParam::positions();
    input_shape_checks::expect_too_many_outputs_refused(
        TypeParam::mex_function, TypeParam::plugin,
        TypeParam::entry().valid_inputs(pool, static_cast<std::int32_t>(positions.n_vars)), 1);
}

TYPED_TEST_P(GradientGateway, ReadsEveryAcceptedTensorShapeAlike) {
    substitute_host::ArrayPool pool;
    const input_shape_checks::Positions positions = TypeParam::positions();
    input_shape_checks::expect_tensor_shapes_read_alike(
        TypeParam::mex_function,
        TypeParam::entry().valid_inputs(pool, static_cast<std::int32_t>(positions.n_vars)),
        positions.tensors, positions.S, positions.N);
}

REGISTER_TYPED_TEST_SUITE_P(GradientGateway, ReturnsAnNVarsByOneMatrix, NeverLooksAtTheBounds,
                            TruncatesTheLayoutScalars, LeavesTheCallersArraysAsTheyWere,
                            PollsForCtrlCOncePerRow, RaisesOutOfMemoryForEveryFailedAllocation,
                            StopsOnCtrlCAndLeavesNothing, RefusesEveryShapeMistake,
                            RefusesMoreOutputsThanItReturns, ReadsEveryAcceptedTensorShapeAlike);
