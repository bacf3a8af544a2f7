// The max_top of a point: the largest violation of the optimality conditions
// over the groups that have a pair, by the engine's own rule, as the next
// iteration from that point would measure it (-BIG when no group has a pair).
// A run's max_top is measured before its last step; this measures the point
// the run returns.
#pragma once

#include <cstdint>

#include "base/grouping.hpp"
#include "base/masked_scan.hpp"
#include "engine/group_scratch.hpp"
#include "engine/selection_passes.hpp"

namespace smo {

// The variables and their groups are those of grouping. False when the
// per-group scratch cannot be allocated; max_top is then left as it was.
template <class Kernel>
bool max_top_at(std::int32_t n_vars, const double* alpha, const double* gradient,
                const double* lower_bound, const double* upper_bound, const Grouping& grouping,
                const Kernel& Q, double& max_top) {
    const std::int32_t num_groups = grouping.groups_in_use();
    detail::GroupScratch scratch(num_groups);
    if (!scratch.allocated()) {
        return false;
    }
    scratch.reset(num_groups);
    detail::plain_selection({n_vars, alpha, gradient, lower_bound, upper_bound, grouping.tags()}, Q,
                            scratch);
    std::int32_t unused_index = -1;
    max_top = masked_argmax(scratch.max_violation, num_groups, scratch.partner_index, unused_index);
    return true;
}

}  // namespace smo
