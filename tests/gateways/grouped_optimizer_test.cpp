// grouped_optimizer through the substitute host: the optimizer suite
// (optimizer_gateway_suite.hpp) on the problems this plug-in takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/simd_setting.hpp"
#include "engine/grouped_smo.hpp"
#include "input_shape_checks.hpp"
#include "kernel/single_kernel_entry.hpp"
#include "mex.h"
#include "optimizer_gateway_suite.hpp"
#include "recording_console.hpp"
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
        const auto uniform = [&] { return checks::uniform(random); };
        tensor = checks::convex_tensor(S, N, random);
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
                pool.column(sample_index),
                pool.column(block_label),
                pool.column(component_index),
                pool.array(alpha_rows, alpha_columns, alpha),
                pool.column(gradient),
                pool.column(lower_bound),
                pool.column(upper_bound),
                pool.column(base_weights),
                pool.scalar(B),
                pool.scalar(C),
                pool.scalar(max_iterations),
                pool.scalar(tolerance),
                pool.scalar(quiet)};
    }

    // The engine run directly, with single_kernel_entry as the accessor; returns
    // alpha and appends the progress lines to text.
    std::vector<double> run_directly(std::string& text) const {
        std::vector<double> a = alpha, g = gradient;
        const smo::VariableTags tags{sample_index.data(), block_label.data(),
                                     component_index.data()};
        const smo::KernelLayout layout{B, C, N};
        const auto Q = [&](std::int32_t i, std::int32_t j) {
            return smo::single_kernel_entry(tensor.data(), tags, base_weights.data(), layout, i, j);
        };
        const recording_console::RecordingConsole console{&text};
        const auto n_vars = static_cast<std::int32_t>(a.size());
        const smo::Grouping grouping(n_vars, sample_index.data(), B);
        smo::run_grouped_smo(
            {n_vars, a.data(), g.data(), lower_bound.data(), upper_bound.data(), grouping},
            {static_cast<std::int32_t>(max_iterations), tolerance,
             static_cast<std::int32_t>(quiet)},
            Q, console, smo::api::simd_choice_from_environment().variant);
        return a;
    }
};

// grouped_optimizer as the optimizer suite sees it.
struct GroupedOptimizer {
    static constexpr const char* plugin = "grouped_optimizer";
    static constexpr sh::MexFunction mex_function = mexFunction;
    static constexpr int documented_inputs = 14;

    static Problem small(int N = 2) { return Problem(2, 2, N, 6, 3); }
    static constexpr std::size_t alpha_rows = 2, alpha_columns = 3;

    // Six variables in two groups: no pair is left after a few steps.
    static Problem stopping() { return small(); }
    static inline const std::vector<checks::StopCase> stops = {
        {2, -INFINITY, "max_iterations"},
        {100000, 1e-6, "tolerance"},
        {100000, -INFINITY, "no_pair"},
    };

    static Problem larger() { return Problem(5, 3, 3, 150, 3); }

    // The tensor, sample_index, base_weights and the scalars.
    static inline const input_shape_checks::Positions input_positions = {
        {0}, 1, 8, {9, 10, 11, 12, 13}, 0, 0, 0};
};

}  // namespace

namespace optimizer_gateway_checks {
INSTANTIATE_TYPED_TEST_SUITE_P(GroupedOptimizer, OptimizerGateway, ::GroupedOptimizer);
}  // namespace optimizer_gateway_checks
