// How a run of the engine ended, for callers that report it.
#pragma once

#include <cstdint>
#include <limits>

namespace smo {

enum class StopReason : std::int32_t {
    max_iterations,  // the iteration cap was reached (or was 0 or less)
    tolerance,       // tolerance > max_top after a step other than the first
    no_pair,         // no group had a pair that could move
    stalled,      // a step changed no bit of alpha or the gradient: every later one would repeat it
    interrupted,  // the caller's interrupt check asked to stop before an iteration
    out_of_memory,  // the per-group scratch could not be allocated; nothing was changed
    time_limit,     // the caller's time limit passed; set by the solver layer, never the engine
    cycled,  // alpha and the gradient had the bits of two iterations before: the run alternates
};

struct RunOutcome {
    StopReason stop = StopReason::max_iterations;
    // Steps taken: the number of progress lines a run with quiet = 0 prints.
    std::int32_t iterations = 0;
    // The last step's max_top; NaN when no step was taken.
    double max_top = std::numeric_limits<double>::quiet_NaN();
    // The last step: alpha[last_i] += last_d, alpha[last_j] -= last_d; -1 when none.
    std::int32_t last_i = -1;
    std::int32_t last_j = -1;
    double last_d = 0.0;
};

}  // namespace smo
