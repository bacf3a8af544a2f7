// Every variant of the sweeps this processor runs, side by side on one shape:
// the first 1,000 iterations uncached and cached, and the late phase (iterations 1,000
// to 11,000, as in late_phase.hpp) uncached and through a cache that holds
// the working set. The variants run in turn within each round, so that they
// share the machine's state; every run must end with the baseline's bits.
#pragma once

#include <cstdint>
#include <vector>

#include "base/simd_variant.hpp"
#include "late_phase.hpp"

namespace bench {

struct VariantTimes {
    smo::SimdVariant variant = smo::SimdVariant::baseline;
    // Microseconds per iteration, the fastest over the rounds.
    double first = 0, first_cached = 0, late_uncached = 0, late_cached = 0;
};

struct VariantComparison {
    std::vector<VariantTimes> variants;
    EngineState late_state;  // after the late phase, for the floor
    bool bits_ok = true;
};

inline std::vector<smo::SimdVariant> variants_here() {
    std::vector<smo::SimdVariant> here;
    for (const smo::SimdVariant v :
         {smo::SimdVariant::baseline, smo::SimdVariant::avx2, smo::SimdVariant::avx512}) {
        if (smo::simd_variant_supported(v)) here.push_back(v);
    }
    return here;
}

inline VariantComparison compare_variants(const Problem& p, int rounds, double cache_mib) {
    VariantComparison c;
    const std::int32_t early = 1000;
    const std::int32_t total = 11000;
    EngineState early_state, reference;
    timed_run(p, early, 0.0, early_state, smo::SimdVariant::baseline);
    timed_run(p, total, 0.0, reference, smo::SimdVariant::baseline);
    for (const smo::SimdVariant v : variants_here()) c.variants.push_back({v});
    auto keep_best = [](double& best, double value) {
        if (best == 0 || value < best) best = value;
    };
    for (int round = 0; round < rounds; ++round) {
        for (VariantTimes& times : c.variants) {
            EngineState state;
            const double first = timed_run(p, early, 0.0, state, times.variant);
            c.bits_ok = c.bits_ok && same_state(state, early_state);
            const double whole = timed_run(p, total, 0.0, state, times.variant);
            c.bits_ok = c.bits_ok && same_state(state, reference);
            const double first_cached = timed_run(p, early, cache_mib, state, times.variant);
            c.bits_ok = c.bits_ok && same_state(state, early_state);
            const double whole_cached = timed_run(p, total, cache_mib, state, times.variant);
            c.bits_ok = c.bits_ok && same_state(state, reference);
            keep_best(times.first, first / early * 1e6);
            keep_best(times.first_cached, first_cached / early * 1e6);
            keep_best(times.late_uncached, (whole - first) / (total - early) * 1e6);
            keep_best(times.late_cached, (whole_cached - first_cached) / (total - early) * 1e6);
        }
    }
    c.late_state = reference;
    return c;
}

}  // namespace bench
