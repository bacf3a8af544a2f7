// coupled_optimizer through the substitute host: the result is a new array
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

#include "coupled_kernel_entry.hpp"
#include "grouped_smo.hpp"
#include "mex.h"
#include "input_shape_checks.hpp"
#include "optimizer_gateway_checks.hpp"
#include "substitute_host.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

namespace sh = substitute_host;
namespace checks = optimizer_gateway_checks;

// A convex problem drawn from a fixed seed: every slice of both tensors
// symmetric and diagonally dominant, in each half the first B variables
// sample-level and the rest component-level, some variables starting on a
// bound, groups from 1 to 2*B. The tags past ceil(n_vars/2), which the kernel
// never reads, are out of range.
struct Problem {
    static constexpr std::size_t alpha_input = 6;
    int B, C, N, S;
    std::vector<double> primary, secondary, group_index, sample_index, block_label,
        component_index, alpha, gradient, lower_bound, upper_bound, base_weights;
    double gamma = 0.7, max_iterations = 50, tolerance = 1e-9, quiet = 0;

    Problem(int b, int c, int n, int n_vars, unsigned seed) : B(b), C(c), N(n), S(b * (c + 1)) {
        std::mt19937 random(seed);
        const auto uniform = [&] { return std::ldexp(static_cast<double>(random()), -32); };
        for (std::vector<double>* tensor : {&primary, &secondary}) {
            tensor->resize(static_cast<std::size_t>(S) * N * S);
            for (int k = 0; k < N; ++k)
                for (int r = 0; r < S; ++r)
                    for (int col = r; col < S; ++col) {
                        const double value = r == col ? S + k + uniform() : uniform();
                        (*tensor)[r + S * k + S * N * col] = value;
                        (*tensor)[col + S * k + S * N * r] = value;
                    }
        }
        const int tags_read = n_vars - n_vars / 2;
        for (int v = 0; v < n_vars; ++v) {
            const bool read = v < tags_read;
            group_index.push_back(1 + static_cast<int>(random() % (2 * B)));
            sample_index.push_back(read ? 1 + static_cast<int>(random() % B) : B + 7);
            block_label.push_back(read ? (random() % 4 == 0 ? 2.5 : 1.0) : 9);
            component_index.push_back(read ? 1 + static_cast<int>(random() % C) : C + 7);
            lower_bound.push_back(-uniform());
            upper_bound.push_back(0.25 + uniform());
            const double start = lower_bound[v] + (upper_bound[v] - lower_bound[v]) * uniform();
            const auto where = static_cast<unsigned>(random() % 5);
            alpha.push_back(where == 0 ? lower_bound[v] : where == 1 ? upper_bound[v] : start);
            gradient.push_back(4 * uniform() - 2);
        }
        for (int k = 0; k < N; ++k) base_weights.push_back(0.5 + uniform());
    }

    // The 17 inputs in order, alpha as a rows x columns array.
    std::vector<mxArray*> inputs(sh::ArrayPool& pool, std::size_t alpha_rows = 0,
                                 std::size_t alpha_columns = 1) const {
        if (alpha_rows == 0) alpha_rows = alpha.size();
        const std::size_t columns = static_cast<std::size_t>(N) * S;
        return {pool.array(S, columns, primary), pool.array(S, columns, secondary),
                pool.column(group_index), pool.column(sample_index), pool.column(block_label),
                pool.column(component_index), pool.array(alpha_rows, alpha_columns, alpha),
                pool.column(gradient), pool.column(lower_bound), pool.column(upper_bound),
                pool.column(base_weights), pool.scalar(B), pool.scalar(C), pool.scalar(gamma),
                pool.scalar(max_iterations), pool.scalar(tolerance), pool.scalar(quiet)};
    }

    // The engine run directly, with coupled_kernel_entry as the accessor;
    // returns alpha and appends the progress lines to text.
    std::vector<double> run_directly(std::string& text) const {
        std::vector<double> a = alpha, g = gradient;
        const std::int32_t n_vars = static_cast<std::int32_t>(a.size());
        const smo::VariableTags tags{sample_index.data(), block_label.data(),
                                     component_index.data()};
        const smo::KernelLayout layout{B, C, N};
        const auto Q = [&](std::int32_t i, std::int32_t j) {
            return smo::coupled_kernel_entry(primary.data(), secondary.data(), tags,
                                             base_weights.data(), layout, n_vars, gamma, i, j);
        };
        const checks::TextConsole console{text};
        smo::run_grouped_smo(n_vars, a.data(), g.data(), lower_bound.data(), upper_bound.data(),
                             group_index.data(), 2 * B, Q,
                             static_cast<std::int32_t>(max_iterations), tolerance,
                             static_cast<std::int32_t>(quiet), console);
        return a;
    }
};

