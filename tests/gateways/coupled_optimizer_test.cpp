// coupled_optimizer through the substitute host: the optimizer suite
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
#include "kernel/coupled_kernel_entry.hpp"
#include "mex.h"
#include "optimizer_gateway_suite.hpp"
#include "recording_console.hpp"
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
    std::vector<double> primary, secondary, group_index, sample_index, block_label, component_index,
        alpha, gradient, lower_bound, upper_bound, base_weights;
    double gamma = 0.7, max_iterations = 50, tolerance = 1e-9, quiet = 0;

    Problem(int b, int c, int n, int n_vars, unsigned seed) : B(b), C(c), N(n), S(b * (c + 1)) {
        std::mt19937 random(seed);
        const auto uniform = [&] { return checks::uniform(random); };
        primary = checks::convex_tensor(S, N, random);
        secondary = checks::convex_tensor(S, N, random);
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
        return {pool.array(S, columns, primary),
                pool.array(S, columns, secondary),
                pool.column(group_index),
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
                pool.scalar(gamma),
                pool.scalar(max_iterations),
                pool.scalar(tolerance),
                pool.scalar(quiet)};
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
        const recording_console::RecordingConsole console{&text};
        const smo::Grouping grouping(n_vars, group_index.data(), 2 * B);
        smo::run_grouped_smo(
            {n_vars, a.data(), g.data(), lower_bound.data(), upper_bound.data(), grouping},
            {static_cast<std::int32_t>(max_iterations), tolerance,
             static_cast<std::int32_t>(quiet)},
            Q, console, smo::api::simd_choice_from_environment().variant);
        return a;
    }
};

// coupled_optimizer as the optimizer suite sees it.
struct CoupledOptimizer {
    static constexpr const char* plugin = "coupled_optimizer";
    static constexpr sh::MexFunction mex_function = mexFunction;
    static constexpr int documented_inputs = 17;

    static Problem small(int N = 2) { return Problem(2, 1, N, 7, 1); }
    static constexpr std::size_t alpha_rows = 1, alpha_columns = 7;

    static Problem stopping() { return Problem(2, 2, 2, 6, 3); }
    static inline const std::vector<checks::StopCase> stops = {
        {50, -INFINITY, "max_iterations"},
        {100000, 1e-6, "tolerance"},
    };

    static Problem larger() { return Problem(4, 3, 3, 151, 1); }

    // The tensors, sample_index, base_weights and the scalars.
    static inline const input_shape_checks::Positions input_positions = {
        {0, 1}, 3, 10, {11, 12, 13, 14, 15, 16}, 0, 0, 0};
};

}  // namespace

namespace optimizer_gateway_checks {
INSTANTIATE_TYPED_TEST_SUITE_P(CoupledOptimizer, OptimizerGateway, ::CoupledOptimizer);
}  // namespace optimizer_gateway_checks
