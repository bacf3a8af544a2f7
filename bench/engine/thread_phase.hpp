// One solve shared among a team of threads: the same run on 1, 2, 4 and 8
// threads (or the counts given), without a cache and through one, on the
// four shapes (their first 1000 iterations) and on grouped problems whose
// kernel is computed from points at n = 12 000 and 50 000 (scale_problem.hpp;
// a fixed number of iterations from alpha = 0). Each round runs every count
// in turn, the order reversed every other round, and a count's time is its
// fastest round; the figures are ratios to the one-thread run of the same
// process. Every run must end with the one-thread run's iterations and the
// bits of its alpha and gradient. The team is made inside the timed part,
// as a call of the plug-ins makes it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/simd_setting.hpp"
#include "base/thread_team.hpp"
#include "cache/cached_kernel.hpp"
#include "engine/grouped_smo.hpp"
#include "late_phase.hpp"
#include "problems.hpp"
#include "scale_problem.hpp"

namespace bench {

// A large shape for the thread table: B samples of C components, d features.
struct ScaleShape {
    const char* name;
    std::int32_t B, C, d;
    std::int32_t iterations;
};

inline const ScaleShape kThreadScaleShapes[] = {{"points12k", 2400, 4, 30, 3000},
                                                {"points50k", 10000, 4, 30, 1000}};

struct ThreadRow {
    std::string name;
    std::int32_t n_vars = 0;
    std::int32_t iterations = 0;  // the one-thread uncached run's
    std::vector<std::int32_t> counts;
    // Fastest seconds per count, index as counts; [0] without, [1] with the cache.
    std::vector<double> seconds[2];
    bool bits_ok = true;
};

// run(team, budget_mib, state) runs the engine from the problem's start with
// that team (nullptr: the calling thread alone) and returns its iterations.
template <class Run>
ThreadRow measure_threads(const std::string& name, std::int32_t n_vars,
                          const std::vector<std::int32_t>& counts, int rounds, double cache_mib,
                          Run&& run) {
    ThreadRow row;
    row.name = name;
    row.n_vars = n_vars;
    row.counts = counts;
    EngineState reference;
    row.iterations = run(nullptr, 0.0, reference);
    for (std::vector<double>& s : row.seconds) s.assign(counts.size(), 0.0);
    std::vector<std::size_t> order(counts.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    for (int round = 0; round < rounds; ++round) {
        for (int cached = 0; cached < 2; ++cached) {
            for (const std::size_t k : order) {
                EngineState state;
                const auto start = std::chrono::steady_clock::now();
                std::int32_t iterations = 0;
                {
                    std::unique_ptr<smo::ThreadTeam> team;
                    if (counts[k] > 1) team = std::make_unique<smo::ThreadTeam>(counts[k]);
                    iterations = run(team.get(), cached ? cache_mib : 0.0, state);
                }
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                row.bits_ok =
                    row.bits_ok && iterations == row.iterations && same_state(state, reference);
                double& best = row.seconds[cached][k];
                if (best == 0 || seconds < best) best = seconds;
            }
        }
        std::reverse(order.begin(), order.end());
    }
    return row;
}

// The engine through a cache of budget_mib (0: none) with the given team.
template <class Kernel>
std::int32_t run_shared(const Kernel& Q, const smo::Grouping& grouping, EngineState& state,
                        const double* lower, const double* upper, std::int32_t iterations,
                        double tolerance, double budget_mib, smo::ThreadTeam* team) {
    const smo::SimdVariant simd = smo::api::simd_choice_from_environment().variant;
    const smo::SmoProblem problem{
        grouping.n_vars(), state.alpha.data(), state.gradient.data(), lower, upper, grouping};
    return smo::run_with_kernel_cache(Q, grouping, budget_mib * 1048576.0, simd,
                                      [&](const auto& kernel) {
                                          return smo::run_grouped_smo(
                                              problem, {iterations, tolerance, 1}, kernel,
                                              QuietConsole{}, smo::NeverInterrupted{}, simd, team);
                                      })
        .iterations;
}

inline ThreadRow measure_threads(const Problem& p, const std::vector<std::int32_t>& counts,
                                 int rounds, double cache_mib) {
    const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
    return measure_threads(p.name, p.n_vars, counts, rounds, cache_mib,
                           [&](smo::ThreadTeam* team, double budget_mib, EngineState& state) {
                               state.alpha = p.alpha;
                               state.gradient = p.gradient;
                               std::int32_t iterations = 0;
                               with_accessor(p, [&](const auto& Q) {
                                   iterations = run_shared(Q, grouping, state, p.lower_bound.data(),
                                                           p.upper_bound.data(), p.max_iterations,
                                                           p.tolerance, budget_mib, team);
                               });
                               return iterations;
                           });
}

inline ThreadRow measure_threads(const ScaleShape& shape, const std::vector<std::int32_t>& counts,
                                 int rounds, double cache_mib) {
    const std::unique_ptr<ScaleProblem> p = make_scale_problem(shape.B, shape.C, shape.d);
    const smo::Grouping grouping = p->grouping();
    const smo::SimdVariant simd = smo::api::simd_choice_from_environment().variant;
    return measure_threads(shape.name, p->n, counts, rounds, cache_mib,
                           [&](smo::ThreadTeam* team, double budget_mib, EngineState& state) {
                               state.alpha = p->alpha;
                               state.gradient = p->gradient;
                               return with_scale_kernel(*p, simd, [&](const auto& Q) {
                                   return run_shared(Q, grouping, state, p->lower.data(),
                                                     p->upper.data(), shape.iterations, 0.0,
                                                     budget_mib, team);
                               });
                           });
}

inline void print_thread_row(const ThreadRow& row) {
    for (int cached = 0; cached < 2; ++cached) {
        const std::vector<double>& s = row.seconds[cached];
        std::printf("%-10s %6d %6d %-8s", row.name.c_str(), row.n_vars, row.iterations,
                    cached ? "cached" : "uncached");
        for (std::size_t k = 0; k < row.counts.size(); ++k) {
            const double ratio = s[0] > 0 ? s[k] / s[0] : 0.0;
            std::printf(" | %8.1f %5.3f %5.2f", s[k] * 1e3, ratio, ratio > 0 ? 1.0 / ratio : 0.0);
        }
        std::printf(" | %s\n", row.bits_ok ? "same" : "DIFF");
    }
    std::fflush(stdout);
}

// The table; returns whether every run ended with the one-thread bits.
inline bool report_threads(const std::vector<const Problem*>& shapes,
                           const std::vector<std::int32_t>& counts, int rounds, double cache_mib,
                           bool large_shapes) {
    std::printf("\n## One solve on a team of threads\n");
    std::printf(
        "\nOne solve on a team of threads (ms for the run, fastest of %d rounds, counts in\n"
        " turn; t/t1 = time on k threads over time on 1, x = t1/t; cached = %g MiB;\n"
        " %d usable cores; the shapes' first 1000 iterations; the points shapes, kernels\n"
        " computed from points, the iterations listed from alpha = 0):\n",
        rounds, cache_mib, smo::usable_cores());
    std::printf("%-10s %6s %6s %-8s", "shape", "n_vars", "iters", "");
    for (const std::int32_t k : counts) std::printf(" | %2d thr ms  t/t1     x", k);
    std::printf(" | bits\n");
    bool same = true;
    for (const Problem* p : shapes) {
        const ThreadRow row = measure_threads(*p, counts, rounds, cache_mib);
        same = same && row.bits_ok;
        print_thread_row(row);
    }
    if (large_shapes) {
        for (const ScaleShape& shape : kThreadScaleShapes) {
            const ThreadRow row = measure_threads(shape, counts, rounds, cache_mib);
            same = same && row.bits_ok;
            print_thread_row(row);
        }
    }
    return same;
}

}  // namespace bench