TEST(CoupledOptimizerGateway, ReturnsANewArrayShapedLikeAlpha) {
    checks::expect_new_array_shaped_like_alpha(mexFunction, Problem(2, 1, 2, 7, 1), 1, 7);
}

TEST(CoupledOptimizerGateway, LeavesEveryInputAsItWas) {
    checks::expect_every_input_unchanged(mexFunction, Problem(2, 1, 2, 7, 1));
}

TEST(CoupledOptimizerGateway, CreatesOnlyTheResultAndLeaksNothing) {
    checks::expect_only_the_result_is_created(mexFunction, Problem(2, 1, 2, 7, 1));
}

TEST(CoupledOptimizerGateway, ReturnsInfoBesideTheSameAlpha) {
    Problem capped(2, 2, 2, 6, 3);
    capped.tolerance = -INFINITY;
    checks::expect_info_beside_the_same_alpha(mexFunction, capped, "max_iterations");
    Problem converged(2, 2, 2, 6, 3);
    converged.max_iterations = 100000;
    converged.tolerance = 1e-6;
    checks::expect_info_beside_the_same_alpha(mexFunction, converged, "tolerance");
}

TEST(CoupledOptimizerGateway, StopsOnAnInterruptAndLeaksNothing) {
    Problem problem(2, 2, 2, 6, 3);
    problem.max_iterations = 4;
    problem.tolerance = -INFINITY;
    checks::expect_interrupt_stops_the_run(mexFunction, problem, "coupled_optimizer");
}

TEST(CoupledOptimizerGateway, SetsOutputZeroWhenNoOutputIsAsked) {
    checks::expect_output_zero_without_outputs(mexFunction, Problem(2, 1, 2, 7, 1));
}

// Small runs that end at the cap, at the tolerance and with no pair left, and
// a larger one whose evaluations span several batches of variables.
TEST(CoupledOptimizerGateway, MatchesTheEngineOnPlainArraysToTheBit) {
    struct Case {
        int B, C, N, n_vars;
        double max_iterations, tolerance;
    };
    for (const Case& c : {Case{2, 1, 2, 7, 3, 0}, Case{2, 1, 2, 7, 50, 0.05},
                          Case{2, 1, 2, 7, 500, 0}, Case{4, 3, 3, 151, 60, 0}}) {
        Problem problem(c.B, c.C, c.N, c.n_vars, 1);
        problem.max_iterations = c.max_iterations;
        problem.tolerance = c.tolerance;
        checks::expect_same_as_the_engine(mexFunction, problem);
    }
}

namespace shapes = input_shape_checks;

TEST(CoupledOptimizerGateway, RefusesEveryShapeMistakeBeforeAnyWork) {
    const Problem problem(2, 1, 2, 7, 1);
    sh::ArrayPool pool;
    shapes::expect_shape_mistakes_refused(mexFunction, "coupled_optimizer", problem.inputs(pool),
                                          {{0, 1}, 3, 10, {11, 12, 13, 14, 15, 16}, 4, 2, 7});
}

TEST(CoupledOptimizerGateway, RefusesMoreOutputsThanItReturnsBeforeAnyWork) {
    const Problem problem(2, 1, 2, 7, 1);
    sh::ArrayPool pool;
    shapes::expect_too_many_outputs_refused(mexFunction, "coupled_optimizer", problem.inputs(pool),
                                            2);
}

// N = 1: the S x S Gram matrices and S x 1 x S; N = 2: S x 2S and S x 2 x S.
TEST(CoupledOptimizerGateway, ReadsEveryAcceptedTensorShapeAlike) {
    for (const int n : {1, 2}) {
        const Problem problem(2, 1, n, 7, 1);
        sh::ArrayPool pool;
        shapes::expect_tensor_shapes_read_alike(mexFunction, problem.inputs(pool), {0, 1}, 4, n);
    }
}

// The 'CacheMB' option and other trailing inputs, on the larger problem
// (whose 0.01 MiB cache keeps evicting).
TEST(CoupledOptimizerGateway, OptionsAndExtraInputsKeepTheResult) {
    Problem problem(4, 3, 3, 151, 1);
    problem.max_iterations = 60;
    problem.tolerance = 0;
    checks::expect_options_keep_the_result(mexFunction, problem, "coupled_optimizer", 17);
}

TEST(CoupledOptimizerGateway, RejectsBadOptionsBeforeCreatingAnything) {
    checks::expect_bad_options_rejected(mexFunction, Problem(4, 3, 3, 151, 1), "coupled_optimizer", 17);
}

}  // namespace
