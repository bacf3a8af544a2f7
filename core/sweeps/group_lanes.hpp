// The variables in group-major order, for the vectorised sweeps: slot
// k * padded_groups + g holds the k-th variable of group g in ascending
// index (its rank in the run's grouping, grouping.hpp). A vector lane is then one group, and the
// ranks of a group are visited in ascending index, so a per-lane running best with strict
// comparisons keeps the lowest index on ties, as the plain passes do.
//
// Two tables of slots: in up_slots a slot holds t while variable t may
// increase (!(alpha[t] >= upper_bound[t])) and ~t (negative) while it may
// not; in down_slots, t while it may decrease (!(lower_bound[t] >=
// alpha[t])) and ~t otherwise. A slot past a group's last variable holds
// kNoVariable in both. Since a step changes alpha at two variables only, the
// engine refreshes those two after each step, and the sweeps read the
// gradient alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <limits>

#include "base/grouping.hpp"

namespace smo::detail {

// Lanes of the widest variant; every vector block of groups is full.
inline constexpr std::int32_t kMaxLanes = 8;

// A slot past its group's last variable (never a variable nor its ~t).
inline constexpr std::int32_t kNoVariable = std::numeric_limits<std::int32_t>::min();

class GroupLanes {
public:
    GroupLanes() = default;
    ~GroupLanes() { release(); }
    GroupLanes(const GroupLanes&) = delete;
    GroupLanes& operator=(const GroupLanes&) = delete;

    // Lays out the variables of a ranked grouping (grouping.hpp). False,
    // with nothing kept, when the grouping is not ranked, when the groups
    // are too uneven for the layout to pay (more than twice n_vars slots) or
    // when the memory cannot be had: the plain passes then serve.
    bool build(const Grouping& grouping) {
        release();
        if (!grouping.ranked()) {
            return false;
        }
        const std::int32_t n_vars = grouping.n_vars();
        const std::int32_t ranks = grouping.largest_group();
        const std::int64_t padded =
            (std::int64_t{grouping.groups_in_use()} + kMaxLanes - 1) / kMaxLanes * kMaxLanes;
        const std::int64_t slots = padded * ranks;
        if (slots > 2 * std::int64_t{n_vars} + padded) {
            return false;
        }
        const auto bytes = [](std::int64_t count, std::size_t each) {
            return static_cast<std::size_t>(count) * each;
        };
        up_slots_ = static_cast<std::int32_t*>(std::malloc(bytes(slots, 4)));
        down_slots_ = static_cast<std::int32_t*>(std::malloc(bytes(slots, 4)));
        slot_of_ = static_cast<std::int32_t*>(std::malloc(bytes(n_vars, 4)));
        best_up_gradient_ = static_cast<double*>(std::malloc(bytes(padded, 8)));
        best_up_index_ = static_cast<std::int32_t*>(std::malloc(bytes(padded, 4)));
        gathered_ = static_cast<double*>(std::malloc(bytes(std::int64_t{ranks} * kMaxLanes, 8)));
        if (up_slots_ == nullptr || down_slots_ == nullptr || slot_of_ == nullptr ||
            best_up_gradient_ == nullptr || best_up_index_ == nullptr || gathered_ == nullptr) {
            release();
            return false;
        }
        for (std::int64_t s = 0; s < slots; ++s) {
            up_slots_[s] = kNoVariable;
            down_slots_[s] = kNoVariable;
        }
        const std::int32_t* const group = grouping.group();
        const std::int32_t* const rank = grouping.rank();
        for (std::int32_t t = 0; t < n_vars; ++t) {
            slot_of_[t] = static_cast<std::int32_t>(std::int64_t{rank[t]} * padded + group[t]);
            up_slots_[slot_of_[t]] = ~t;
            down_slots_[slot_of_[t]] = ~t;
        }
        ranks_ = ranks;
        padded_groups_ = static_cast<std::int32_t>(padded);
        n_vars_ = n_vars;
        return true;
    }

    // Whether variable t may increase and whether it may decrease, from
    // alpha and its bounds now.
    void refresh(std::int32_t t, const double* alpha, const double* lower_bound,
                 const double* upper_bound) {
        up_slots_[slot_of_[t]] = !(alpha[t] >= upper_bound[t]) ? t : ~t;
        down_slots_[slot_of_[t]] = !(lower_bound[t] >= alpha[t]) ? t : ~t;
    }

    void refresh_all(std::int32_t n_vars, const double* alpha, const double* lower_bound,
                     const double* upper_bound) {
        for (std::int32_t t = 0; t < n_vars; ++t) refresh(t, alpha, lower_bound, upper_bound);
    }

    bool built() const { return up_slots_ != nullptr; }
    std::int32_t n_vars() const { return n_vars_; }
    std::int32_t ranks() const { return ranks_; }
    std::int32_t padded_groups() const { return padded_groups_; }
    const std::int32_t* up_slots() const { return up_slots_; }
    const std::int32_t* down_slots() const { return down_slots_; }
    // The up pass's results, one per padded group: a group without an up
    // candidate ends at -infinity and -1.
    double* best_up_gradient() const { return best_up_gradient_; }
    std::int32_t* best_up_index() const { return best_up_index_; }
    // Room for the gradients of one block of groups, rank by rank.
    double* gathered() const { return gathered_; }

private:
    void release() {
        std::free(up_slots_);
        std::free(down_slots_);
        std::free(slot_of_);
        std::free(best_up_gradient_);
        std::free(best_up_index_);
        std::free(gathered_);
        up_slots_ = nullptr;
        down_slots_ = nullptr;
        slot_of_ = nullptr;
        best_up_gradient_ = nullptr;
        best_up_index_ = nullptr;
        gathered_ = nullptr;
        ranks_ = 0;
        padded_groups_ = 0;
        n_vars_ = 0;
    }

    std::int32_t* up_slots_ = nullptr;
    std::int32_t* down_slots_ = nullptr;
    std::int32_t* slot_of_ = nullptr;
    double* best_up_gradient_ = nullptr;
    std::int32_t* best_up_index_ = nullptr;
    double* gathered_ = nullptr;
    std::int32_t ranks_ = 0;
    std::int32_t padded_groups_ = 0;
    std::int32_t n_vars_ = 0;
};

}  // namespace smo::detail
