// grouped_optimizer through the substitute host: the result is a new array
// shaped like alpha, the caller's arrays stay as they were, nothing leaks, and
// the result and console text are those of the engine run directly on plain
// arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "grouped_smo.hpp"
#include "kernel_entry.hpp"
#include "mex.h"
#include "input_shape_checks.hpp"
#include "optimizer_gateway_checks.hpp"
#include "substitute_host.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

namespace sh = substitute_host;
namespace checks = optimizer_gateway_checks;

// A convex problem drawn from a fixed seed: every slice symmetric and
// diagonally dominant, the first B variables sample-level and the rest
// component-level, some variables starting on a bound; groups are the samples.
struct Problem {
    static constexpr std::size_t alpha_input = 4;
    int B, C, N, S;
    std::vector<double> tensor, sample_index, block_label, component_index, alpha, gradient,
        lower_bound, upper_bound, base_weights;
    double max_iterations = 50, tolerance = 1e-9, quiet = 0;

    Problem(int b, int c, int n, int n_vars, unsigned seed) : B(b), C(c), N(n), S(b * (c + 1)) {
        std::mt19937 random(seed);
        const auto uniform = [&] { return std::ldexp(static_cast<double>(random()), -32); };
        tensor.resize(static_cast<std::size_t>(S) * N * S);
        for (int k = 0; k < N; ++k)
            for (int r = 0; r < S; ++r)
                for (int col = r; col < S; ++col) {
                    const double value = r == col ? S + k + uniform() : uniform();
                    tensor[r + S * k + S * N * col] = value;
                    tensor[col + S * k + S * N * r] = value;
                }
        for (int v = 0; v < n_vars; ++v) {
            sample_index.push_back(1 + static_cast<int>(random() % B));
            block_label.push_back(random() % 4 == 0 ? 2.5 : 1.0);
            component_index.push_back(1 + static_cast<int>(random() % C));
            lower_bound.push_back(-uniform());
            upper_bound.push_back(0.25 + uniform());
            const double start = lower_bound[v] + (upper_bound[v] - lower_bound[v]) * uniform();
            const auto where = static_cast<unsigned>(random() % 5);
            alpha.push_back(where == 0 ? lower_bound[v] : where == 1 ? upper_bound[v] : start);
            gradient.push_back(4 * uniform() - 2);
        }
        for (int k = 0; k < N; ++k) base_weights.push_back(0.5 + uniform());
    }

    // The 14 inputs in order, alpha as a rows x columns array.
    std::vector<mxArray*> inputs(sh::ArrayPool& pool, std::size_t alpha_rows = 0,
                                 std::size_t alpha_columns = 1) const {
        if (alpha_rows == 0) alpha_rows = alpha.size();
        return {pool.array(S, static_cast<std::size_t>(N) * S, tensor),
                pool.column(sample_index), pool.column(block_label),
                pool.column(component_index), pool.array(alpha_rows, alpha_columns, alpha),
                pool.column(gradient), pool.column(lower_bound), pool.column(upper_bound),
                pool.column(base_weights), pool.scalar(B), pool.scalar(C),
                pool.scalar(max_iterations), pool.scalar(tolerance), pool.scalar(quiet)};
    }

    // The engine run directly, with kernel_entry as the accessor; returns
    // alpha and appends the progress lines to text.
    std::vector<double> run_directly(std::string& text) const {
        std::vector<double> a = alpha, g = gradient;
        const smo::VariableTags tags{sample_index.data(), block_label.data(),
                                     component_index.data()};
        const smo::KernelLayout layout{B, C, N};
        const auto Q = [&](std::int32_t i, std::int32_t j) {
            return smo::kernel_entry(tensor.data(), tags, base_weights.data(), layout, i, j);
        };
        const checks::TextConsole console{text};
        smo::run_grouped_smo(static_cast<std::int32_t>(a.size()), a.data(), g.data(),
                             lower_bound.data(), upper_bound.data(), sample_index.data(), B, Q,
                             static_cast<std::int32_t>(max_iterations), tolerance,
                             static_cast<std::int32_t>(quiet), console);
        return a;
    }
};

TEST(GroupedOptimizerGateway, ReturnsANewArrayShapedLikeAlpha) {
    checks::expect_new_array_shaped_like_alpha(mexFunction, Problem(2, 2, 2, 6, 3), 2, 3);
}

TEST(GroupedOptimizerGateway, LeavesEveryInputAsItWas) {
    checks::expect_every_input_unchanged(mexFunction, Problem(2, 2, 2, 6, 3));
}

