// The grouping of a run's variables, worked out once per call and shared by
// everything that needs it: the engine (its per-group scratch), the
// group-major lanes of the vectorised sweeps (group_lanes.hpp) and the kernel
// cache (kernel_cache.hpp), whose row fragments hold Q(i, t) at t's rank.
//
// The group of variable t is trunc(group_of[t] - 1.0), which the engine
// requires to lie in 0 .. num_groups-1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/truncation.hpp"

namespace smo {

namespace detail {

// The number of groups the per-group arrays must cover: one past the largest
// group a variable belongs to, at most num_groups. A group past every
// variable's never gets an up candidate or a partner, so leaving it out
// changes no result. Worked out on the doubles, so that a tag outside the
// 32-bit range is never converted.
inline std::int32_t groups_in_use(std::int32_t n_vars, const double* group_of,
                                  std::int32_t num_groups) {
    double largest = -1.0;  // trunc(group_of - 1.0) of the largest group so far
    for (std::int32_t t = 0; t < n_vars; ++t) {
        const double zero_based = group_of[t] - 1.0;
        largest = zero_based > largest ? zero_based : largest;
    }
    if (!(largest < static_cast<double>(num_groups))) {
        return num_groups;
    }
    return largest > -1.0 ? truncate_to_int32(largest) + 1 : 0;
}

}  // namespace detail

// The groups of n_vars variables: how many are in use, always; and, when
// ranked(), each variable's group and its rank among the group's members in
// ascending index, the members of every group in ascending order (the groups
// ascending), and the size of the largest group. The tables come from the C
// allocator and are freed by the destructor. They are not ranked when a tag
// gives no group in 0 .. num_groups-1 (the engine's precondition), when there is
// no variable or group, or when the memory cannot be had: what needs them
// (the lanes, the cache) then stays off, and the run gives the same bits
// without.
class Grouping {
public:
    Grouping(std::int32_t n_vars, const double* group_of, std::int32_t num_groups)
        : n_vars_(n_vars > 0 ? n_vars : 0),
          group_of_(group_of),
          num_groups_(num_groups),
          groups_in_use_(detail::groups_in_use(n_vars, group_of, num_groups)) {
        rank_variables();
    }
    ~Grouping() { std::free(tables_); }
    Grouping(const Grouping&) = delete;
    Grouping& operator=(const Grouping&) = delete;

    std::int32_t n_vars() const { return n_vars_; }
    // The tags as given: the group of t is trunc(tags()[t] - 1.0).
    const double* tags() const { return group_of_; }
    // The groups the tags may name.
    std::int32_t num_groups() const { return num_groups_; }
    // One past the largest group a variable belongs to (at most num_groups).
    std::int32_t groups_in_use() const { return groups_in_use_; }

    bool ranked() const { return tables_ != nullptr; }
    // The rest only when ranked(): per variable t, group()[t] and rank()[t];
    // members()[first_member()[t] + k] is the k-th member of t's group, k
    // below group_size()[t].
    const std::int32_t* group() const { return group_; }
    const std::int32_t* rank() const { return rank_; }
    const std::int32_t* members() const { return members_; }
    const std::int32_t* first_member() const { return first_member_; }
    std::int32_t largest_group() const { return largest_group_; }
    // The number of members of t's group.
    const std::int32_t* group_size() const { return group_size_; }

private:
    // Counts per group, then the members by a counting sort: every table in
    // one block, the counts in a second one freed at the end.
    void rank_variables() {
        if (n_vars_ <= 0 || groups_in_use_ <= 0) {
            return;
        }
        for (std::int32_t t = 0; t < n_vars_; ++t) {
            const double zero_based = group_of_[t] - 1.0;
            if (!(zero_based > -1.0 && zero_based < static_cast<double>(num_groups_))) {
                return;
            }
        }
        const std::size_t n = static_cast<std::size_t>(n_vars_);
        auto* tables = static_cast<std::int32_t*>(std::malloc(5 * n * sizeof(std::int32_t)));
        auto* counts = static_cast<std::int32_t*>(
            std::calloc(static_cast<std::size_t>(groups_in_use_), sizeof(std::int32_t)));
        if (tables == nullptr || counts == nullptr) {
            std::free(tables);
            std::free(counts);
            return;
        }
        std::int32_t* const group = tables;
        std::int32_t* const rank = tables + n;
        std::int32_t* const members = tables + 2 * n;
        std::int32_t* const first_member = tables + 3 * n;
        std::int32_t* const group_size = tables + 4 * n;
        std::int32_t largest = 0;
        for (std::int32_t t = 0; t < n_vars_; ++t) {
            const std::int32_t g = truncate_to_int32(group_of_[t] - 1.0);
            group[t] = g;
            rank[t] = counts[g]++;
            largest = counts[g] > largest ? counts[g] : largest;
        }
        // counts[g] becomes where group g's members start.
        std::int32_t start = 0;
        for (std::int32_t g = 0; g < groups_in_use_; ++g) {
            const std::int32_t size = counts[g];
            counts[g] = start;
            start += size;
        }
        for (std::int32_t t = 0; t < n_vars_; ++t) {
            first_member[t] = counts[group[t]];
            members[first_member[t] + rank[t]] = t;
        }
        // The size of t's group, from its last member down.
        for (std::int32_t k = n_vars_ - 1; k >= 0; --k) {
            const std::int32_t t = members[k];
            const bool last = k == n_vars_ - 1 || group[members[k + 1]] != group[t];
            group_size[t] = last ? rank[t] + 1 : group_size[members[k + 1]];
        }
        std::free(counts);
        tables_ = tables;
        group_ = group;
        rank_ = rank;
        members_ = members;
        first_member_ = first_member;
        group_size_ = group_size;
        largest_group_ = largest;
    }

    std::int32_t n_vars_;
    const double* group_of_;
    std::int32_t num_groups_;
    std::int32_t groups_in_use_;
    std::int32_t* tables_ = nullptr;
    const std::int32_t* group_ = nullptr;
    const std::int32_t* rank_ = nullptr;
    const std::int32_t* members_ = nullptr;
    const std::int32_t* first_member_ = nullptr;
    const std::int32_t* group_size_ = nullptr;
    std::int32_t largest_group_ = 0;
};

}  // namespace smo
