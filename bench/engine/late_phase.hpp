// The late phase of a run, where the kernel cache acts: the same few
// variables are chosen again and again. In one process, a run of `early`
// iterations and one of `early + late` iterations from the same start are
// timed; their difference is the cost of `late` late iterations. Each
// variant is timed so: the plug-ins' accessors uncached, through a kernel
// cache that holds the working set, through one of 0.01 MiB, and through a
// starved one that keeps every kind of entry but evicts nearly all of them
// (the diagonal, one row fragment per group and two columns); and the
// engine replayed from a tape of the late iterations' entries (taped from
// the state after `early` iterations; its own work in that phase, without a
// tensor read). Every variant must end with the bits of the uncached run.
#pragma once

#include <chrono>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "api/simd_setting.hpp"
#include "bit_equality.hpp"
#include "cache/cached_kernel.hpp"
#include "engine/grouped_smo.hpp"
#include "problems.hpp"
#include "replayed_entries.hpp"

namespace bench {

struct LatePhaseResult {
    std::int32_t early = 1000;
    std::int32_t late = 10000;
    // Microseconds per late iteration, the fastest over the rounds.
    double uncached = 0, cached_large = 0, cached_tiny = 0, cached_starved = 0, replayed = 0;
    // The same for every round, for the ranges.
    std::vector<double> uncached_rounds, large_rounds, tiny_rounds, starved_rounds, replayed_rounds;
    double large_budget_mib = 0, tiny_budget_mib = 0, starved_budget_mib = 0;
    std::size_t tape_values = 0;
    bool bits_ok = true;
};

struct EngineState {
    std::vector<double> alpha, gradient;
};

inline bool same_state(const EngineState& a, const EngineState& b) {
    return bit_equality::same_bits(a.alpha, b.alpha) &&
           bit_equality::same_bits(a.gradient, b.gradient);
}

struct QuietConsole {
    void operator()(const char*, std::int32_t, std::int32_t, std::int32_t, double, double) const {}
};

// The engine from `start` for `iterations` with accessor Q; `start` becomes
// the end state.
// simd: the sweeps' variant (by default the one COUPLED_SMO_SIMD picks).
// grouping: the problem's, shared with a cache that Q may read.
template <class Kernel>
void run_from(const Problem& p, const smo::Grouping& grouping, EngineState& state, const Kernel& Q,
              std::int32_t iterations,
              smo::SimdVariant simd = smo::api::simd_choice_from_environment().variant) {
    smo::run_grouped_smo({p.n_vars, state.alpha.data(), state.gradient.data(), p.lower_bound.data(),
                          p.upper_bound.data(), grouping},
                         {iterations, p.tolerance, 1}, Q, QuietConsole{}, smo::NeverInterrupted{},
                         simd);
}

template <class Kernel>
void run_from(const Problem& p, EngineState& state, const Kernel& Q, std::int32_t iterations) {
    const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
    run_from(p, grouping, state, Q, iterations);
}

// Calls body(Q) with the problem's own accessor.
template <class Body>
void with_accessor(const Problem& p, Body&& body) {
    if (p.coupled) {
        body(p.coupled_kernel());
    } else {
        body(p.single_kernel());
    }
}

// A run from the problem's start of `iterations` through a cache of
// budget_mib (0: uncached), its end state in `state`; returns seconds.
inline double timed_run(const Problem& p, std::int32_t iterations, double budget_mib,
                        EngineState& state,
                        smo::SimdVariant simd = smo::api::simd_choice_from_environment().variant) {
    state.alpha = p.alpha;
    state.gradient = p.gradient;
    const auto start = std::chrono::steady_clock::now();
    with_accessor(p, [&](const auto& Q) {
        const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
        smo::run_with_kernel_cache(Q, grouping, budget_mib * 1048576.0, simd,
                                   [&](const auto& kernel) {
                                       run_from(p, grouping, state, kernel, iterations, simd);
                                       return true;
                                   });
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The least budget, in MiB, that keeps the diagonal, one row fragment per
// group and two columns (cache_sizes_for_budget gives it exactly
// those): every update then needs a column that was just evicted.
inline double starved_budget_mib(const Problem& p) {
    std::vector<std::int32_t> members(static_cast<std::size_t>(p.num_groups), 0);
    std::int32_t longest = 0;
    for (const double g : p.group_of) {
        std::int32_t& count = members[static_cast<std::size_t>(g - 1.0)];
        ++count;
        longest = count > longest ? count : longest;
    }
    const double n = p.n_vars;
    const double fragment = longest * 8.0 + smo::kCacheSlotBytes;
    const double column = n * 8.0 + smo::kCacheSlotBytes;
    return (n * 8.0 + p.num_groups * fragment + 2.0 * column + 64.0) / 1048576.0;
}

inline LatePhaseResult measure_late_phase(const Problem& p, int rounds, double large_budget_mib) {
    LatePhaseResult r;
    r.large_budget_mib = large_budget_mib;
    r.tiny_budget_mib = 0.01;
    r.starved_budget_mib = starved_budget_mib(p);
    const std::int32_t total = r.early + r.late;

    // The reference end states, and the tape of the late iterations.
    EngineState early_state, reference;
    timed_run(p, r.early, 0.0, early_state);
    timed_run(p, total, 0.0, reference);
    EntryTape tape;
    {
        EngineState state = early_state;
        with_accessor(p, [&](const auto& Q) {
            const TapingKernel<std::decay_t<decltype(Q)>> taping{Q, &tape};
            run_from(p, state, taping, r.late);
        });
        r.bits_ok = r.bits_ok && same_state(state, reference);
    }
    r.tape_values = tape.values.size();

    auto late_microseconds = [&](double early_seconds, double total_seconds) {
        return (total_seconds - early_seconds) / r.late * 1e6;
    };
    auto keep_best = [](double& best, double value) {
        if (best == 0 || value < best) best = value;
    };
    for (int round = 0; round < rounds; ++round) {
        for (const double budget :
             {0.0, large_budget_mib, r.tiny_budget_mib, r.starved_budget_mib}) {
            EngineState state;
            const double early_seconds = timed_run(p, r.early, budget, state);
            r.bits_ok = r.bits_ok && same_state(state, early_state);
            const double total_seconds = timed_run(p, total, budget, state);
            r.bits_ok = r.bits_ok && same_state(state, reference);
            const double us = late_microseconds(early_seconds, total_seconds);
            if (budget == 0.0) {
                keep_best(r.uncached, us);
                r.uncached_rounds.push_back(us);
            } else if (budget == large_budget_mib) {
                keep_best(r.cached_large, us);
                r.large_rounds.push_back(us);
            } else if (budget == r.tiny_budget_mib) {
                keep_best(r.cached_tiny, us);
                r.tiny_rounds.push_back(us);
            } else {
                keep_best(r.cached_starved, us);
                r.starved_rounds.push_back(us);
            }
        }
        EngineState state = early_state;
        const double* next = tape.values.data();
        const auto start = std::chrono::steady_clock::now();
        run_from(p, state, ReplayKernel{&next}, r.late);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.bits_ok = r.bits_ok && same_state(state, reference);
        const double us = seconds / r.late * 1e6;
        keep_best(r.replayed, us);
        r.replayed_rounds.push_back(us);
    }
    return r;
}

}  // namespace bench
