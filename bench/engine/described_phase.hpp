// The kernels given by their points beside the tensor path, on the same
// problems in one run: each problem's points (d features) and rbf base
// kernels, the tensors built from them, and the engine over the built tensors
// and over the descriptions (both tensors of a coupled problem described),
// timed for the first 1000 iterations and for the late phase (iterations
// 1000 to 11000: a run of 11000 minus one of 1000 from the same start),
// uncached and through a cache that holds the working set. Every described
// run must end with the bits of the tensor run.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/simd_setting.hpp"
#include "base/grouping.hpp"
#include "bit_equality.hpp"
#include "cache/cached_kernel.hpp"
#include "engine/grouped_smo.hpp"
#include "kernel/source_kernel.hpp"
#include "late_phase.hpp"
#include "points/point_elements.hpp"
#include "points/point_kernel_tensor.hpp"
#include "problems.hpp"

namespace bench {

// A problem whose tensors are built from points, with the descriptions kept.
struct PointProblem {
    Problem problem;
    std::int32_t features = 0;
    std::vector<double> points[2];  // the single (or secondary) tensor's, the primary's
    std::vector<smo::BaseKernel> kernels;
    std::unique_ptr<smo::PointRowsCopy> rows[2];
};

// Points uniform in [-1, 1)^d; rbf kernels of gammas (k + 1)/(2d) for k < N,
// so that no kernel is nearly the identity or nearly constant at any d.
inline PointProblem make_point_problem(const std::string& name, bool coupled, std::int32_t B,
                                       std::int32_t C, std::int32_t N, std::int32_t features,
                                       std::uint64_t seed) {
    PointProblem pp;
    pp.features = features;
    Problem& p = pp.problem;
    p = make_problem(name, coupled, B, C, N, seed);  // the tags, bounds, alpha and weights
    const std::int64_t S = std::int64_t{B} * (C + 1);
    for (std::int32_t k = 0; k < N; ++k) {
        pp.kernels.push_back(smo::rbf_kernel((k + 1) / (2.0 * features)));
    }
    Random random(seed * 7 + 3);
    for (int t = 0; t < (coupled ? 2 : 1); ++t) {
        pp.points[t].resize(static_cast<std::size_t>(S * features));
        for (double& x : pp.points[t]) x = random.uniform(-1.0, 1.0);
        // The secondary (or single) tensor, then the primary, as make_problem lays them.
        double* tensor = p.tensors.data() + (t == 0 && coupled ? p.tensor_elements : 0);
        const smo::PointMatrix matrix{pp.points[t].data(), S, features};
        smo::build_point_kernel_tensor(matrix, pp.kernels.data(), N, tensor);
        pp.rows[t] = std::make_unique<smo::PointRowsCopy>(matrix);
    }
    // The gradient of the built kernel at alpha.
    with_accessor(p, [&](const auto& Q) {
        for (std::int32_t i = 0; i < p.n_vars; ++i) {
            double acc = p.linear_term[i];
            for (std::int32_t j = 0; j < p.n_vars; ++j) acc = acc - Q(i, j) * p.alpha[j];
            p.gradient[i] = acc;
        }
    });
    return pp;
}

// body(Q) with the problem's kernel computed from its descriptions.
template <class Body>
void with_described_accessor(const PointProblem& pp, smo::SimdVariant simd, Body&& body) {
    const Problem& p = pp.problem;
    const auto n = static_cast<std::int32_t>(pp.kernels.size());
    const smo::PointElements secondary(pp.rows[0]->rows(), pp.kernels.data(), n, simd);
    const smo::KernelLayout layout{p.B, p.C, p.N};
    if (p.coupled) {
        const smo::PointElements primary(pp.rows[1]->rows(), pp.kernels.data(), n, simd);
        using Rule = smo::CoupledSourceRule<smo::PointElements, smo::PointElements>;
        body(smo::SourceKernel<Rule>(Rule(primary, secondary, p.n_vars, p.gamma), p.tags(),
                                     p.base_weights.data(), layout));
    } else {
        using Rule = smo::SingleSourceRule<smo::PointElements>;
        body(smo::SourceKernel<Rule>(Rule(secondary), p.tags(), p.base_weights.data(), layout));
    }
}

// A run of `iterations` from the problem's start, over the built tensors or
// the descriptions, through a cache of budget_mib (0: uncached); returns
// seconds, the end state in `state`.
inline double timed_path_run(const PointProblem& pp, bool described, std::int32_t iterations,
                             double budget_mib, EngineState& state, smo::SimdVariant simd,
                             std::int32_t* steps = nullptr) {
    const Problem& p = pp.problem;
    state.alpha = p.alpha;
    state.gradient = p.gradient;
    const auto start = std::chrono::steady_clock::now();
    auto run = [&](const auto& Q) {
        const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
        const smo::SmoProblem problem{p.n_vars,
                                      state.alpha.data(),
                                      state.gradient.data(),
                                      p.lower_bound.data(),
                                      p.upper_bound.data(),
                                      grouping};
        const smo::RunOutcome outcome = smo::run_with_kernel_cache(
            Q, grouping, budget_mib * 1048576.0, simd, [&](const auto& kernel) {
                return smo::run_grouped_smo(problem, {iterations, p.tolerance, 1}, kernel,
                                            QuietConsole{}, smo::NeverInterrupted{}, simd);
            });
        if (steps != nullptr) *steps = outcome.iterations;
    };
    if (described) {
        with_described_accessor(pp, simd, run);
    } else {
        with_accessor(p, run);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Microseconds per iteration, the fastest over the rounds: the first 1000
// and the late ones, uncached and cached, per path.
struct PathTimes {
    double first = 0, first_cached = 0, late = 0, late_cached = 0;
};

struct DescribedComparison {
    std::string name;
    std::int32_t features = 0;
    std::int32_t early_steps = 0, total_steps = 0;  // the tensor runs' iterations
    PathTimes tensor, described;
    bool bits_ok = true;
};

inline DescribedComparison compare_described(const PointProblem& pp, int rounds, double cache_mib,
                                             smo::SimdVariant simd) {
    DescribedComparison c;
    c.name = pp.problem.name;
    c.features = pp.features;
    const std::int32_t early = 1000, total = 11000;
    EngineState early_reference, reference;
    timed_path_run(pp, false, early, 0.0, early_reference, simd, &c.early_steps);
    timed_path_run(pp, false, total, 0.0, reference, simd, &c.total_steps);
    auto keep_best = [](double& best, double value) {
        if (best == 0 || value < best) best = value;
    };
    for (int round = 0; round < rounds; ++round) {
        for (const bool described : {false, true}) {
            for (const double budget : {0.0, cache_mib}) {
                EngineState state;
                const double early_seconds =
                    timed_path_run(pp, described, early, budget, state, simd);
                c.bits_ok = c.bits_ok && same_state(state, early_reference);
                const double total_seconds =
                    timed_path_run(pp, described, total, budget, state, simd);
                c.bits_ok = c.bits_ok && same_state(state, reference);
                PathTimes& t = described ? c.described : c.tensor;
                const double first = early_seconds / c.early_steps * 1e6;
                const double late =
                    (total_seconds - early_seconds) / (c.total_steps - c.early_steps) * 1e6;
                keep_best(budget > 0.0 ? t.first_cached : t.first, first);
                keep_best(budget > 0.0 ? t.late_cached : t.late, late);
            }
        }
    }
    return c;
}

// The table: per shape and d, us per iteration of both paths and their
// ratio (described / tensor).
inline bool report_described(int rounds, double cache_mib) {
    const smo::SimdVariant simd = smo::api::simd_choice_from_environment().variant;
    std::printf("\n## Kernels from points beside the built tensors\n");
    std::printf(
        "\nKernels from points beside the built tensors (rbf base kernels, both tensors of\n"
        " the coupled shape described; us per iteration, fastest of %d rounds; first = the\n"
        " first 1000 iterations, late = iterations 1000 to 11000; cached = %g MiB;\n"
        " x = described / tensor; sweeps and point lanes: %s):\n",
        rounds, cache_mib, smo::simd_variant_name(simd));
    std::printf("%-9s %3s %6s | %8s %8s %5s | %8s %8s %5s | %8s %8s %5s | %8s %8s %5s | %4s\n",
                "shape", "d", "iters", "first", "", "", "first", "cached", "", "late", "", "",
                "late", "cached", "", "bits");
    std::printf("%-9s %3s %6s | %8s %8s %5s | %8s %8s %5s | %8s %8s %5s | %8s %8s %5s | %4s\n", "",
                "", "", "tensor", "points", "x", "tensor", "points", "x", "tensor", "points", "x",
                "tensor", "points", "x", "");
    const Shape shapes[] = {kShapes[0], kShapes[1]};  // grouped and coupled
    bool same = true;
    for (const Shape& shape : shapes) {
        for (const std::int32_t d : {4, 16, 64}) {
            const PointProblem pp = make_point_problem(shape.name, shape.coupled, shape.B, shape.C,
                                                       shape.N, d, 2000 + d);
            const DescribedComparison c = compare_described(pp, rounds, cache_mib, simd);
            same = same && c.bits_ok;
            auto x = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf(
                "%-9s %3d %6d | %8.1f %8.1f %5.2f | %8.1f %8.1f %5.2f | %8.1f %8.1f %5.2f | %8.1f "
                "%8.1f %5.2f | %4s\n",
                c.name.c_str(), d, c.total_steps, c.tensor.first, c.described.first,
                x(c.described.first, c.tensor.first), c.tensor.first_cached,
                c.described.first_cached, x(c.described.first_cached, c.tensor.first_cached),
                c.tensor.late, c.described.late, x(c.described.late, c.tensor.late),
                c.tensor.late_cached, c.described.late_cached,
                x(c.described.late_cached, c.tensor.late_cached), c.bits_ok ? "same" : "DIFF");
            std::fflush(stdout);
        }
    }
    return same;
}

}  // namespace bench
