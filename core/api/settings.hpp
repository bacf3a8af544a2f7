// How an optimizer run is steered: the three scalars every call passes after
// its arrays, and the trailing options (optimizer_options.hpp).
#pragma once

#include <cstdint>
#include <limits>

#include "base/simd_variant.hpp"

namespace smo::api {

struct Settings {
    // At most this many iterations; 0 or less takes none.
    std::int32_t max_iterations = 0;
    // Stop once a step other than the first leaves max_top below this.
    double tolerance = 0.0;
    // 0 prints a progress line per step; anything else prints nothing.
    std::int32_t quiet = 1;
    // 'CacheMB': memory for cached kernel entries, in MiB; 0 runs uncached.
    double cache_mib = 0.0;
    // 'CacheMB', 'auto': the budget comes from the problem's size
    // (cache_rule.hpp) in place of cache_mib.
    bool cache_auto = false;
    // 'PrintEvery': print only the progress lines of the iterations whose
    // number is a multiple of this, and the last one; 1 prints them all.
    std::int32_t print_every = 1;
    // 'TimeLimit': after the iteration in progress once this many seconds
    // have passed, the run stops (stop "time_limit"); Inf, the default, never.
    double time_limit = std::numeric_limits<double>::infinity();
    // 'Threads': the threads one solve may share its work among, the calling
    // thread included; 0 takes every core the process may use. Below the
    // size where threads pay the call runs on the calling thread alone
    // (thread_rule.hpp); the bits are the same for every count.
    std::int32_t threads = 1;
    // The sweeps' vector width (COUPLED_SMO_SIMD); the bits are the same for
    // every variant.
    SimdVariant simd = best_simd_variant();

    double cache_bytes() const { return cache_mib * 1048576.0; }
};

}  // namespace smo::api
