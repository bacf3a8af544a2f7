// The sweep kernels (sweep_kernels.hpp), written once over the vector
// operations of a packet struct P (packets_avx2.hpp, packets_avx512.hpp).
//
// A function compiled for an instruction set may inline only functions
// compiled for it, so this file is read once per instruction set, with
// SMO_SWEEP_NAMESPACE (the variant's namespace, which holds its Packets) and
// SMO_SWEEP_TARGET (its function attribute) defined; sweep_variants.hpp does
// that. It therefore has no include guard.
//
// Lane l of a vector serves groups b + l of block b; each lane keeps its own
// best and meets its groups in ascending order. Where a variant's loads can
// be masked (P::kMaskedTail), reduce_gains runs the entries after its last
// whole vector as one more vector; elsewhere the plain step takes them into
// lane 0.
#if !defined(SMO_SWEEP_NAMESPACE) || !defined(SMO_SWEEP_TARGET)
#error "sweeps_vector.hpp is read through sweep_variants.hpp"
#endif

#define SMO_SWEEP_INLINE __attribute__((always_inline)) inline

namespace smo::detail::SMO_SWEEP_NAMESPACE {

// The up pass of the block of groups at.block, keeping every member's
// gradient in gathered for the down pass, each lane's best and its index
// into best and best_index and best_up_gradient and best_up_index; when
// at.up_done, the block's results as stored.
template <class P>
SMO_SWEEP_TARGET inline void up_block(SweepPosition& at, std::int32_t ranks,
                                      std::int32_t padded_groups, const std::int32_t* up_slots,
                                      const double* gradient, double* gathered,
                                      double* best_up_gradient, std::int32_t* best_up_index,
                                      typename P::D& best, typename P::I& best_index) {
    using D = typename P::D;
    using I = typename P::I;
    using M = typename P::M;
    using R = typename P::R;
    const std::int32_t b = at.block;
    if (at.up_done) {
        best = P::load(best_up_gradient + b);
        best_index = P::index_load(best_up_index + b);
        return;
    }
    const I none = P::index_set1(-1);
    const I no_variable = P::index_set1(kNoVariable);
    best = P::set1(-BIG);
    R best_result = P::result_set1(-1);
    const std::int32_t* column = up_slots + b;
    for (std::int32_t k = 0; k < ranks; ++k, column += padded_groups) {
        const I slot = P::index_load(column);
        const M member = P::widen_mask(P::index_ne(slot, no_variable));
        // The variable of a slot, whichever way it may move: a slot holds t
        // or ~t, so t = slot ^ (each lane's sign bit spread over it). (Not
        // max(slot, ~slot), whose NOT the compiler may write as an
        // instruction that waits on the register it overwrites.)
        const I t = P::index_xor(slot, P::index_sign(slot));
        const D grad = P::gather(member, gradient, t);
        P::store(gathered + P::kLanes * k, grad);
        const M may_increase = P::widen_mask(P::index_gt(slot, none));
        const M take = P::gt_in(may_increase, grad, best);
        best = P::select(take, grad, best);
        best_result = P::result_select(take, P::result_of(slot), best_result);
    }
    best_index = P::index_of(best_result);
    P::store(best_up_gradient + b,
             P::select(P::widen_mask(P::index_eq(best_index, none)),
                       P::set1(-std::numeric_limits<double>::infinity()), best));
    P::index_store(best_up_index + b, best_index);
    at.up_done = true;
    at.rank = 0;
}

// The down pass's first tests at one rank of a block: its variables
// (slot) that may decrease in a group with an up candidate and whose
// violation v = best - gradient is not at most 0, as usable and as its
// lane bits (returned).
template <class P>
SMO_SWEEP_TARGET inline unsigned usable_at_rank(const std::int32_t* column, const double* gathered,
                                                typename P::IM has_up, typename P::D best,
                                                typename P::I& slot, typename P::D& v,
                                                typename P::M& usable) {
    slot = P::index_load(column);
    const typename P::IM may_decrease = P::index_gt_in(has_up, slot, P::index_set1(-1));
    if (P::index_bits(may_decrease) == 0) {
        return 0;
    }
    v = P::sub(best, P::load(gathered));
    // !(0.0 >= v)
    usable = P::not_le_in(P::widen_mask(may_decrease), v, P::zero());
    return P::bits(usable);
}

template <class P>
SMO_SWEEP_TARGET inline std::int32_t sweep_groups(
    SweepPosition& at, std::int32_t ranks, std::int32_t padded_groups, const std::int32_t* up_slots,
    const std::int32_t* down_slots, const double* gradient, double* gathered,
    double* best_up_gradient, std::int32_t* best_up_index, std::int32_t capacity,
    const UsableQueue& queue) {
    using D = typename P::D;
    using I = typename P::I;
    using M = typename P::M;
    const I none = P::index_set1(-1);
    const I lane = P::index_lanes();
    std::int32_t count = 0;
    const std::int32_t end_block = at.end < padded_groups ? at.end : padded_groups;
    for (; at.block < end_block; at.block += P::kLanes, at.up_done = false) {
        const std::int32_t b = at.block;
        D best;
        I best_index;
        up_block<P>(at, ranks, padded_groups, up_slots, gradient, gathered, best_up_gradient,
                    best_up_index, best, best_index);
        const typename P::IM has_up = P::index_ne(best_index, none);
        if (P::index_bits(has_up) == 0) {
            continue;
        }
        const I group = P::index_add(lane, P::index_set1(b));
        const std::int32_t* column =
            down_slots + b + static_cast<std::ptrdiff_t>(at.rank) * padded_groups;
        for (std::int32_t k = at.rank; k < ranks; ++k, column += padded_groups) {
            if (count > capacity - kMaxLanes) {
                at.rank = k;
                return count;
            }
            I slot;
            D v;
            M usable;
            const unsigned mask =
                usable_at_rank<P>(column, gathered + P::kLanes * k, has_up, best, slot, v, usable);
            if (mask == 0) {
                continue;
            }
            const typename P::Compress chosen = P::compress_of(usable, mask);
            P::compress_store(queue.t + count, chosen, slot);
            P::compress_store(queue.i + count, chosen, best_index);
            P::compress_store(queue.g + count, chosen, group);
            P::compress_store(queue.v + count, chosen, v);
            count += __builtin_popcount(mask);
        }
    }
    return count;
}

// The per-lane running results of GainLanes, in registers.
template <class P>
struct BestLanes {
    typename P::D gain;
    typename P::R group;
    typename P::R t;
    typename P::R i;
    typename P::D top;
};

template <class P>
SMO_SWEEP_TARGET SMO_SWEEP_INLINE BestLanes<P> load_lanes(const GainLanes& lanes) {
    return {P::load(lanes.gain), P::result_load(lanes.group), P::result_load(lanes.t),
            P::result_load(lanes.i), P::load(lanes.top)};
}

template <class P>
SMO_SWEEP_TARGET SMO_SWEEP_INLINE void store_lanes(const BestLanes<P>& best, GainLanes& lanes) {
    P::store(lanes.gain, best.gain);
    P::result_store(lanes.group, best.group);
    P::result_store(lanes.t, best.t);
    P::result_store(lanes.i, best.i);
    P::store(lanes.top, best.top);
}

// A whole vector of entries from e, or (kPart) only the lanes of live.
template <class P, bool kPart>
SMO_SWEEP_TARGET SMO_SWEEP_INLINE typename P::D load_entries(typename P::M live, const double* p) {
    if constexpr (kPart) {
        return P::load_in(live, p);
    } else {
        (void)live;
        return P::load(p);
    }
}

template <class P, bool kPart>
SMO_SWEEP_TARGET SMO_SWEEP_INLINE typename P::R load_entries(typename P::M live,
                                                             const std::int32_t* p) {
    if constexpr (kPart) {
        return P::result_load_in(live, p);
    } else {
        (void)live;
        return P::result_load(p);
    }
}

// The queued entries e to e + lanes (kPart: those of live) into best.
template <class P, bool kPart>
SMO_SWEEP_TARGET SMO_SWEEP_INLINE void gain_vector(std::int32_t e, typename P::M live,
                                                   const double* q_tt, const double* q_ii,
                                                   const double* q_it, const UsableQueue& queue,
                                                   BestLanes<P>& best, std::int32_t& unpaired) {
    using D = typename P::D;
    using M = typename P::M;
    using R = typename P::R;
    const D eta = P::sub(
        P::add(load_entries<P, kPart>(live, q_tt + e), load_entries<P, kPart>(live, q_ii + e)),
        load_entries<P, kPart>(live, q_it + e));
    const D v = load_entries<P, kPart>(live, queue.v + e);
    const D gain = P::bit_xor(P::div(P::mul(v, v), eta), P::set1(-0.0));
    M paired;
    if constexpr (kPart) {
        paired = P::lt_in(live, gain, P::set1(BIG));
        unpaired += __builtin_popcount(P::bits(live)) - __builtin_popcount(P::bits(paired));
    } else {
        paired = P::lt(gain, P::set1(BIG));
        unpaired += P::kLanes - __builtin_popcount(P::bits(paired));
    }
    best.top = P::max_where(paired, best.top, v);
    const R g = load_entries<P, kPart>(live, queue.g + e);
    const M less = P::lt_in(paired, gain, best.gain);
    const M equal = P::eq_in(paired, gain, best.gain);
    const M take = P::mask_or(less, P::result_lt_in(equal, g, best.group));
    best.gain = P::select(take, gain, best.gain);
    best.group = P::result_select(take, g, best.group);
    best.t = P::result_select(take, load_entries<P, kPart>(live, queue.t + e), best.t);
    best.i = P::result_select(take, load_entries<P, kPart>(live, queue.i + e), best.i);
}

template <class P>
SMO_SWEEP_TARGET inline void reduce_gains(std::int32_t count, const double* q_tt,
                                          const double* q_ii, const double* q_it,
                                          const UsableQueue& queue, GainLanes& lanes) {
    BestLanes<P> best = load_lanes<P>(lanes);
    std::int32_t unpaired = 0;
    std::int32_t e = 0;
    for (; e + P::kLanes <= count; e += P::kLanes) {
        gain_vector<P, false>(e, typename P::M(), q_tt, q_ii, q_it, queue, best, unpaired);
    }
    if constexpr (P::kMaskedTail) {
        if (e < count) {
            gain_vector<P, true>(e, P::first(count - e), q_tt, q_ii, q_it, queue, best, unpaired);
            e = count;
        }
    }
    store_lanes<P>(best, lanes);
    lanes.unpaired += unpaired;
    for (; e < count; ++e) {
        gain_one(e, q_tt, q_ii, q_it, queue, lanes, 0);
    }
}

template <class P>
SMO_SWEEP_TARGET inline void subtract_columns(std::int32_t n_vars, const double* column_i,
                                              const double* column_j, double d, double* gradient) {
    const typename P::D step = P::set1(d);
    std::int32_t k = 0;
    for (; k + P::kLanes <= n_vars; k += P::kLanes) {
        const typename P::D difference = P::sub(P::load(column_i + k), P::load(column_j + k));
        P::store(gradient + k, P::sub(P::load(gradient + k), P::mul(difference, step)));
    }
    subtract_columns_plain(n_vars - k, column_i + k, column_j + k, d, gradient + k);
}

template <class P>
SMO_SWEEP_TARGET inline std::int32_t sweep_gains(
    SweepPosition& at, std::int32_t ranks, std::int32_t padded_groups, const std::int32_t* up_slots,
    const std::int32_t* down_slots, const double* gradient, double* gathered,
    double* best_up_gradient, std::int32_t* best_up_index, const KeptEntries& kept,
    GainLanes& lanes) {
    using D = typename P::D;
    using I = typename P::I;
    using IM = typename P::IM;
    using M = typename P::M;
    using R = typename P::R;
    using W = typename P::W;
    const D zero = P::zero();
    const D big = P::set1(BIG);
    const D sign = P::set1(-0.0);
    const I none = P::index_set1(-1);
    const I lane = P::index_lanes();
    // In locals: the vector stores below may alias anything, and the
    // fields would be read again after each.
    const double* const diagonal = kept.diagonal;
    const double* const* const row = kept.row;
    BestLanes<P> best_lanes = load_lanes<P>(lanes);
    std::int32_t unpaired = 0;
    std::int32_t usable_entries = 0;
    std::int32_t need = -1;
    const std::int32_t end_block = at.end < padded_groups ? at.end : padded_groups;
    for (; at.block < end_block; at.block += P::kLanes, at.up_done = false) {
        const std::int32_t b = at.block;
        D best;
        I best_index;
        up_block<P>(at, ranks, padded_groups, up_slots, gradient, gathered, best_up_gradient,
                    best_up_index, best, best_index);
        const IM has_up = P::index_ne(best_index, none);
        if (P::index_bits(has_up) == 0) {
            continue;
        }
        // Each lane's up candidate's kept row (the address of its first
        // entry) and Q(i, i), looked up when the block first has a usable
        // entry: most blocks of a late iteration have none.
        bool looked_up = false;
        unsigned has_row = 0;
        W row_at = P::wide_zero();
        D q_ii = zero;
        const R group = P::result_of(P::index_add(lane, P::index_set1(b)));
        const R index_of_best = P::result_of(best_index);
        const std::int32_t* column =
            down_slots + b + static_cast<std::ptrdiff_t>(at.rank) * padded_groups;
        for (std::int32_t k = at.rank; k < ranks; ++k, column += padded_groups) {
            I slot;
            D v;
            M usable;
            const unsigned mask =
                usable_at_rank<P>(column, gathered + P::kLanes * k, has_up, best, slot, v, usable);
            if (mask == 0) {
                continue;
            }
            if (!looked_up) {
                row_at = P::address_gather(has_up, row, best_index);
                has_row = P::wide_nonzero_bits(row_at);
                q_ii = P::gather(P::widen_mask(has_up), diagonal, best_index);
                looked_up = true;
            }
            const unsigned missing = mask & ~has_row;
            if (missing != 0) {
                alignas(64) std::int32_t index[P::kLanes];
                P::index_store(index, best_index);
                need = index[__builtin_ctz(missing)];
                at.rank = k;
                break;
            }
            const D q_tt = P::gather(usable, diagonal, slot);
            const D q_it = P::gather_at(
                usable, P::wide_add(row_at, P::wide_set1(std::int64_t{k} * sizeof(double))));
            const D eta = P::sub(P::add(q_tt, q_ii), q_it);
            const D gain = P::bit_xor(P::div(P::mul(v, v), eta), sign);
            const M paired = P::lt_in(usable, gain, big);
            usable_entries += __builtin_popcount(mask);
            unpaired += __builtin_popcount(mask) - __builtin_popcount(P::bits(paired));
            best_lanes.top = P::max_where(paired, best_lanes.top, v);
            // A lane meets its groups in ascending order and a group's
            // variables in ascending index, so a strict comparison keeps
            // the lowest group and then the lowest t on ties.
            const M take = P::lt_in(paired, gain, best_lanes.gain);
            best_lanes.gain = P::select(take, gain, best_lanes.gain);
            best_lanes.group = P::result_select(take, group, best_lanes.group);
            best_lanes.t = P::result_select(take, P::result_of(slot), best_lanes.t);
            best_lanes.i = P::result_select(take, index_of_best, best_lanes.i);
        }
        if (need >= 0) {
            break;
        }
    }
    store_lanes<P>(best_lanes, lanes);
    lanes.unpaired += unpaired;
    lanes.usable += usable_entries;
    return need;
}

inline constexpr SweepKernels kKernels = {Packets::kLanes, sweep_groups<Packets>,
                                          reduce_gains<Packets>, subtract_columns<Packets>,
                                          sweep_gains<Packets>};

}  // namespace smo::detail::SMO_SWEEP_NAMESPACE

#undef SMO_SWEEP_INLINE
#undef SMO_SWEEP_NAMESPACE
#undef SMO_SWEEP_TARGET
