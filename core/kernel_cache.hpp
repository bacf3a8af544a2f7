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
#include <cstring>
#include <type_traits>
#include <utility>

#include "grouped_smo.hpp"
#include "kernel_layout.hpp"

namespace smo {

namespace detail {

// Whether an accessor offers
//   Q.update_gradient_keeping_columns(n_vars, i, j, d, gradient, column_i, column_j):
//       the gradient update, also storing column_i[k] = Q(k, i), column_j[k] = Q(k, j);
//   Q.column_entries(n_vars, i, column): column[k] = Q(k, i).
template <class Kernel, class = void>
struct keeps_columns : std::false_type {};

template <class Kernel>
struct keeps_columns<
    Kernel, std::void_t<decltype(std::declval<const Kernel&>().update_gradient_keeping_columns(
                            std::int32_t{}, std::int32_t{}, std::int32_t{}, double{},
                            static_cast<double*>(nullptr), static_cast<double*>(nullptr),
                            static_cast<double*>(nullptr))),
                        decltype(std::declval<const Kernel&>().column_entries(
                            std::int32_t{}, std::int32_t{}, static_cast<double*>(nullptr)))>>
    : std::true_type {};

// Whether an accessor offers
//   Q.pair_entries(count, a, b, q): q[e] = Q(a[e], b[e]) for e < count.
template <class Kernel, class = void>
struct has_pair_entries : std::false_type {};

template <class Kernel>
struct has_pair_entries<
    Kernel, std::void_t<decltype(std::declval<const Kernel&>().pair_entries(
                std::int32_t{}, static_cast<const std::int32_t*>(nullptr),
                static_cast<const std::int32_t*>(nullptr), static_cast<double*>(nullptr)))>>
    : std::true_type {};

// A fixed set of slots in order of use: a doubly linked list with the most
// recently used slot at the head, so that both a use and an eviction cost a
// few stores, whatever the number of slots.
class UseOrder {
public:
    void attach(std::int32_t* previous, std::int32_t* following, std::int32_t count) {
        previous_ = previous;
        next_ = following;
        for (std::int32_t s = 0; s < count; ++s) {
            previous_[s] = s - 1;
            next_[s] = s + 1 < count ? s + 1 : -1;
        }
        head_ = count > 0 ? 0 : -1;
        tail_ = count > 0 ? count - 1 : -1;
    }

    void use(std::int32_t slot) {
        if (slot == head_) {
            return;
        }
        const std::int32_t before = previous_[slot];
        const std::int32_t after = next_[slot];
        next_[before] = after;  // slot is not the head, so it has a predecessor
        if (after >= 0) {
            previous_[after] = before;
        } else {
            tail_ = before;
        }
        previous_[slot] = -1;
        next_[slot] = head_;
        previous_[head_] = slot;
        head_ = slot;
    }

    std::int32_t least_recent() const { return tail_; }

private:
    std::int32_t* previous_ = nullptr;
    std::int32_t* next_ = nullptr;
    std::int32_t head_ = -1;
    std::int32_t tail_ = -1;
};

}  // namespace detail

// How much of each kind a cache holds.
struct CacheSizes {
    bool diagonal = false;
    std::int32_t row_fragments = 0;  // each as long as the largest group
    std::int32_t columns = 0;        // each n_vars long; none, or at least two
};

// The storage of one run's cached entries, from the C allocator, freed by the
// destructor. Besides the budget, the cache keeps 24 bytes per variable to
// find its entries (each variable's group, its rank in the group, where the
// group's members are listed, the list itself, and the slots of the
// variable's row fragment and column).
class KernelCache {
public:
    // The bookkeeping of each fragment and column, besides its 8-byte
    // entries.
    static constexpr double kSlotBytes = 12.0;