TEST(GroupedOptimizerGateway, CreatesOnlyTheResultAndLeaksNothing) {
    checks::expect_only_the_result_is_created(mexFunction, Problem(2, 2, 2, 6, 3));
}

TEST(GroupedOptimizerGateway, ReturnsInfoBesideTheSameAlpha) {
    Problem capped(2, 2, 2, 6, 3);
    capped.max_iterations = 2;
    capped.tolerance = -INFINITY;
    checks::expect_info_beside_the_same_alpha(mexFunction, capped, "max_iterations");
    Problem converged(2, 2, 2, 6, 3);
    converged.max_iterations = 100000;
    converged.tolerance = 1e-6;
    checks::expect_info_beside_the_same_alpha(mexFunction, converged, "tolerance");
    // Six variables in two groups: no pair is left after a few steps.
    Problem exhausted(2, 2, 2, 6, 3);
    exhausted.max_iterations = 100000;
    exhausted.tolerance = -INFINITY;
    checks::expect_info_beside_the_same_alpha(mexFunction, exhausted, "no_pair");
}

TEST(GroupedOptimizerGateway, StopsOnAnInterruptAndLeaksNothing) {
    Problem problem(2, 2, 2, 6, 3);
    problem.max_iterations = 4;
    problem.tolerance = -INFINITY;
    checks::expect_interrupt_stops_the_run(mexFunction, problem, "grouped_optimizer");
}

TEST(GroupedOptimizerGateway, SetsOutputZeroWhenNoOutputIsAsked) {
    checks::expect_output_zero_without_outputs(mexFunction, Problem(2, 2, 2, 6, 3));
}

// Small runs that end at the cap, at the tolerance and with no pair left, and
// a larger one whose evaluations span several batches of variables.
TEST(GroupedOptimizerGateway, MatchesTheEngineOnPlainArraysToTheBit) {
    struct Case {
        int B, C, N, n_vars;
        double max_iterations, tolerance;
    };
    for (const Case& c : {Case{2, 2, 2, 6, 3, 0}, Case{2, 2, 2, 6, 50, 0.05},
                          Case{2, 2, 2, 6, 500, 0}, Case{5, 3, 3, 150, 60, 0}}) {
        Problem problem(c.B, c.C, c.N, c.n_vars, 3);
        problem.max_iterations = c.max_iterations;
        problem.tolerance = c.tolerance;
        checks::expect_same_as_the_engine(mexFunction, problem);
    }
}

namespace shapes = input_shape_checks;

TEST(GroupedOptimizerGateway, RefusesEveryShapeMistakeBeforeAnyWork) {
    const Problem problem(2, 2, 2, 6, 3);
    sh::ArrayPool pool;
    shapes::expect_shape_mistakes_refused(mexFunction, "grouped_optimizer", problem.inputs(pool),
                                          {{0}, 1, 8, {9, 10, 11, 12, 13}, 6, 2, 6});
}

TEST(GroupedOptimizerGateway, RefusesMoreOutputsThanItReturnsBeforeAnyWork) {
    const Problem problem(2, 2, 2, 6, 3);
    sh::ArrayPool pool;
    shapes::expect_too_many_outputs_refused(mexFunction, "grouped_optimizer", problem.inputs(pool),
                                            2);
}

// N = 1: the S x S Gram matrix and S x 1 x S; N = 2: S x 2S and S x 2 x S.
TEST(GroupedOptimizerGateway, ReadsEveryAcceptedTensorShapeAlike) {
    for (const int n : {1, 2}) {
        const Problem problem(2, 2, n, 6, 3);
        sh::ArrayPool pool;
        shapes::expect_tensor_shapes_read_alike(mexFunction, problem.inputs(pool), {0}, 6, n);
    }
}

// The 'CacheMB' option and other trailing inputs, on the larger problem
// (whose 0.01 MiB cache keeps evicting).
TEST(GroupedOptimizerGateway, OptionsAndExtraInputsKeepTheResult) {
    Problem problem(5, 3, 3, 150, 3);
    problem.max_iterations = 60;
    problem.tolerance = 0;
    checks::expect_options_keep_the_result(mexFunction, problem, "grouped_optimizer", 14);
}

TEST(GroupedOptimizerGateway, RejectsBadOptionsBeforeCreatingAnything) {
    checks::expect_bad_options_rejected(mexFunction, Problem(5, 3, 3, 150, 3), "grouped_optimizer", 14);
}

}  // namespace
