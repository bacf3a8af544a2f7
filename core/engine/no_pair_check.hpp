// What a point where the engine found no pair holds: whether a value that is
// not finite stood in the way, and whether the point meets the optimality
// conditions. A run that ends with StopReason::no_pair returns the point its
// last selection saw (nothing moves after it), so this looks at the same
// alpha and gradient.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "base/big.hpp"
#include "base/grouping.hpp"
#include "base/truncation.hpp"

namespace smo {

struct NoPairFinding {
    enum class Kind { none, gradient, kernel_entry };
    // The first value that is not finite, in the order below; none when every
    // value looked at is finite.
    Kind kind = Kind::none;
    // gradient: the variable (0-based). kernel_entry: the entry Q(row, column)
    // of the pair of up (the variable to increase) and down (to decrease).
    std::int32_t row = -1;
    std::int32_t column = -1;
    std::int32_t up = -1;
    std::int32_t down = -1;
    double value = 0.0;
    // Every value looked at is finite, and in every group the largest
    // gradient of a variable that may increase is at most the smallest of one
    // that may decrease: no move within a group gains to first order.
    bool stationary = false;
};

namespace detail {

// The per-group figures of no_pair_check, in one allocation.
class NoPairScratch {
public:
    explicit NoPairScratch(std::int32_t num_groups) {
        const std::size_t count = num_groups > 0 ? static_cast<std::size_t>(num_groups) : 1;
        memory_ = std::malloc(count * (2 * sizeof(double) + 4 * sizeof(std::int32_t)));
        if (memory_ != nullptr) {
            up_max = static_cast<double*>(memory_);
            down_min = up_max + count;
            up_index = reinterpret_cast<std::int32_t*>(down_min + count);
            up_count = up_index + count;
            down_count = up_count + count;
            both_count = down_count + count;
        }
    }
    ~NoPairScratch() { std::free(memory_); }
    NoPairScratch(const NoPairScratch&) = delete;
    NoPairScratch& operator=(const NoPairScratch&) = delete;

    bool allocated() const { return memory_ != nullptr; }

    double* up_max = nullptr;            // largest gradient that may increase (NaN skipped)
    double* down_min = nullptr;          // smallest gradient that may decrease (NaN skipped)
    std::int32_t* up_index = nullptr;    // lowest index holding up_max
    std::int32_t* up_count = nullptr;    // variables that may increase
    std::int32_t* down_count = nullptr;  // that may decrease
    std::int32_t* both_count = nullptr;  // that may do both

    // Whether group g has a variable that may increase and another one that
    // may decrease: a pair the engine could weigh.
    bool can_pair(std::int32_t g) const {
        return up_count[g] > 0 && down_count[g] > 0 &&
               !(up_count[g] == 1 && down_count[g] == 1 && both_count[g] == 1);
    }

private:
    void* memory_ = nullptr;
};

}  // namespace detail

// Looks at the point (alpha, gradient) by the engine's rules: a variable may
// increase when !(alpha >= upper_bound), decrease when !(lower_bound >= alpha),
// and its group is trunc(group_of - 1.0). Only groups that can pair count.
// The variables are taken in ascending order; for each, first its gradient
// (any variable of such a group that may move), then, for one that may
// decrease, the entries the engine's down pass reads for it when the
// difference to its group's up candidate i (the engine's: the lowest index
// of the largest gradient above -BIG among those that may increase) is not
// at most 0: Q(t,t), Q(i,i), Q(i,t), in that order. The first of these that
// is not finite is the finding. The groups are those of grouping. False
// when the per-group scratch cannot be allocated; finding is then left as it
// was.
template <class Kernel>
bool no_pair_check(std::int32_t n_vars, const double* alpha, const double* gradient,
                   const double* lower_bound, const double* upper_bound, const Grouping& grouping,
                   const Kernel& Q, NoPairFinding& finding) {
    const double* const group_of = grouping.tags();
    const std::int32_t num_groups = grouping.groups_in_use();
    detail::NoPairScratch groups(num_groups);
    if (!groups.allocated()) {
        return false;
    }
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    for (std::int32_t g = 0; g < num_groups; ++g) {
        groups.up_max[g] = -kInfinity;
        groups.down_min[g] = kInfinity;
        groups.up_index[g] = -1;
        groups.up_count[g] = 0;
        groups.down_count[g] = 0;
        groups.both_count[g] = 0;
    }
    for (std::int32_t t = 0; t < n_vars; ++t) {
        const bool may_increase = !(alpha[t] >= upper_bound[t]);
        const bool may_decrease = !(lower_bound[t] >= alpha[t]);
        if (!may_increase && !may_decrease) {
            continue;
        }
        const std::int32_t g = truncate_to_int32(group_of[t] - 1.0);
        if (may_increase) {
            ++groups.up_count[g];
            if (gradient[t] > groups.up_max[g]) {
                groups.up_max[g] = gradient[t];
                groups.up_index[g] = t;
            }
        }
        if (may_decrease) {
            ++groups.down_count[g];
            groups.down_min[g] =
                gradient[t] < groups.down_min[g] ? gradient[t] : groups.down_min[g];
        }
        if (may_increase && may_decrease) {
            ++groups.both_count[g];
        }
    }

    NoPairFinding found;
    for (std::int32_t t = 0; t < n_vars && found.kind == NoPairFinding::Kind::none; ++t) {
        const bool may_increase = !(alpha[t] >= upper_bound[t]);
        const bool may_decrease = !(lower_bound[t] >= alpha[t]);
        if (!may_increase && !may_decrease) {
            continue;
        }
        const std::int32_t g = truncate_to_int32(group_of[t] - 1.0);
        if (!groups.can_pair(g)) {
            continue;
        }
        if (!std::isfinite(gradient[t])) {
            found.kind = NoPairFinding::Kind::gradient;
            found.row = t;
            found.value = gradient[t];
            break;
        }
        const std::int32_t i = groups.up_index[g];
        if (!may_decrease || i == -1 || !(groups.up_max[g] > -BIG)) {
            continue;
        }
        const double v = gradient[i] - gradient[t];
        if (0.0 >= v) {
            continue;
        }
        const std::int32_t rows[3] = {t, i, i};
        const std::int32_t columns[3] = {t, i, t};
        for (std::size_t e = 0; e < 3; ++e) {
            const double entry = Q(rows[e], columns[e]);
            if (!std::isfinite(entry)) {
                found.kind = NoPairFinding::Kind::kernel_entry;
                found.row = rows[e];
                found.column = columns[e];
                found.up = i;
                found.down = t;
                found.value = entry;
                break;
            }
        }
    }
    if (found.kind == NoPairFinding::Kind::none) {
        found.stationary = true;
        for (std::int32_t g = 0; g < num_groups; ++g) {
            if (groups.can_pair(g) && groups.up_max[g] > groups.down_min[g]) {
                found.stationary = false;
            }
        }
    }
    finding = found;
    return true;
}

}  // namespace smo