    // What a budget of budget_bytes holds, for n_vars variables in
    // num_groups groups of at most fragment_length: the diagonal first. Then
    // row fragments, but only with the diagonal and only when one per group
    // fits: the down pass needs Q(t, t) with Q(i, t), a variable missing
    // either is evaluated whole, and a pass takes the groups in turn, so
    // fewer fragments than groups would each be evicted before their next
    // use. They get a quarter of the rest, or the minimum when a quarter is
    // less; the rest goes to columns (at most n_vars, and none unless two
    // fit, since every update needs two), and what the columns cannot use
    // to further fragments (at most one per variable).
    static CacheSizes sizes_for_budget(std::int32_t n_vars, std::int32_t num_groups,
                                       std::int32_t fragment_length, double budget_bytes) {
        CacheSizes sizes;
        if (n_vars <= 0 || !(budget_bytes > 0.0)) {
            return sizes;
        }
        double left = budget_bytes;
        const double n = n_vars;
        if (n * 8.0 <= left) {
            sizes.diagonal = true;
            left -= n * 8.0;
        }
        const double fragment_bytes = fragment_length * 8.0 + kSlotBytes;
        const double column_bytes = n * 8.0 + kSlotBytes;
        auto fit = [n](double bytes, double each) {
            const double count = bytes / each;
            return static_cast<std::int32_t>(count < n ? count : n);
        };
        const std::int32_t fewest_fragments = num_groups < n_vars ? num_groups : n_vars;
        const bool fragments = sizes.diagonal && fewest_fragments * fragment_bytes <= left;
        if (fragments) {
            sizes.row_fragments = fit(left / 4.0, fragment_bytes);
            if (sizes.row_fragments < fewest_fragments) {
                sizes.row_fragments = fewest_fragments;
            }
        }
        sizes.columns = fit(left - sizes.row_fragments * fragment_bytes, column_bytes);
        if (sizes.columns < 2) {
            sizes.columns = 0;
        }
        if (fragments) {
            sizes.row_fragments = fit(left - sizes.columns * column_bytes, fragment_bytes);
        }
        return sizes;
    }

