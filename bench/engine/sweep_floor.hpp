// The floor of a cached late iteration: what its sweeps must move through
// the caches, over the bandwidth measured at that working-set size, beside
// their arithmetic at the machine's vector width.
//
// Per variable an iteration reads two slot tables (8 bytes), gathers the
// gradient (8), and the gradient update reads two kept columns and the
// gradient and writes the gradient (32): 48 bytes. Per queued variable (one
// that may decrease, with an up candidate and a positive violation) the
// queue is written and read (20 + 20), its three entries are looked up (the
// row slot, two diagonal entries, two groups, a rank and the fragment
// entry: 44) and written and read (24 + 24): 132 bytes. The arithmetic is
// about 10 vector operations per variable (compares, blends, the
// subtraction of the violation, the update's three operations) and 8 per
// queued variable (the gain and its comparisons), at two per cycle.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "base/simd_variant.hpp"
#include "late_phase.hpp"

namespace bench {

struct SweepFloor {
    std::int32_t n_vars = 0;
    std::int32_t queued = 0;   // variables queued at the late state
    double bytes = 0;          // per iteration
    double bandwidth_gbs = 0;  // measured streaming reads at that size
    double memory_us = 0;      // bytes / bandwidth
    double arithmetic_us = 0;  // operations at the vector width
    double floor_us() const { return memory_us > arithmetic_us ? memory_us : arithmetic_us; }
};

// The down pass's queue at a state, by the plain rule.
inline std::int32_t queued_at(const Problem& p, const EngineState& s) {
    std::vector<double> best(static_cast<std::size_t>(p.num_groups), -smo::BIG);
    std::vector<std::int32_t> index(static_cast<std::size_t>(p.num_groups), -1);
    for (std::int32_t t = 0; t < p.n_vars; ++t) {
        const auto g = static_cast<std::size_t>(p.group_of[t] - 1.0);
        if (!(s.alpha[t] >= p.upper_bound[t]) && s.gradient[t] > best[g]) {
            best[g] = s.gradient[t];
            index[g] = t;
        }
    }
    std::int32_t queued = 0;
    for (std::int32_t t = 0; t < p.n_vars; ++t) {
        const auto g = static_cast<std::size_t>(p.group_of[t] - 1.0);
        const double v = best[g] - s.gradient[t];
        queued += !(p.lower_bound[t] >= s.alpha[t]) && index[g] != -1 && !(0.0 >= v);
    }
    return queued;
}

// One streaming read of data, with eight accumulators (vectorised by the
// compiler; with AVX2 where the processor has it).
inline double streaming_sum(const std::vector<double>& data) {
    double a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
        for (int l = 0; l < 8; ++l) a[l] += data[k + l];
    }
    return a[0] + a[7];
}
#if SMO_HAS_X86_VARIANTS
__attribute__((target("avx2"))) inline double streaming_sum_avx2(const std::vector<double>& data) {
    double a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
        for (int l = 0; l < 8; ++l) a[l] += data[k + l];
    }
    return a[0] + a[7];
}
#endif

// Seconds per pass of a streaming read of `bytes`, the fastest of many.
inline double streaming_seconds(std::size_t bytes) {
    std::vector<double> data(bytes / sizeof(double) + 8, 1.0);
    double best = 1e30;
    volatile double sink = 0;
#if SMO_HAS_X86_VARIANTS
    const bool wide = smo::simd_variant_supported(smo::SimdVariant::avx2);
#else
    const bool wide = false;
#endif
    for (int round = 0; round < 400; ++round) {
        const auto start = std::chrono::steady_clock::now();
#if SMO_HAS_X86_VARIANTS
        sink = sink + (wide ? streaming_sum_avx2(data) : streaming_sum(data));
#else
        sink = sink + streaming_sum(data);
#endif
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = seconds < best ? seconds : best;
    }
    return best;
}

// Seconds per cycle, from a chain of dependent integer additions (one cycle
// each on every x86 core; the empty asm keeps the chain from being folded).
inline double cycle_seconds() {
    std::uint64_t x = 1;
    const long count = 200000000;
    const auto start = std::chrono::steady_clock::now();
    for (long k = 0; k < count; ++k) {
        x = x + static_cast<std::uint64_t>(k);
#if defined(__GNUC__)
        __asm__ volatile("" : "+r"(x));
#endif
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    volatile std::uint64_t sink = x;
    (void)sink;
    return seconds / count;
}

inline SweepFloor sweep_floor(const Problem& p, const EngineState& late_state, std::int32_t lanes,
                              double cycle) {
    SweepFloor f;
    f.n_vars = p.n_vars;
    f.queued = queued_at(p, late_state);
    f.bytes = 48.0 * f.n_vars + 132.0 * f.queued;
    const double seconds = streaming_seconds(static_cast<std::size_t>(f.bytes));
    f.bandwidth_gbs = f.bytes / seconds / 1e9;
    f.memory_us = seconds * 1e6;
    const double operations = 10.0 * f.n_vars + 8.0 * f.queued;
    f.arithmetic_us = operations / lanes / 2.0 * cycle * 1e6;
    return f;
}

}  // namespace bench
