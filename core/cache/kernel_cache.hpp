// An opt-in cache of kernel entries for one run of the engine.
//
// Every entry Q(a, b) is a pure function of a, b and the inputs, so an entry
// kept from an earlier evaluation has exactly the bits of a fresh one. The
// cache keeps what the engine asks for again and again in the late phase of a
// run, where the same few variables are chosen over and over:
//   - the diagonal Q(t, t), which every down-pass variable needs, evaluated
//     whole on first use;
//   - row fragments: for an up candidate i, the entries Q(i, t) of all the
//     variables t of i's own group (the only ones the down pass pairs it
//     with), at t's rank within the group, evaluated together when i first
//     needs them;
//   - columns Q(., i), which the gradient update reads whole.
// Since each is filled whole, a lookup needs no flag saying what is known.
// Q is not symmetric in general (Q(i, t) and Q(t, i) read different tensor
// elements), so rows and columns are kept apart. Fragments and columns are
// evicted by least recent use within the byte budget; what the budget cannot
// hold is evaluated by the wrapped accessor as before. The gradient update
// from two kept columns does the engine's arithmetic on every k,
// gradient[k] - ((Q(k, i) - Q(k, j)) * d), with the same operands.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/simd_variant.hpp"
#include "base/truncation.hpp"
#include "cache/cache_budget.hpp"
#include "cache/cache_use_order.hpp"
#include "sweeps/sweep_kernels.hpp"
#include "sweeps/sweep_variants.hpp"

namespace smo {

// The storage of one run's cached entries, from the C allocator, freed by the
// destructor. Besides the budget, the cache keeps 24 bytes per variable to
// find its entries (each variable's group, its rank in the group, where the
// group's members are listed, the list itself, and the slots of the
// variable's row fragment and column).
class KernelCache {
public:
    // A cache for a run over n_vars variables whose groups are
    // trunc(group_of[t] - 1.0), 0 .. num_groups - 1, holding what
    // budget_bytes allows. active() tells whether it holds anything; when
    // not (no budget, or an allocation failed) the run goes uncached.
    // With reserve_bytes, the cache leaves that much of the budget to the
    // caller when what is left still holds every kind of entry that the
    // whole budget would (the diagonal, fragments, columns); reserved()
    // tells whether it did.
    KernelCache(std::int32_t n_vars, const double* group_of, std::int32_t num_groups,
                double budget_bytes, double reserve_bytes = 0.0)
        : n_(n_vars) {
        // Shorter fragments only leave more room, so what groups of one
        // variable would not fill holds nothing for any grouping: then the
        // variables are not ranked at all.
        const CacheSizes most = cache_sizes_for_budget(n_vars, num_groups, 1, budget_bytes);
        if (n_vars <= 0 || num_groups <= 0 || (!most.diagonal && most.columns == 0) ||
            !rank_variables(group_of, num_groups)) {
            release();
            return;
        }
        CacheSizes sizes =
            cache_sizes_for_budget(n_vars, num_groups, fragment_length_, budget_bytes);
        if (reserve_bytes > 0.0) {
            const CacheSizes rest = cache_sizes_for_budget(n_vars, num_groups, fragment_length_,
                                                           budget_bytes - reserve_bytes);
            if (rest.diagonal == sizes.diagonal &&
                (rest.row_fragments > 0) == (sizes.row_fragments > 0) &&
                (rest.columns > 0) == (sizes.columns > 0)) {
                sizes = rest;
                reserved_ = true;
            }
        }
        allocate(sizes);
    }

    // A cache of the given sizes (for tests that need a particular mix).
    KernelCache(std::int32_t n_vars, const double* group_of, std::int32_t num_groups,
                const CacheSizes& sizes)
        : n_(n_vars) {
        if (n_vars <= 0 || num_groups <= 0 || !rank_variables(group_of, num_groups)) {
            release();
            return;
        }
        allocate(sizes);
    }

    ~KernelCache() { release(); }
    KernelCache(const KernelCache&) = delete;
    KernelCache& operator=(const KernelCache&) = delete;

    bool active() const { return active_; }

    // Whether the cache left the constructor's reserve_bytes to the caller.
    bool reserved() const { return active_ && reserved_; }

