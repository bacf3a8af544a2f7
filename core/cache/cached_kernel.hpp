// The kernel cache as an accessor: CachedKernel answers from a KernelCache
// (kernel_cache.hpp) and asks the wrapped accessor for the rest, offering the
// engine the accessor protocol (accessor_protocol.hpp) with the bits of the
// wrapped accessor; run_with_kernel_cache runs the engine through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/grouping.hpp"
#include "base/simd_variant.hpp"
#include "cache/kernel_cache.hpp"
#include "kernel/accessor_protocol.hpp"
#include "sweeps/sweep_kernels.hpp"

namespace smo {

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
            smo::curvature_entries(inner_, count, t, i, q_tt, q_ii, q_it);
            return;
        }
        fill_diagonal();
        const std::int32_t* const group = c.grouping_->group();
        const std::int32_t* const rank = c.grouping_->rank();
        const std::int32_t* const row_slot = c.row_slot_;
        const double* const diagonal = c.diagonal_;
        const double* const fragments = c.row_values_;
        const std::size_t length = static_cast<std::size_t>(c.grouping_->largest_group());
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

    // The kept entries for a down pass that reads them itself
    // (accessor_protocol.hpp): the diagonal, filled here on first use, and
    // each variable's row fragment by the ranks of grouping. Only when the
    // cache was made for that grouping and every variable can keep a
    // fragment, so that none is ever evicted and each stays where it was
    // filled; otherwise all null.
    detail::KeptEntries kept_entries(const Grouping& grouping) const {
        KernelCache& c = *cache_;
        if (&grouping != c.grouping_ || c.diagonal_ == nullptr || c.sizes_.row_fragments < c.n_) {
            return {};
        }
        fill_diagonal();
        return {c.diagonal_, c.row_};
    }

    // Fills the row fragment of i, which has none, for kept_entries.
    void fill_row(std::int32_t i) const { filled_fragment(i); }

    // For k below n_vars: gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d),
    // from the kept columns of i and j when there are; otherwise the wrapped
    // accessor's update, keeping both columns on the way.
    void update_gradient(std::int32_t n_vars, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        update_gradient(plan_update(n_vars, i, j), VariableRange{0, n_vars}, d, gradient);
    }

    // What a gradient update reads: the kept columns of i and j, a slot just
    // taken for one that is missing (known false: its values are written by
    // the update), or no columns at all.
    struct UpdatePlan {
        std::int32_t i;
        std::int32_t j;
        bool with_columns = false;
        bool known_i = false;
        bool known_j = false;
        double* column_i = nullptr;
        double* column_j = nullptr;
    };

    // The update's bookkeeping, on the calling thread: which columns it
    // reads and which it fills.
    UpdatePlan plan_update(std::int32_t n_vars, std::int32_t i, std::int32_t j) const {
        KernelCache& c = *cache_;
        UpdatePlan plan{i, j};
        if (c.sizes_.columns == 0 || n_vars != c.n_) {
            return plan;
        }
        plan.with_columns = true;
        // Use a kept column first, so that taking a slot for the other one
        // cannot evict it.
        if (c.column_slot_[j] >= 0) {
            plan.column_j = c.column_for(j, plan.known_j);
            plan.column_i = c.column_for(i, plan.known_i);
        } else {
            plan.column_i = c.column_for(i, plan.known_i);
            plan.column_j = c.column_for(j, plan.known_j);
        }
        if (i == j) {
            plan.known_j = plan.known_i;  // the slot just taken for i is not yet filled
        }
        return plan;
    }

    // The planned update for the k of one range; ranges that split 0 ..
    // n_vars - 1 may run at once on several threads, with the bits of the
    // whole.
    void update_gradient(const UpdatePlan& plan, VariableRange k, double d,
                         double* gradient) const {
        const std::int32_t i = plan.i;
        const std::int32_t j = plan.j;
        if (!plan.with_columns) {
            inner_update(k, i, j, d, gradient);
            return;
        }
        double* const column_i = plan.column_i;
        double* const column_j = plan.column_j;
        if (plan.known_i && plan.known_j) {
            subtract_columns(k, column_i, column_j, d, gradient);
            return;
        }
        if constexpr (detail::keeps_columns<Inner>::value) {
            // One column missing: that column alone, then the update from
            // both; both missing: the update, keeping both on the way.
            if (plan.known_i || plan.known_j) {
                inner_column(k, plan.known_i ? j : i, plan.known_i ? column_j : column_i);
                subtract_columns(k, column_i, column_j, d, gradient);
            } else {
                inner_update_keeping_columns(k, i, j, d, gradient, column_i, column_j);
            }
        } else {
            // Entry by entry, only the column that is missing.
            for (std::int32_t t = k.begin; t < k.end; ++t) {
                const double q_ti = plan.known_i ? column_i[t] : kept_or_evaluated(t, i);
                const double q_tj = plan.known_j ? column_j[t] : kept_or_evaluated(t, j);
                column_i[t] = q_ti;
                column_j[t] = q_tj;
                gradient[t] = gradient[t] - ((q_ti - q_tj) * d);
            }
        }
    }

    // Which of the accessor's work a team may share (accessor_protocol.hpp):
    // the update whenever the wrapped accessor's may be; the selection when
    // its lookups change nothing another thread reads, that is when nothing
    // is ever evicted (every variable has a fragment slot of its own, see
    // filled_fragment) or no fragments are kept. The diagonal is filled
    // here, before the team reads it.
    TeamShare prepare_for_team() const {
        if constexpr (detail::joins_team<Inner>::value) {
            const TeamShare inner = inner_.prepare_for_team();
            const KernelCache& c = *cache_;
            if (c.diagonal_ == nullptr || c.sizes_.row_fragments == 0) {
                return inner;
            }
            fill_diagonal();
            return {inner.selection && c.sizes_.row_fragments >= c.n_, inner.update};
        } else {
            return {};
        }
    }

