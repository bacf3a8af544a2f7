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
//   - columns Q(., i), which the gradient update reads whole: kept from
//     their first use, or, when the cache is made so, from their second use
//     on, the first writing the column to a scratch column that the next
//     update overwrites, so that columns used once (most of them early in a
//     run) neither evict kept ones nor touch fresh memory.
// Since each is filled whole, a lookup needs no flag saying what is known.
// Q is not symmetric in general (Q(i, t) and Q(t, i) read different tensor
// elements), so rows and columns are kept apart. Fragments and columns are
// evicted by least recent use within the byte budget; what the budget cannot
// hold is evaluated by the wrapped accessor as before. The gradient update
// from two kept columns does the engine's arithmetic on every k,
// gradient[k] - ((Q(k, i) - Q(k, j)) * d), with the same operands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "base/grouping.hpp"
#include "base/simd_variant.hpp"
#include "cache/cache_budget.hpp"
#include "cache/cache_use_order.hpp"
#include "sweeps/sweep_kernels.hpp"
#include "sweeps/sweep_variants.hpp"

namespace smo {

// When a column is kept: from its first use (each entry is then evaluated
// once while the budget holds it), or from its second (one evaluation more
// per kept column, but none stored that is used once).
enum class ColumnAdmission { first_use, second_use };

// The storage of one run's cached entries, from the C allocator, freed by the
// destructor. Besides the budget, the cache keeps 16 bytes per variable to
// find its entries (the slots of the variable's row fragment and column, and
// where its row fragment starts) and, with columns kept from their second
// use, two scratch columns (16 bytes per variable); the groups, ranks and members it reads are the
// run's grouping (grouping.hpp), which must outlive the cache.
class KernelCache {
public:
    // A cache for a run over the variables of grouping, holding what
    // budget_bytes allows. active() tells whether it holds anything; when
    // not (no budget, a grouping that is not ranked, or an allocation
    // failed) the run goes uncached. With reserve_bytes, the cache leaves
    // that much of the budget to the caller when what is left still holds
    // every kind of entry that the whole budget would (the diagonal,
    // fragments, columns); reserved() tells whether it did.
    KernelCache(const Grouping& grouping, double budget_bytes, double reserve_bytes = 0.0,
                ColumnAdmission admission = ColumnAdmission::first_use)
        : grouping_(&grouping),
          n_(grouping.n_vars()),
          second_use_(admission == ColumnAdmission::second_use) {
        if (!grouping.ranked()) {
            return;
        }
        const std::int32_t groups = grouping.num_groups();
        const std::int32_t length = grouping.largest_group();
        CacheSizes sizes = cache_sizes_for_budget(n_, groups, length, budget_bytes);
        if (reserve_bytes > 0.0) {
            const CacheSizes rest =
                cache_sizes_for_budget(n_, groups, length, budget_bytes - reserve_bytes);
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
    KernelCache(const Grouping& grouping, const CacheSizes& sizes)
        : grouping_(&grouping), n_(grouping.n_vars()) {
        if (grouping.ranked()) {
            allocate(sizes);
        }
    }

    ~KernelCache() { release(); }
    KernelCache(const KernelCache&) = delete;
    KernelCache& operator=(const KernelCache&) = delete;

    bool active() const { return active_; }

    // Whether the cache left the constructor's reserve_bytes to the caller.
    bool reserved() const { return active_ && reserved_; }

    // What the cache holds (all zero when it is not active).
    const CacheSizes& sizes() const { return sizes_; }

    // The grouping whose ranks index the row fragments.
    const Grouping& grouping() const { return *grouping_; }

    // The vector width of the gradient update from two kept columns (until
    // it is set, the plain loop, with the same bits).
    void use_simd(SimdVariant variant) { sweeps_ = detail::sweep_kernels_for(variant); }

private:
    template <class Inner>
    friend class CachedKernel;

    void allocate(const CacheSizes& wanted) {
        sizes_ = wanted;
        if (sizes_.columns < 2) {
            sizes_.columns = 0;
        }
        const std::size_t n = static_cast<std::size_t>(n_);
        const std::size_t fragments = static_cast<std::size_t>(sizes_.row_fragments);
        const std::size_t columns = static_cast<std::size_t>(sizes_.columns);
        const std::size_t length = static_cast<std::size_t>(grouping_->largest_group());
        if (!sizes_.diagonal && fragments == 0 && columns == 0) {
            sizes_ = CacheSizes{};
            return;
        }
        bool ok = true;
        if (sizes_.diagonal) {
            diagonal_ = allocate_array<double>(n);
            ok = ok && diagonal_ != nullptr;
        }
        row_slot_ = allocate_array<std::int32_t>(n);
        column_slot_ = allocate_array<std::int32_t>(n);
        ok = ok && row_slot_ != nullptr && column_slot_ != nullptr;
        if (fragments > 0) {
            row_ = allocate_array<const double*>(n);
            row_values_ = allocate_array<double>(fragments * length);
            row_owner_ = allocate_array<std::int32_t>(fragments);
            row_links_ = allocate_array<std::int32_t>(2 * fragments);
            ok = ok && row_ && row_values_ && row_owner_ && row_links_;
        }
        if (columns > 0) {
            column_values_ = allocate_array<double>(columns * n);
            column_owner_ = allocate_array<std::int32_t>(columns);
            column_links_ = allocate_array<std::int32_t>(2 * columns);
            scratch_values_ = second_use_ ? allocate_array<double>(2 * n) : nullptr;
            ok = ok && column_values_ && column_owner_ && column_links_ &&
                 (scratch_values_ || !second_use_);
        }
        if (!ok) {
            release();
            return;
        }
        for (std::size_t t = 0; t < n; ++t) {
            row_slot_[t] = -1;
            column_slot_[t] = kNeverUsed;
        }
        for (std::size_t t = 0; fragments > 0 && t < n; ++t) row_[t] = nullptr;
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
        for (void* p : {static_cast<void*>(diagonal_), static_cast<void*>(row_slot_),
                        static_cast<void*>(column_slot_), static_cast<void*>(row_),
                        static_cast<void*>(row_values_), static_cast<void*>(row_owner_),
                        static_cast<void*>(row_links_), static_cast<void*>(column_values_),
                        static_cast<void*>(column_owner_), static_cast<void*>(column_links_),
                        static_cast<void*>(scratch_values_)}) {
            std::free(p);
        }
        row_slot_ = column_slot_ = row_owner_ = row_links_ = column_owner_ = column_links_ =
            nullptr;
        diagonal_ = row_values_ = column_values_ = scratch_values_ = nullptr;
        row_ = nullptr;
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
        return row_values_ + static_cast<std::size_t>(slot) *
                                 static_cast<std::size_t>(grouping_->largest_group());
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
            row_[row_owner_[slot]] = nullptr;
            row_owner_[slot] = -1;
        }
        row_order_.use(slot);
        return slot;
    }

    void own_fragment(std::int32_t slot, std::int32_t i) {
        row_owner_[slot] = i;
        row_slot_[i] = slot;
        row_[i] = fragment_values(slot);
    }

    // The column slot of j, taking the least recently used slot when j has
    // none (its values are then to be written); the caller has just used
    // any slot that must stay. When columns are kept from their second use,
    // on j's first use one of the two scratch columns in turn, to be written
    // and read by this update only; a column evicted counts as used before.
    double* column_for(std::int32_t j, bool& known) {
        std::int32_t slot = column_slot_[j];
        known = slot >= 0;
        if (slot == kNeverUsed && second_use_) {
            column_slot_[j] = kUsedBefore;
            scratch_turn_ = !scratch_turn_;
            return scratch_values_ + (scratch_turn_ ? static_cast<std::size_t>(n_) : 0);
        }
        if (!known) {
            slot = column_order_.least_recent();
            if (column_owner_[slot] >= 0) {
                column_slot_[column_owner_[slot]] = kUsedBefore;
            }
            column_owner_[slot] = j;
            column_slot_[j] = slot;
        }
        column_order_.use(slot);
        return column_values_ + static_cast<std::size_t>(slot) * static_cast<std::size_t>(n_);
    }

    // column_slot_ of a variable without a column: never used, or used before.
    static constexpr std::int32_t kNeverUsed = -1;
    static constexpr std::int32_t kUsedBefore = -2;

    const Grouping* grouping_;
    std::int32_t n_ = 0;
    bool second_use_ = false;
    bool active_ = false;
    bool reserved_ = false;
    const detail::SweepKernels* sweeps_ = nullptr;  // null: the plain loop
    bool diagonal_filled_ = false;
    CacheSizes sizes_;
    double* diagonal_ = nullptr;
    std::int32_t* row_slot_ = nullptr;     // per variable: its fragment, or -1
    const double** row_ = nullptr;         // per variable: its fragment's entries, or null
    std::int32_t* column_slot_ = nullptr;  // per variable: its column, or one of the two below
    double* row_values_ = nullptr;
    std::int32_t* row_owner_ = nullptr;
    std::int32_t* row_links_ = nullptr;
    double* column_values_ = nullptr;
    std::int32_t* column_owner_ = nullptr;
    std::int32_t* column_links_ = nullptr;
    double* scratch_values_ = nullptr;  // two columns, for columns on their first use
    bool scratch_turn_ = false;
    detail::UseOrder row_order_;
    detail::UseOrder column_order_;
};

}  // namespace smo
