// What both optimizer gateways promise, as one typed suite that each gateway's
// test executable instantiates with the description of its plug-in (each links
// one mexFunction). The checks come first, then the suite.
//
// A Problem provides inputs(pool, alpha_rows, alpha_columns) (all inputs in
// order, alpha shaped as asked; alpha_rows 0 means a column), alpha,
// alpha_input (alpha's position), S, max_iterations, tolerance, and
// run_directly(text): the engine on plain arrays, returning alpha and
// appending its progress lines to text.
//
// A plug-in description (the suite's type parameter) provides:
//   plugin (its name), mex_function, documented_inputs;
//   small(N = 2): the problem most checks run on, with N base kernels;
//   alpha_rows, alpha_columns: another shape of small()'s alpha;
//   stopping() and stops: a problem and the runs of it that end at each
//     stop the plug-in reports ({max_iterations, tolerance, stop});
//   larger(): a problem whose evaluations span several batches of variables
//     and whose 0.01 MiB kernel cache keeps evicting;
//   input_positions: where the inputs with a shape rule are (its S, N and
//     n_vars are those of small() and are filled in by the suite).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "allocation_checks.hpp"
#include "bit_equality.hpp"
#include "input_shape_checks.hpp"
#include "interrupt_checks.hpp"
#include "mex.h"
#include "substitute_host.hpp"

namespace optimizer_gateway_checks {

namespace sh = substitute_host;

using bit_equality::bits_of;

// A uniform draw from [0, 1), exact in a double.
inline double uniform(std::mt19937& random) {
    return std::ldexp(static_cast<double>(random()), -32);
}

// N slices of an S x S kernel, S x N x S: every slice symmetric and
// diagonally dominant, its entries on and above the diagonal drawn in turn.
inline std::vector<double> convex_tensor(int S, int N, std::mt19937& random) {
    std::vector<double> tensor(static_cast<std::size_t>(S) * N * S);
    for (int k = 0; k < N; ++k)
        for (int r = 0; r < S; ++r)
            for (int col = r; col < S; ++col) {
                const double value = r == col ? S + k + uniform(random) : uniform(random);
                tensor[r + S * k + S * N * col] = value;
                tensor[col + S * k + S * N * r] = value;
            }
    return tensor;
}

template <class Problem>
void expect_new_array_shaped_like_alpha(sh::MexFunction mex_function, const Problem& problem,
                                        std::size_t rows, std::size_t columns) {
    sh::ArrayPool pool;
    const std::vector<mxArray*> inputs = problem.inputs(pool, rows, columns);
    const mxArray* result = sh::call(mex_function, pool, inputs);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, inputs[Problem::alpha_input]);
    EXPECT_EQ(mxGetM(result), rows);
    EXPECT_EQ(mxGetN(result), columns);
    EXPECT_NE(sh::values_of(result), problem.alpha);  // it was optimised
}

template <class Problem>
void expect_every_input_unchanged(sh::MexFunction mex_function, const Problem& problem) {
    sh::ArrayPool pool;
    const std::vector<mxArray*> inputs = problem.inputs(pool, 0, 1);
    std::vector<std::vector<double>> before;
    for (const mxArray* input : inputs) before.push_back(sh::values_of(input));
    sh::call(mex_function, pool, inputs);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        EXPECT_EQ(bits_of(sh::values_of(inputs[k])), bits_of(before[k])) << "input " << k;
    }
}

template <class Problem>
void expect_only_the_result_is_created(sh::MexFunction mex_function, const Problem& problem) {
    const std::size_t at_start = sh::live_arrays();
    {
        sh::ArrayPool pool;
        const std::vector<mxArray*> inputs = problem.inputs(pool, 0, 1);
        const std::size_t before_call = sh::live_arrays();
        sh::call(mex_function, pool, inputs);
        EXPECT_EQ(sh::live_arrays(), before_call + 1);
    }
    EXPECT_EQ(sh::live_arrays(), at_start);
}

template <class Problem>
void expect_output_zero_without_outputs(sh::MexFunction mex_function, const Problem& problem) {
    sh::ArrayPool pool;
    const std::vector<mxArray*> inputs = problem.inputs(pool, 0, 1);
    std::vector<const mxArray*> prhs(inputs.begin(), inputs.end());
    mxArray* plhs[1] = {nullptr};
    mex_function(0, plhs, static_cast<int>(prhs.size()), prhs.data());
    ASSERT_NE(plhs[0], nullptr);
    pool.keep(plhs[0]);
    EXPECT_EQ(mxGetM(plhs[0]), problem.alpha.size());
}