private:
    static constexpr std::int32_t kChunk = 128;

    void subtract_columns(VariableRange k, const double* column_i, const double* column_j, double d,
                          double* gradient) const {
        const std::int32_t count = k.end - k.begin;
        if (cache_->sweeps_ != nullptr) {
            cache_->sweeps_->subtract_columns(count, column_i + k.begin, column_j + k.begin, d,
                                              gradient + k.begin);
        } else {
            detail::subtract_columns_plain(count, column_i + k.begin, column_j + k.begin, d,
                                           gradient + k.begin);
        }
    }

    // The wrapped accessor's update, column and update keeping columns over
    // one range: range by range where it offers them, else whole (the only
    // range asked for then, prepare_for_team sharing nothing).
    void inner_update(VariableRange k, std::int32_t i, std::int32_t j, double d,
                      double* gradient) const {
        if constexpr (detail::updates_by_range<Inner>::value) {
            inner_.update_gradient(k, i, j, d, gradient);
        } else {
            smo::update_gradient(inner_, k.end, i, j, d, gradient);
        }
    }

    void inner_column(VariableRange k, std::int32_t i, double* column) const {
        if constexpr (detail::updates_by_range<Inner>::value) {
            inner_.column_entries(k, i, column);
        } else {
            inner_.column_entries(k.end, i, column);
        }
    }

    void inner_update_keeping_columns(VariableRange k, std::int32_t i, std::int32_t j, double d,
                                      double* gradient, double* column_i, double* column_j) const {
        if constexpr (detail::updates_by_range<Inner>::value) {
            inner_.update_gradient_keeping_columns(k, i, j, d, gradient, column_i, column_j);
        } else {
            inner_.update_gradient_keeping_columns(k.end, i, j, d, gradient, column_i, column_j);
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
        const std::int32_t* const group = c.grouping_->group();
        if (slot >= 0 && group[b] == group[a]) {
            value = c.fragment_values(slot)[c.grouping_->rank()[b]];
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
    // When every variable can have a slot of its own nothing is ever
    // evicted, and i takes slot i: then fragments of different variables
    // may be filled at once, by a team's members.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    std::int32_t
    filled_fragment(std::int32_t i) const {
        KernelCache& c = *cache_;
        const std::int32_t slot = c.sizes_.row_fragments >= c.n_ ? i : c.free_fragment();
        double* values = c.fragment_values(slot);
        const Grouping& grouping = *c.grouping_;
        const std::int32_t* members = grouping.members() + grouping.first_member()[i];
        const std::int32_t size = grouping.group_size()[i];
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

// Runs run(Q) with Q wrapped in a cache of budget_bytes for a run over the
// variables of grouping, or run(Q) itself when the budget is not positive or
// cannot be allocated; the result is the same either way. When Q can decode
// its tags once (decodes_tags), the table of decoded tags takes its bytes
// from the budget as long as what is left still holds every kind of entry
// the whole budget would; otherwise, or when the table cannot be allocated,
// Q reads the raw tags. Everything is freed before this returns.
// The cache's own sweeps run at the vector width simd; it keeps columns as
// admission says (by default from their first use).
template <class Kernel, class Run>
decltype(auto) run_with_kernel_cache(const Kernel& Q, const Grouping& grouping, double budget_bytes,
                                     SimdVariant simd, ColumnAdmission admission, Run&& run) {
    if (budget_bytes > 0.0) {
        double table_bytes = 0.0;
        if constexpr (detail::decodes_tags<Kernel>::value) {
            table_bytes = Q.decoded_tag_bytes(grouping.n_vars());
        }
        KernelCache cache(grouping, budget_bytes, table_bytes, admission);
        if (cache.active()) {
            cache.use_simd(simd);
            if constexpr (detail::decodes_tags<Kernel>::value) {
                typename Kernel::TagTable table;
                if (cache.reserved() && Q.decode_tags(table, grouping.n_vars())) {
                    const auto decoded = Q.with_decoded_tags(table);
                    return run(CachedKernel<std::decay_t<decltype(decoded)>>(decoded, cache));
                }
            }
            return run(CachedKernel<Kernel>(Q, cache));
        }
    }
    return run(Q);
}

template <class Kernel, class Run>
decltype(auto) run_with_kernel_cache(const Kernel& Q, const Grouping& grouping, double budget_bytes,
                                     SimdVariant simd, Run&& run) {
    return run_with_kernel_cache(Q, grouping, budget_bytes, simd, ColumnAdmission::first_use,
                                 std::forward<Run>(run));
}

}  // namespace smo
