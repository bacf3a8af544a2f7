// The variables in group-major order, for the vectorised sweeps: slot
// k * padded_groups + g holds the k-th variable of group g in ascending
// index. A vector lane is then one group, and the ranks of a group are
// visited in ascending index, so a per-lane running best with strict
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

#include "base/truncation.hpp"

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

    // Lays out n_vars variables whose groups (trunc(group_of - 1.0)) lie in
    // 0 .. num_groups-1. False, with nothing kept, when the groups are too
    // uneven for the layout to pay (more than twice n_vars slots) or the
    // memory cannot be had: the plain passes then serve.
    bool build(std::int32_t n_vars, const double* group_of, std::int32_t num_groups) {
        release();
        if (n_vars <= 0 || num_groups <= 0) {
            return false;
        }
        auto* counts =
            static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(num_groups), 4));
        if (counts == nullptr) {
            return false;
        }
        std::int32_t ranks = 0;
        for (std::int32_t t = 0; t < n_vars; ++t) {
            const std::int32_t c = ++counts[truncate_to_int32(group_of[t] - 1.0)];
            ranks = c > ranks ? c : ranks;
        }
        const std::int64_t padded =
            (std::int64_t{num_groups} + kMaxLanes - 1) / kMaxLanes * kMaxLanes;
        const std::int64_t slots = padded * ranks;
        if (slots > 2 * std::int64_t{n_vars} + padded) {
            std::free(counts);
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
            std::free(counts);
            release();
            return false;
        }
        for (std::int64_t s = 0; s < slots; ++s) {
            up_slots_[s] = kNoVariable;
            down_slots_[s] = kNoVariable;
        }
        for (std::int32_t g = 0; g < num_groups; ++g) counts[g] = 0;
        for (std::int32_t t = 0; t < n_vars; ++t) {
            const std::int32_t g = truncate_to_int32(group_of[t] - 1.0);
            slot_of_[t] = static_cast<std::int32_t>(std::int64_t{counts[g]++} * padded + g);
            up_slots_[slot_of_[t]] = ~t;
            down_slots_[slot_of_[t]] = ~t;
        }
        std::free(counts);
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

    // Whether n_vars variables are those laid out here, each at the rank
    // rank[t] of group group[t].
    bool ranks_as(std::int32_t n_vars, const std::int32_t* group, const std::int32_t* rank) const {
        if (n_vars != n_vars_ || !built()) {
            return false;
        }
        for (std::int32_t t = 0; t < n_vars; ++t) {
            if (slot_of_[t] != std::int64_t{rank[t]} * padded_groups_ + group[t]) {
                return false;
            }
        }
        return true;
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