    // A cache for a run over n_vars variables whose groups are
    // trunc(group_of[t] - 1.0), 0 .. num_groups - 1, holding what
    // budget_bytes allows. active() tells whether it holds anything; when
    // not (no budget, or an allocation failed) the run goes uncached.
    KernelCache(std::int32_t n_vars, const double* group_of, std::int32_t num_groups,
                double budget_bytes)
        : n_(n_vars) {
        // Shorter fragments only leave more room, so what groups of one
        // variable would not fill holds nothing for any grouping: then the
        // variables are not ranked at all.
        const CacheSizes most = sizes_for_budget(n_vars, num_groups, 1, budget_bytes);
        if (n_vars <= 0 || num_groups <= 0 || (!most.diagonal && most.columns == 0) ||
            !rank_variables(group_of, num_groups)) {
            release();
            return;
        }
        allocate(sizes_for_budget(n_vars, num_groups, fragment_length_, budget_bytes));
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

// An accessor that answers from a KernelCache and asks the wrapped accessor
// for everything the cache does not hold, keeping what fits. It offers the
// engine the same operations as the plug-ins' accessors: Q(a, b) and the two
// batched evaluations, with every entry's bits those of inner(a, b).
template <class Inner>
class CachedKernel {
public:
    CachedKernel(const Inner& inner, KernelCache& cache) : inner_(inner), cache_(&cache) {}

    double operator()(std::int32_t a, std::int32_t b) const {
        double value;
        if (!kept(a, b, true, value)) {
            value = inner_(a, b);
        }
        return value;
    }

    // For e < count: q_tt[e] = Q(t[e], t[e]), q_ii[e] = Q(i[e], i[e]),
    // q_it[e] = Q(i[e], t[e]): from the diagonal and i's fragment, which is
    // filled first when i has none. A pair from two groups (which the engine
    // never asks for) is evaluated by the wrapped accessor.
    void curvature_entries(std::int32_t count, const std::int32_t* t, const std::int32_t* i,
                           double* q_tt, double* q_ii, double* q_it) const {
        KernelCache& c = *cache_;
        if (c.diagonal_ == nullptr || c.sizes_.row_fragments == 0) {
            // Without both, nearly every variable would need the wrapped
            // accessor, which evaluates its three entries together.
            uncached_curvature(count, t, i, q_tt, q_ii, q_it);
            return;
        }
        fill_diagonal();
        const std::int32_t* const group = c.group_;
        const std::int32_t* const rank = c.rank_;
        const std::int32_t* const row_slot = c.row_slot_;
        const double* const diagonal = c.diagonal_;
        const double* const fragments = c.row_values_;
        const std::size_t length = static_cast<std::size_t>(c.fragment_length_);
        // When every variable can have a fragment of its own none is ever
        // evicted, and the order of use is not kept.
        const bool ordered = c.sizes_.row_fragments < c.n_;
        // Each entry looks its fragment up afresh: the up candidate changes
        // with every group, at no pattern a branch on it could predict. A
        // fragment filled here may evict one an earlier entry used; a later
        // entry that needs that one again fills it anew.
        for (std::int32_t e = 0; e < count; ++e) {
            const std::int32_t te = t[e];
            const std::int32_t ie = i[e];
            std::int32_t slot = row_slot[ie];
            if (slot < 0) {
                slot = filled_fragment(ie);
            } else if (ordered) {
                c.row_order_.use(slot);
            }
            q_tt[e] = diagonal[te];
            q_ii[e] = diagonal[ie];
            if (group[te] == group[ie]) {
                q_it[e] = fragments[static_cast<std::size_t>(slot) * length +
                                    static_cast<std::size_t>(rank[te])];
            } else {
                q_it[e] = inner_(ie, te);
            }
        }
    }

    // For k below n_vars: gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d),
    // from the kept columns of i and j when there are; otherwise the wrapped
    // accessor's update, keeping both columns on the way.
    void update_gradient(std::int32_t n_vars, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        KernelCache& c = *cache_;
        if (c.sizes_.columns == 0 || n_vars != c.n_) {
            uncached_update(n_vars, i, j, d, gradient);
            return;
        }
        // Use a kept column first, so that taking a slot for the other one
        // cannot evict it.
        bool known_i;
        bool known_j;
        double* column_i;
        double* column_j;
        if (c.column_slot_[j] >= 0) {
            column_j = c.column_for(j, known_j);
            column_i = c.column_for(i, known_i);
        } else {
            column_i = c.column_for(i, known_i);
            column_j = c.column_for(j, known_j);
        }
        if (i == j) {
            known_j = known_i;  // the slot just taken for i is not yet filled
        }
        if (known_i && known_j) {
            subtract_columns(n_vars, column_i, column_j, d, gradient);
            return;
        }
        if constexpr (detail::keeps_columns<Inner>::value) {
            // One column missing: that column alone, then the update from
            // both; both missing: the update, keeping both on the way.
            if (known_i || known_j) {
                inner_.column_entries(n_vars, known_i ? j : i, known_i ? column_j : column_i);
                subtract_columns(n_vars, column_i, column_j, d, gradient);
            } else {
                inner_.update_gradient_keeping_columns(n_vars, i, j, d, gradient, column_i,
                                                       column_j);
            }
        } else {
            // Entry by entry, only the column that is missing.
            for (std::int32_t k = 0; k < n_vars; ++k) {
                const double q_ki = known_i ? column_i[k] : kept_or_evaluated(k, i);
                const double q_kj = known_j ? column_j[k] : kept_or_evaluated(k, j);
                column_i[k] = q_ki;
                column_j[k] = q_kj;
                gradient[k] = gradient[k] - ((q_ki - q_kj) * d);
            }
        }
    }

private:
    static constexpr std::int32_t kChunk = 128;

    void subtract_columns(std::int32_t n_vars, const double* column_i, const double* column_j,
                          double d, double* gradient) const {
        if (cache_->sweeps_ != nullptr) {
            cache_->sweeps_->subtract_columns(n_vars, column_i, column_j, d, gradient);
        } else {
            detail::subtract_columns_plain(n_vars, column_i, column_j, d, gradient);
        }
    }

    void uncached_update(std::int32_t n_vars, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        if constexpr (detail::has_batched_entries<Inner>::value) {
            inner_.update_gradient(n_vars, i, j, d, gradient);
        } else {
            for (std::int32_t k = 0; k < n_vars; ++k) {
                const double q_ki = inner_(k, i);
                const double q_kj = inner_(k, j);
                gradient[k] = gradient[k] - ((q_ki - q_kj) * d);
            }
        }
    }

    void uncached_curvature(std::int32_t count, const std::int32_t* t, const std::int32_t* i,
                            double* q_tt, double* q_ii, double* q_it) const {
        if constexpr (detail::has_batched_entries<Inner>::value) {
            inner_.curvature_entries(count, t, i, q_tt, q_ii, q_it);
        } else {
            for (std::int32_t e = 0; e < count; ++e) {
                q_tt[e] = (*this)(t[e], t[e]);
                q_ii[e] = (*this)(i[e], i[e]);
                q_it[e] = (*this)(i[e], t[e]);
            }
        }
    }

    // Whether the cache holds Q(a, b) (in a column only when with_columns),
    // and if so its value.
    bool kept(std::int32_t a, std::int32_t b, bool with_columns, double& value) const {
        const KernelCache& c = *cache_;
        if (a == b && c.diagonal_filled_) {
            value = c.diagonal_[a];
            return true;
        }
        const std::int32_t slot = c.row_slot_[a];
        if (slot >= 0 && c.group_[b] == c.group_[a]) {
            value = c.fragment_values(slot)[c.rank_[b]];
            return true;
        }
        const std::int32_t column = with_columns ? c.column_slot_[b] : -1;
        if (column >= 0) {
            value = c.column_values_[static_cast<std::size_t>(column) * c.n_ + a];
            return true;
        }
        return false;
    }

    // Q(a, b) from the cache or the wrapped accessor; from the columns only
    // when with_columns (not while one is being filled).
    double kept_or_evaluated(std::int32_t a, std::int32_t b, bool with_columns = false) const {
        double value;
        return kept(a, b, with_columns, value) ? value : inner_(a, b);
    }

    // Evaluates count pairs (i[e], t[e]) into q_it: together by the wrapped
    // accessor's pair entries, or chunk by chunk through its batched
    // curvature entries (their Q(t, t) and Q(i, i) are dropped), or entry by
    // entry from what the cache holds.
    void evaluate_pairs(std::int32_t count, const std::int32_t* t, const std::int32_t* i,
                        double* q_it) const {
        if constexpr (detail::has_pair_entries<Inner>::value) {
            inner_.pair_entries(count, i, t, q_it);
        } else if constexpr (detail::has_batched_entries<Inner>::value) {
            double q_tt[kChunk];
            double q_ii[kChunk];
            for (std::int32_t e0 = 0; e0 < count; e0 += kChunk) {
                const std::int32_t chunk = count - e0 < kChunk ? count - e0 : kChunk;
                inner_.curvature_entries(chunk, t + e0, i + e0, q_tt, q_ii, q_it + e0);
            }
        } else {
            for (std::int32_t e = 0; e < count; ++e) {
                q_it[e] = kept_or_evaluated(i[e], t[e], true);
            }
        }
    }

    // The whole diagonal, on first use.
    void fill_diagonal() const {
        KernelCache& c = *cache_;
        if (c.diagonal_filled_) {
            return;
        }
        std::int32_t index[kChunk];
        for (std::int32_t t0 = 0; t0 < c.n_; t0 += kChunk) {
            const std::int32_t chunk = c.n_ - t0 < kChunk ? c.n_ - t0 : kChunk;
            for (std::int32_t e = 0; e < chunk; ++e) index[e] = t0 + e;
            evaluate_pairs(chunk, index, index, c.diagonal_ + t0);
        }
        c.diagonal_filled_ = true;
    }

    // Fills the fragment of row i whole (Q(i, t) for every t of i's group)
    // in the least recently used slot, which becomes i's; returns the slot.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    std::int32_t
    filled_fragment(std::int32_t i) const {
        KernelCache& c = *cache_;
        const std::int32_t slot = c.free_fragment();
        double* values = c.fragment_values(slot);
        const std::int32_t* members = c.members_ + c.first_member_[i];
        const std::int32_t g = c.group_[i];
        std::int32_t size = 0;
        while (c.first_member_[i] + size < c.n_ && c.group_[members[size]] == g) {
            ++size;
        }
        std::int32_t repeated[kChunk];
        for (std::int32_t e = 0; e < kChunk; ++e) repeated[e] = i;
        for (std::int32_t e0 = 0; e0 < size; e0 += kChunk) {
            const std::int32_t chunk = size - e0 < kChunk ? size - e0 : kChunk;
            evaluate_pairs(chunk, members + e0, repeated, values + e0);
        }
        c.own_fragment(slot, i);
        return slot;
    }

    const Inner& inner_;
    KernelCache* cache_;
};

// Runs run(Q) with Q wrapped in a cache of budget_bytes for a run over n_vars
// variables in num_groups groups (group_of as the engine reads it), or
// run(Q) itself when the budget is not positive or cannot be allocated; the
// result is the same either way. The cache is freed before this returns.
// The cache's own sweeps run at the vector width simd.
template <class Kernel, class Run>
decltype(auto) run_with_kernel_cache(const Kernel& Q, std::int32_t n_vars, const double* group_of,
                                     std::int32_t num_groups, double budget_bytes, SimdVariant simd,
                                     Run&& run) {
    if (budget_bytes > 0.0) {
        KernelCache cache(n_vars, group_of, num_groups, budget_bytes);
        if (cache.active()) {
            cache.use_simd(simd);
            return run(CachedKernel<Kernel>(Q, cache));
        }
    }
    return run(Q);
}

// The same at the width COUPLED_SMO_SIMD picks.
template <class Kernel, class Run>
decltype(auto) run_with_kernel_cache(const Kernel& Q, std::int32_t n_vars, const double* group_of,
                                     std::int32_t num_groups, double budget_bytes, Run&& run) {
    return run_with_kernel_cache(Q, n_vars, group_of, num_groups, budget_bytes,
                                 simd_choice_from_environment().variant, std::forward<Run>(run));
}

}  // namespace smo