// The gateway's result and console text equal the engine's on plain arrays,
// bit for bit; the run must print at least three lines.
template <class Problem>
void expect_same_as_the_engine(sh::MexFunction mex_function, const Problem& problem) {
    std::string expected_text;
    const std::vector<double> expected = problem.run_directly(expected_text);
    ASSERT_NE(expected_text.find("smo_iter 2:"), std::string::npos);

    sh::ArrayPool pool;
    sh::clear_console();
    const mxArray* result = sh::call(mex_function, pool, problem.inputs(pool, 0, 1));
    EXPECT_EQ(bits_of(sh::values_of(result)), bits_of(expected))
        << "cap " << problem.max_iterations << ", tolerance " << problem.tolerance;
    EXPECT_EQ(sh::console_text(), expected_text);
}

// With a second output: alpha has the bits of the one-output call, the
// console the same lines, info holds iterations (one per printed line), stop,
// max_top and an n x 1 gradient, and every array made is the caller's.
template <class Problem>
void expect_info_beside_the_same_alpha(sh::MexFunction mex_function, const Problem& problem,
                                       const char* stop) {
    const std::size_t at_start = sh::live_arrays();
    {
        sh::ArrayPool pool;
        const std::vector<mxArray*> inputs = problem.inputs(pool, 0, 1);
        sh::clear_console();
        const mxArray* alone = sh::call(mex_function, pool, inputs);
        const std::string alone_text = sh::console_text();
        sh::clear_console();
        const std::size_t before_call = sh::live_arrays();
        const std::vector<mxArray*> outputs = sh::call_for_outputs(mex_function, pool, inputs, 2);
        // alpha, and info with its seven fields.
        EXPECT_EQ(sh::live_arrays(), before_call + 9);
        ASSERT_EQ(outputs.size(), 2u);
        EXPECT_EQ(bits_of(sh::values_of(outputs[0])), bits_of(sh::values_of(alone)));
        EXPECT_EQ(sh::console_text(), alone_text);

        const mxArray* info = outputs[1];
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(mxIsStruct(info));
        EXPECT_EQ(sh::field_names_of(info),
                  (std::vector<std::string>{"iterations", "stop", "max_top", "gradient",
                                            "violation", "group_multiplier", "objective_change"}));
        std::size_t lines = 0;
        for (std::size_t at = alone_text.find("smo_iter"); at != std::string::npos;
             at = alone_text.find("smo_iter", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(sh::values_of(sh::field_of(info, "iterations")),
                  std::vector<double>{static_cast<double>(lines)});
        EXPECT_EQ(sh::text_of(sh::field_of(info, "stop")), stop);
        EXPECT_EQ(mxGetNumberOfElements(sh::field_of(info, "max_top")), 1u);
        const mxArray* gradient = sh::field_of(info, "gradient");
        EXPECT_EQ(mxGetM(gradient), problem.alpha.size());
        EXPECT_EQ(mxGetN(gradient), 1u);
    }
    EXPECT_EQ(sh::live_arrays(), at_start);
}

// Ctrl-C: one poll per iteration (and one more for the iteration that ends a
// run without a step); an interrupt at the first, a middle and the last poll
// ends the call with "<plugin>:interrupted" and leaves nothing allocated.
template <class Problem>
void expect_interrupt_stops_the_run(sh::MexFunction mex_function, const Problem& problem,
                                    const char* plugin) {
    sh::ArrayPool pool;
    const std::vector<mxArray*> inputs = problem.inputs(pool, 0, 1);
    const std::size_t polls = interrupt_checks::polls_of_a_whole_call(mex_function, inputs);
    ASSERT_GE(polls, static_cast<std::size_t>(problem.max_iterations));
    for (const std::size_t at : {std::size_t{0}, polls / 2, polls - 1}) {
        interrupt_checks::expect_interrupted_after(mex_function, inputs, plugin, at);
    }
}

}  // namespace optimizer_gateway_checks

namespace optimizer_gateway_checks {

// Trailing inputs after the last documented one.
struct Extra {
    enum Kind { number, text, complex_number, row_of_two, empty } kind;
    double value = 0.0;
    std::string characters;
};

inline Extra number(double value) { return {Extra::number, value, {}}; }
inline Extra text(const std::string& characters) { return {Extra::text, 0.0, characters}; }
inline Extra other(Extra::Kind kind, double value = 0.0) { return {kind, value, {}}; }

inline std::vector<mxArray*> with_extras(sh::ArrayPool& pool, std::vector<mxArray*> inputs,
                                         const std::vector<Extra>& extras) {
    for (const Extra& extra : extras) {
        switch (extra.kind) {
            case Extra::number: inputs.push_back(pool.scalar(extra.value)); break;
            case Extra::text: inputs.push_back(pool.text(extra.characters)); break;
            case Extra::complex_number: {
                sh::ArrayOptions complex;
                complex.complex = true;
                inputs.push_back(pool.array(1, 1, {extra.value}, complex));
                break;
            }
            case Extra::row_of_two: inputs.push_back(pool.array(1, 2, {1.0, 2.0})); break;
            case Extra::empty: inputs.push_back(pool.array(0, 0, {})); break;
        }
    }
    return inputs;
}

// With the 'CacheMB' option (any case; budgets that hold everything, that
// keep evicting, or that hold nothing) and with extra inputs that are no
// options, the result and console text are those of the engine on plain
// arrays; only a first extra input that is text but no option name warns,
// naming it by its position counted from 1.
template <class Problem>
void expect_options_keep_the_result(sh::MexFunction mex_function, const Problem& problem,
                                    const std::string& plugin, int documented_inputs) {
    std::string expected_text;
    const std::vector<double> expected = problem.run_directly(expected_text);
    ASSERT_NE(expected_text.find("smo_iter 2:"), std::string::npos);
    const double inf = std::numeric_limits<double>::infinity();
    const std::string first_extra = "argument " + std::to_string(documented_inputs + 1);
    struct Case {
        std::vector<Extra> extras;
        std::string warning;  // a part of the expected warning, or none
    };
    const Case cases[] = {
        {{text("CacheMB"), number(1e3)}, ""},
        {{text("cachemb"), number(0.01)}, ""},
        {{text("CACHEMB"), number(2e-4)}, ""},
        {{text("CacheMB"), number(1e-6)}, ""},
        {{text("CacheMB"), number(0)}, ""},
        {{text("CacheMB"), number(-0.0)}, ""},
        {{text("CacheMB"), number(inf)}, ""},
        {{text("CacheMB"), number(1), text("cacheMB"), number(0.001)}, ""},
        {{number(1), text("unused"), number(3)}, ""},
        {{text("unused")}, first_extra + " ('unused') is not an option name"},
        {{text("Cache"), number(5)}, first_extra + " ('Cache')"},
        {{text("CacheMBs"), number(5)}, first_extra + " ('CacheMBs')"},
        {{text("")}, first_extra + " ('')"},
    };
    for (const Case& c : cases) {
        sh::ArrayPool pool;
        sh::clear_console();
        sh::clear_warnings();
        const mxArray* result =
            sh::call(mex_function, pool, with_extras(pool, problem.inputs(pool, 0, 1), c.extras));
        const std::string trace =
            c.extras[0].kind == Extra::text ? c.extras[0].characters : "number";
        EXPECT_EQ(bits_of(sh::values_of(result)), bits_of(expected)) << trace;
        EXPECT_EQ(sh::console_text(), expected_text) << trace;
        if (c.warning.empty()) {
            EXPECT_TRUE(sh::warnings().empty()) << trace;
        } else {
            ASSERT_EQ(sh::warnings().size(), 1u) << trace;
            EXPECT_EQ(sh::warnings()[0].identifier, plugin + ":unknownOption");
            EXPECT_NE(sh::warnings()[0].message.find(c.warning), std::string::npos)
                << sh::warnings()[0].message;
        }
    }
    sh::clear_warnings();
}

// Once the trailing inputs are options, a missing or bad value or a name that
// is no option fails with "<plugin>:badOption", naming the input by its
// position counted from 1, before anything is created or printed.
template <class Problem>
void expect_bad_options_rejected(sh::MexFunction mex_function, const Problem& problem,
                                 const std::string& plugin, int documented_inputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string name_at = "argument " + std::to_string(documented_inputs + 1);
    const std::string value_at = "argument " + std::to_string(documented_inputs + 2);
    const std::string third_at = "argument " + std::to_string(documented_inputs + 3);
    struct Case {
        std::vector<Extra> extras;
        std::string message;  // a part of the expected message
    };
    const Case cases[] = {
        {{text("CacheMB")}, name_at + " ('CacheMB') has no value"},
        {{text("CacheMB"), number(-1)}, value_at + " (the value of 'CacheMB') is -1"},
        {{text("CacheMB"), number(-1e-300)}, value_at},
        {{text("CacheMB"), number(nan)}, value_at + " (the value of 'CacheMB') is NaN"},
        {{text("cachemb"), number(-std::numeric_limits<double>::infinity())},
         value_at + " (the value of 'cachemb') is -Inf"},
        {{text("CacheMB"), other(Extra::row_of_two)}, "not a real double scalar"},
        {{text("CacheMB"), other(Extra::empty)}, "not a real double scalar"},
        {{text("CacheMB"), other(Extra::complex_number, 4.0)}, "not a real double scalar"},
        {{text("CacheMB"), text("large")}, "not a real double scalar"},
        {{text("CacheMB"), number(1), text("Other"), number(2)},
         third_at + " ('Other') is not an option name"},
        {{text("CacheMB"), number(1), number(2)}, third_at + " (not text) is not an option name"},
    };
    for (const Case& c : cases) {
        const std::size_t at_start = sh::live_arrays();
        {
            sh::ArrayPool pool;
            sh::clear_console();
            const std::vector<mxArray*> inputs =
                with_extras(pool, problem.inputs(pool, 0, 1), c.extras);
            const std::size_t before_call = sh::live_arrays();
            try {
                sh::call(mex_function, pool, inputs);
                ADD_FAILURE() << "no error for: " << c.message;
            } catch (const sh::HostError& error) {
                EXPECT_EQ(error.identifier, plugin + ":badOption") << error.what();
                EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                    << error.what();
            }
            EXPECT_EQ(sh::live_arrays(), before_call) << c.message;
            EXPECT_TRUE(sh::console_text().empty()) << c.message;
        }
        EXPECT_EQ(sh::live_arrays(), at_start);
    }
}

}  // namespace optimizer_gateway_checks

namespace optimizer_gateway_checks {

// A run of stopping() with this cap and tolerance ends with this stop.
struct StopCase {
    double max_iterations, tolerance;
    const char* stop;
};

template <class Plugin>
class OptimizerGateway : public ::testing::Test {};

TYPED_TEST_SUITE_P(OptimizerGateway);

TYPED_TEST_P(OptimizerGateway, ReturnsANewArrayShapedLikeAlpha) {
    expect_new_array_shaped_like_alpha(TypeParam::mex_function, TypeParam::small(),
                                       TypeParam::alpha_rows, TypeParam::alpha_columns);
}

TYPED_TEST_P(OptimizerGateway, LeavesEveryInputAsItWas) {
    expect_every_input_unchanged(TypeParam::mex_function, TypeParam::small());
}

TYPED_TEST_P(OptimizerGateway, CreatesOnlyTheResultAndLeaksNothing) {
    expect_only_the_result_is_created(TypeParam::mex_function, TypeParam::small());
}

TYPED_TEST_P(OptimizerGateway, RaisesOutOfMemoryForEveryFailedAllocation) {
    sh::ArrayPool pool;
    const auto problem = TypeParam::small();
    for (const int outputs : {1, 2}) {
        allocation_checks::expect_every_failed_allocation_raised(
            TypeParam::mex_function, problem.inputs(pool, 0, 1), TypeParam::plugin, outputs);
    }
}

TYPED_TEST_P(OptimizerGateway, ReturnsInfoBesideTheSameAlpha) {
    for (const StopCase& c : TypeParam::stops) {
        auto problem = TypeParam::stopping();
        problem.max_iterations = c.max_iterations;
        problem.tolerance = c.tolerance;
        expect_info_beside_the_same_alpha(TypeParam::mex_function, problem, c.stop);
    }
}

TYPED_TEST_P(OptimizerGateway, StopsOnAnInterruptAndLeaksNothing) {
    auto problem = TypeParam::stopping();
    problem.max_iterations = 4;
    problem.tolerance = -std::numeric_limits<double>::infinity();
    expect_interrupt_stops_the_run(TypeParam::mex_function, problem, TypeParam::plugin);
}

TYPED_TEST_P(OptimizerGateway, SetsOutputZeroWhenNoOutputIsAsked) {
    expect_output_zero_without_outputs(TypeParam::mex_function, TypeParam::small());
}

// Small runs that end at the cap, at the tolerance and with no pair left, and
// a larger one whose evaluations span several batches of variables.
TYPED_TEST_P(OptimizerGateway, MatchesTheEngineOnPlainArraysToTheBit) {
    struct Case {
        bool larger;
        double max_iterations, tolerance;
    };
    for (const Case& c :
         {Case{false, 3, 0}, Case{false, 50, 0.05}, Case{false, 500, 0}, Case{true, 60, 0}}) {
        auto problem = c.larger ? TypeParam::larger() : TypeParam::small();
        problem.max_iterations = c.max_iterations;
        problem.tolerance = c.tolerance;
        expect_same_as_the_engine(TypeParam::mex_function, problem);
    }
}

// The shape rules' positions for the valid call of `problem` (made with N base
// kernels).
template <class Plugin, class Problem>
input_shape_checks::Positions positions_for(const Problem& problem, int N) {
    input_shape_checks::Positions positions = Plugin::input_positions;
    positions.S = static_cast<std::size_t>(problem.S);
    positions.N = static_cast<std::size_t>(N);
    positions.n_vars = problem.alpha.size();
    return positions;
}

TYPED_TEST_P(OptimizerGateway, RefusesEveryShapeMistakeBeforeAnyWork) {
    const auto problem = TypeParam::small();
    sh::ArrayPool pool;
    input_shape_checks::expect_shape_mistakes_refused(TypeParam::mex_function, TypeParam::plugin,
                                                      problem.inputs(pool),
                                                      positions_for<TypeParam>(problem, 2));
}

TYPED_TEST_P(OptimizerGateway, RefusesMoreOutputsThanItReturnsBeforeAnyWork) {
    const auto problem = TypeParam::small();
    sh::ArrayPool pool;
    input_shape_checks::expect_too_many_outputs_refused(TypeParam::mex_function, TypeParam::plugin,
                                                        problem.inputs(pool), 2);
}

// N = 1: the S x S Gram matrices and S x 1 x S; N = 2: S x 2S and S x 2 x S.
TYPED_TEST_P(OptimizerGateway, ReadsEveryAcceptedTensorShapeAlike) {
    for (const int n : {1, 2}) {
        const auto problem = TypeParam::small(n);
        sh::ArrayPool pool;
        input_shape_checks::expect_tensor_shapes_read_alike(
            TypeParam::mex_function, problem.inputs(pool), TypeParam::input_positions.tensors,
            static_cast<std::size_t>(problem.S), static_cast<std::size_t>(n));
    }
}

// The 'CacheMB' option and other trailing inputs, on the larger problem
// (whose 0.01 MiB cache keeps evicting).
TYPED_TEST_P(OptimizerGateway, OptionsAndExtraInputsKeepTheResult) {
    auto problem = TypeParam::larger();
    problem.max_iterations = 60;
    problem.tolerance = 0;
    expect_options_keep_the_result(TypeParam::mex_function, problem, TypeParam::plugin,
                                   TypeParam::documented_inputs);
}

TYPED_TEST_P(OptimizerGateway, RejectsBadOptionsBeforeCreatingAnything) {
    expect_bad_options_rejected(TypeParam::mex_function, TypeParam::larger(), TypeParam::plugin,
                                TypeParam::documented_inputs);
}

REGISTER_TYPED_TEST_SUITE_P(OptimizerGateway, ReturnsANewArrayShapedLikeAlpha,
                            LeavesEveryInputAsItWas, CreatesOnlyTheResultAndLeaksNothing,
                            RaisesOutOfMemoryForEveryFailedAllocation,
                            ReturnsInfoBesideTheSameAlpha, StopsOnAnInterruptAndLeaksNothing,
                            SetsOutputZeroWhenNoOutputIsAsked,
                            MatchesTheEngineOnPlainArraysToTheBit,
                            RefusesEveryShapeMistakeBeforeAnyWork,
                            RefusesMoreOutputsThanItReturnsBeforeAnyWork,
                            ReadsEveryAcceptedTensorShapeAlike, OptionsAndExtraInputsKeepTheResult,
                            RejectsBadOptionsBeforeCreatingAnything);

}  // namespace optimizer_gateway_checks