    // What the cache holds (all zero when it is not active).
    const CacheSizes& sizes() const { return sizes_; }

    // The vector width of the gradient update from two kept columns (at
    // first the one COUPLED_SMO_SIMD picks).
    void use_simd(SimdVariant variant) { sweeps_ = detail::sweep_kernels_for(variant); }

private:
    template <class Inner>
    friend class CachedKernel;

    // Group and rank of every variable, the members of every group in
    // ascending order (members_, from first_member_[t] on for t's group),
    // and the fragment length (the size of the largest group). The
    // variables are sorted by group, so that nothing is allocated per group
    // (the groups may far outnumber the variables).
    bool rank_variables(const double* group_of, std::int32_t num_groups) {
        group_ = allocate_array<std::int32_t>(n_);
        rank_ = allocate_array<std::int32_t>(n_);
        first_member_ = allocate_array<std::int32_t>(n_);
        members_ = allocate_array<std::int32_t>(n_);
        std::uint64_t* by_group = allocate_array<std::uint64_t>(n_);
        bool ok = group_ && rank_ && first_member_ && members_ && by_group;
        for (std::int32_t t = 0; ok && t < n_; ++t) {
            const double zero_based = group_of[t] - 1.0;
            // The engine's precondition; outside it the cache stays off.
            if (!(zero_based > -1.0 && zero_based < static_cast<double>(num_groups))) {
                ok = false;
                break;
            }
            group_[t] = truncate_to_int32(zero_based);
            by_group[t] =
                (static_cast<std::uint64_t>(group_[t]) << 32) | static_cast<std::uint32_t>(t);
        }
        if (ok) {
            std::sort(by_group, by_group + n_);
            std::int32_t first = 0;
            for (std::int32_t k = 0; k < n_; ++k) {
                const std::int32_t t = static_cast<std::int32_t>(by_group[k] & 0xffffffffu);
                if (k > 0 && (by_group[k] >> 32) != (by_group[k - 1] >> 32)) {
                    first = k;
                }
                members_[k] = t;
                first_member_[t] = first;
                rank_[t] = k - first;
                if (k - first + 1 > fragment_length_) {
                    fragment_length_ = k - first + 1;
                }
            }
        }
        std::free(by_group);
        return ok;
    }

    void allocate(const CacheSizes& wanted) {
        sizes_ = wanted;
        if (sizes_.columns < 2) {
            sizes_.columns = 0;
        }
        const std::size_t n = static_cast<std::size_t>(n_);
        const std::size_t fragments = static_cast<std::size_t>(sizes_.row_fragments);
        const std::size_t columns = static_cast<std::size_t>(sizes_.columns);
        const std::size_t length = static_cast<std::size_t>(fragment_length_);
        bool ok = true;
        if (sizes_.diagonal) {
            diagonal_ = allocate_array<double>(n);
            ok = ok && diagonal_ != nullptr;
        }
        row_slot_ = allocate_array<std::int32_t>(n);
        column_slot_ = allocate_array<std::int32_t>(n);
        ok = ok && row_slot_ != nullptr && column_slot_ != nullptr;
        if (fragments > 0) {
            row_values_ = allocate_array<double>(fragments * length);
            row_owner_ = allocate_array<std::int32_t>(fragments);
            row_links_ = allocate_array<std::int32_t>(2 * fragments);
            ok = ok && row_values_ && row_owner_ && row_links_;
        }
        if (columns > 0) {
            column_values_ = allocate_array<double>(columns * n);
            column_owner_ = allocate_array<std::int32_t>(columns);
            column_links_ = allocate_array<std::int32_t>(2 * columns);
            ok = ok && column_values_ && column_owner_ && column_links_;
        }
        if (!ok || (!sizes_.diagonal && fragments == 0 && columns == 0)) {
            release();
            return;
        }
        for (std::size_t t = 0; t < n; ++t) {
            row_slot_[t] = -1;
            column_slot_[t] = -1;
        }
        for (std::size_t s = 0; s < fragments; ++s) row_owner_[s] = -1;
        for (std::size_t s = 0; s < columns; ++s) column_owner_[s] = -1;
        if (fragments > 0) {
            row_order_.attach(row_links_, row_links_ + fragments, sizes_.row_fragments);
        }
        if (columns > 0) {
            column_order_.attach(column_links_, column_links_ + columns, sizes_.columns);
        }
        active_ = true;
    }

