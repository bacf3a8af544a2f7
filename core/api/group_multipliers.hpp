// The multiplier of each group's sum constraint at a returned point, what a
// caller needs to predict with the solution (the offset of each group).
//
// At an optimum of the maximisation, with gradient = p - Q*alpha, every free
// variable of group g (strictly inside its bounds) has gradient = m_g, one
// at its lower bound has gradient <= m_g and one at its upper bound
// gradient >= m_g. So m_g is the mean gradient of the group's free variables,
// summed in ascending index; where none is free, the midpoint of the interval
// [largest gradient at a lower bound, smallest at an upper bound] that the
// bounded ones allow, or its one finite end when the other side has no
// variable. A variable whose bounds are equal can move neither way and says
// nothing; a group with nothing to say gets NaN.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel/kernel_layout.hpp"

namespace smo::api {

// multiplier[g] for g = 0 .. num_groups - 1; the group of t is
// trunc(group_of[t] - 1.0), which must lie below num_groups. scratch holds
// 3 * num_groups doubles.
inline void group_multipliers(std::int32_t n_vars, const double* alpha, const double* gradient,
                              const double* lower_bound, const double* upper_bound,
                              const double* group_of, std::int32_t num_groups, double* multiplier,
                              double* scratch) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // multiplier holds the sum of the free gradients until the end.
    double* const free_count = scratch;
    double* const low = scratch + num_groups;       // largest gradient at a lower bound
    double* const high = scratch + 2 * num_groups;  // smallest gradient at an upper bound
    for (std::int32_t g = 0; g < num_groups; ++g) {
        multiplier[g] = 0.0;
        free_count[g] = 0.0;
        low[g] = -kInf;
        high[g] = kInf;
    }
    for (std::int32_t t = 0; t < n_vars; ++t) {
        if (!(lower_bound[t] < upper_bound[t])) {
            continue;
        }
        const std::int32_t g = truncate_to_int32(group_of[t] - 1.0);
        const bool above_lower = lower_bound[t] < alpha[t];
        const bool below_upper = alpha[t] < upper_bound[t];
        if (above_lower && below_upper) {
            multiplier[g] = multiplier[g] + gradient[t];
            free_count[g] = free_count[g] + 1.0;
        }
        if (!above_lower && gradient[t] > low[g]) {
            low[g] = gradient[t];
        }
        if (!below_upper && gradient[t] < high[g]) {
            high[g] = gradient[t];
        }
    }
    for (std::int32_t g = 0; g < num_groups; ++g) {
        multiplier[g] = free_count[g] > 0.0                         ? multiplier[g] / free_count[g]
                        : std::isinf(low[g]) && std::isinf(high[g]) ? std::nan("")
                        : std::isinf(low[g])                        ? high[g]
                        : std::isinf(high[g])                       ? low[g]
                                                                    : (low[g] + high[g]) * 0.5;
    }
}

}  // namespace smo::api