    void release() {
        for (void* p : {static_cast<void*>(group_), static_cast<void*>(rank_),
                        static_cast<void*>(first_member_), static_cast<void*>(members_),
                        static_cast<void*>(diagonal_), static_cast<void*>(row_slot_),
                        static_cast<void*>(column_slot_), static_cast<void*>(row_values_),
                        static_cast<void*>(row_owner_), static_cast<void*>(row_links_),
                        static_cast<void*>(column_values_), static_cast<void*>(column_owner_),
                        static_cast<void*>(column_links_)}) {
            std::free(p);
        }
        group_ = rank_ = first_member_ = members_ = row_slot_ = column_slot_ = row_owner_ =
            row_links_ = column_owner_ = column_links_ = nullptr;
        diagonal_ = row_values_ = column_values_ = nullptr;
        sizes_ = CacheSizes{};
        active_ = false;
    }

    // count elements of T from the C allocator, or null when that fails or
    // the size overflows.
    template <class T>
    static T* allocate_array(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / 2 / sizeof(T)) {
            return nullptr;
        }
        return static_cast<T*>(std::malloc((count == 0 ? 1 : count) * sizeof(T)));
    }

    double* fragment_values(std::int32_t slot) const {
        return row_values_ +
               static_cast<std::size_t>(slot) * static_cast<std::size_t>(fragment_length_);
    }

    // The least recently used fragment slot, taken from its owner, for i
    // (which must have none); the caller fills it and then calls
    // own_fragment. -1 when no fragments are kept.
    std::int32_t free_fragment() {
        if (sizes_.row_fragments == 0) {
            return -1;
        }
        const std::int32_t slot = row_order_.least_recent();
        if (row_owner_[slot] >= 0) {
            row_slot_[row_owner_[slot]] = -1;
            row_owner_[slot] = -1;
        }
        row_order_.use(slot);
        return slot;
    }

    void own_fragment(std::int32_t slot, std::int32_t i) {
        row_owner_[slot] = i;
        row_slot_[i] = slot;
    }

    // The column slot of j, taking the least recently used slot when j has
    // none (its values are then to be written); the caller has just used
    // any slot that must stay.
    double* column_for(std::int32_t j, bool& known) {
        std::int32_t slot = column_slot_[j];
        known = slot >= 0;
        if (!known) {
            slot = column_order_.least_recent();
            if (column_owner_[slot] >= 0) {
                column_slot_[column_owner_[slot]] = -1;
            }
            column_owner_[slot] = j;
            column_slot_[j] = slot;
        }
        column_order_.use(slot);
        return column_values_ + static_cast<std::size_t>(slot) * static_cast<std::size_t>(n_);
    }

    std::int32_t n_ = 0;
    std::int32_t fragment_length_ = 0;
    bool active_ = false;
    bool reserved_ = false;
    const detail::SweepKernels* sweeps_ =
        detail::sweep_kernels_for(simd_choice_from_environment().variant);
    bool diagonal_filled_ = false;
    CacheSizes sizes_;
    std::int32_t* group_ = nullptr;
    std::int32_t* rank_ = nullptr;
    std::int32_t* first_member_ = nullptr;  // per variable: where its group's members start
    std::int32_t* members_ = nullptr;       // the variables by group, ascending within each
    double* diagonal_ = nullptr;
    std::int32_t* row_slot_ = nullptr;     // per variable: its fragment, or -1
    std::int32_t* column_slot_ = nullptr;  // per variable: its column, or -1
    double* row_values_ = nullptr;
    std::int32_t* row_owner_ = nullptr;
    std::int32_t* row_links_ = nullptr;
    double* column_values_ = nullptr;
    std::int32_t* column_owner_ = nullptr;
    std::int32_t* column_links_ = nullptr;
    detail::UseOrder row_order_;
    detail::UseOrder column_order_;
};

}  // namespace smo
