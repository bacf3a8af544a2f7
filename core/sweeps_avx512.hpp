// The sweep kernels (sweep_kernels.hpp) at eight doubles per instruction,
// compiled for AVX-512 (F, DQ, VL, BW) by function attribute, without FMA.
#pragma once

#include "simd_variant.hpp"
#include "sweep_kernels.hpp"

#if SMO_HAS_X86_VARIANTS
#include <immintrin.h>

// Finds, eight groups at a time, the pair of variables with the smallest gain, and applies a step
// to the gradient. In each block up_block picks every lane's best up candidate, then
// usable_at_rank tests the block's variables against it, rank by rank. sweep_groups queues the
// survivors for reduce_gains, while sweep_gains computes their gains itself from kept rows. Both
// sweeps may return early: SweepPosition holds the place, so the caller must pass it back with
// gathered and the best_up arrays untouched. GainLanes accumulates over the calls of one selection
// and must be reset before the first.
#define SMO_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))

namespace smo::detail::avx512 {

// The up pass of the block of groups at.block, keeping every member's
// gradient in gathered for the down pass, each lane's best and its index
// into best and best_index and best_up_gradient and best_up_index; when
// at.up_done, the block's results as stored.
SMO_TARGET_AVX512 inline void up_block(SweepPosition& at, std::int32_t ranks,
                                       std::int32_t padded_groups, const std::int32_t* up_slots,
                                       const double* gradient, double* gathered,
                                       double* best_up_gradient, std::int32_t* best_up_index,
                                       __m512d& best, __m256i& best_index) {
    const std::int32_t b = at.block;
    if (at.up_done) {
        // On a resumed block a lane without a candidate reads back as -infinity, where the first
        // pass left -BIG. The difference has no effect, since the callers mask such lanes out by
        // their index of -1.
        best = _mm512_loadu_pd(best_up_gradient + b);
        best_index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(best_up_index + b));
        return;
    }
    const __m512d zero = _mm512_setzero_pd();
    const __m256i none = _mm256_set1_epi32(-1);
    const __m256i no_variable = _mm256_set1_epi32(kNoVariable);
    // A gradient has to exceed -BIG to become a candidate, so a lane whose gradients are all NaN
    // or at most -BIG keeps index -1 and counts as having none.
    best = _mm512_set1_pd(-BIG);
    best_index = none;
    const std::int32_t* column = up_slots + b;
    for (std::int32_t k = 0; k < ranks; ++k, column += padded_groups) {
        const __m256i slot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column));
        const __mmask8 member = _mm256_cmpneq_epi32_mask(slot, no_variable);
        // A negative slot other than kNoVariable is the complement of a member that may not
        // increase. The larger of slot and its complement is the variable either way: 5 gives
        // max(5, -6) = 5, and -6 gives max(-6, 5) = 5.
        const __m256i t = _mm256_max_epi32(slot, _mm256_xor_si256(slot, none));
        const __m512d grad = _mm512_mask_i32gather_pd(zero, member, t, gradient, 8);
        // One row of eight per rank, so gathered needs room for 8 * ranks doubles. Members that
        // may not increase are kept too, because they may still be able to decrease.
        _mm512_storeu_pd(gathered + 8 * k, grad);
        // This test does not apply the member mask, so it relies on kNoVariable being negative.
        const __mmask8 may_increase = _mm256_cmpgt_epi32_mask(slot, none);
        // The comparison is strict and ordered: on equal gradients the earlier rank stays, and a
        // NaN is never taken.
        const __mmask8 take = _mm512_mask_cmp_pd_mask(may_increase, grad, best, _CMP_GT_OQ);
        best = _mm512_mask_mov_pd(best, take, grad);
        best_index = _mm256_mask_mov_epi32(best_index, take, slot);
    }
    _mm512_storeu_pd(best_up_gradient + b,
                     _mm512_mask_mov_pd(best, _mm256_cmpeq_epi32_mask(best_index, none),
                                        _mm512_set1_pd(-std::numeric_limits<double>::infinity())));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(best_up_index + b), best_index);
    // Set only after the results are stored, so that a sweep returning in the middle of this
    // block's down pass resumes at at.rank without a second up pass.
    at.up_done = true;
    at.rank = 0;
}

// The down pass's first tests at one rank of a block: its variables
// (slot) that may decrease in a group with an up candidate and whose
// violation v = best - gradient is not at most 0.
SMO_TARGET_AVX512 inline __mmask8 usable_at_rank(const std::int32_t* column, const double* gathered,
                                                 __mmask8 has_up, __m512d best, __m256i& slot,
                                                 __m512d& v) {
    slot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column));
    const __mmask8 may_decrease = _mm256_mask_cmpgt_epi32_mask(has_up, slot, _mm256_set1_epi32(-1));
    // v is left unset on this path, so callers may read it only when the returned mask is not 0.
    if (may_decrease == 0) {
        return 0;
    }
    // Row k of gathered belongs to rank k of the down slots, so both slot tables must place a
    // variable at the same rank and group. With best 2.0, a gradient of 0.5 gives v = 1.5 and
    // passes, and one of 2.0 gives 0 and fails, which also drops a finite up candidate itself. A
    // NaN passes and is later counted as unpaired.
    v = _mm512_sub_pd(best, _mm512_loadu_pd(gathered));
    // !(0.0 >= v)
    return _mm512_mask_cmp_pd_mask(may_decrease, v, _mm512_setzero_pd(), _CMP_NLE_UQ);
}

// Returns the number of entries queued, stopping early when the queue is nearly full; the sweep is
// finished once at.block reaches padded_groups. The capacity must be at least 8, or a call could
// return 0 without advancing.
SMO_TARGET_AVX512 inline std::int32_t sweep_groups(
    SweepPosition& at, std::int32_t ranks, std::int32_t padded_groups, const std::int32_t* up_slots,
    const std::int32_t* down_slots, const double* gradient, double* gathered,
    double* best_up_gradient, std::int32_t* best_up_index, std::int32_t capacity,
    const UsableQueue& queue) {
    const __m256i none = _mm256_set1_epi32(-1);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    std::int32_t count = 0;
    // The step clears up_done as well, also after a continue, so the next block gets its own up
    // pass. Whole vectors are loaded and stored at b, so padded_groups has to be a multiple of 8.
    for (; at.block < padded_groups; at.block += 8, at.up_done = false) {
        const std::int32_t b = at.block;
        __m512d best;
        __m256i best_index;
        up_block(at, ranks, padded_groups, up_slots, gradient, gathered, best_up_gradient,
                 best_up_index, best, best_index);
        const __mmask8 has_up = _mm256_cmpneq_epi32_mask(best_index, none);
        if (has_up == 0) {
            continue;
        }
        const __m256i group = _mm256_add_epi32(lane, _mm256_set1_epi32(b));
        // Must follow up_block, which sets at.rank to 0 for a new block and leaves it alone for a
        // resumed one.
        const std::int32_t* column =
            down_slots + b + static_cast<std::ptrdiff_t>(at.rank) * padded_groups;
        for (std::int32_t k = at.rank; k < ranks; ++k, column += padded_groups) {
            // Each store below writes eight lanes however few are usable, so eight free places are
            // needed. With a capacity of 128, a rank is still tested at count 120 but not at 121;
            // rank k is then saved untested.
            if (count > capacity - 8) {
                at.rank = k;
                return count;
            }
            __m256i slot;
            __m512d v;
            const __mmask8 usable = usable_at_rank(column, gathered + 8 * k, has_up, best, slot, v);
            if (usable == 0) {
                continue;
            }
            // Compressing moves the usable lanes to the front in order. A mask of 0b00100100 puts
            // lanes 2 and 5 at count and count + 1, and count grows by 2, so the next rank
            // overwrites the zeros behind them. The same mask keeps the four queue arrays in step.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(queue.t + count),
                                _mm256_maskz_compress_epi32(usable, slot));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(queue.i + count),
                                _mm256_maskz_compress_epi32(usable, best_index));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(queue.g + count),
                                _mm256_maskz_compress_epi32(usable, group));
            _mm512_storeu_pd(queue.v + count, _mm512_maskz_compress_pd(usable, v));
            count += __builtin_popcount(static_cast<unsigned>(usable));
        }
    }
    return count;
}

// Folds one queue into the running bests. A lane here is a queue position modulo 8, not a group,
// so one group's entries can end up in several lanes and the final merge has to break ties again.
SMO_TARGET_AVX512 inline void reduce_gains(std::int32_t count, const double* q_tt,
                                           const double* q_ii, const double* q_it,
                                           const UsableQueue& queue, GainLanes& lanes) {
    const __m512d big = _mm512_set1_pd(BIG);
    const __m512d sign = _mm512_set1_pd(-0.0);
    __m512d best_gain = _mm512_loadu_pd(lanes.gain);
    __m256i best_group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.group));
    __m256i best_t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.t));
    __m256i best_i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.i));
    __m512d top = _mm512_loadu_pd(lanes.top);
    std::int32_t unpaired = 0;
    for (std::int32_t e = 0; e < count; e += 8) {
        const std::int32_t left = count - e;
        // Masks off the places past the end: for count 19 the third vector has left = 3 and mask
        // 0b111. Full vectors take the other branch, which also keeps the shift below the width of
        // the type.
        const __mmask8 live =
            left >= 8 ? static_cast<__mmask8>(0xFF) : static_cast<__mmask8>((1u << left) - 1u);
        // The order (q_tt + q_ii) - q_it has to match the other places that compute eta, since
        // another order may round differently and change which entry wins. Dead lanes give 0 / 0,
        // a NaN that the live mask keeps out.
        const __m512d eta = _mm512_sub_pd(_mm512_add_pd(_mm512_maskz_loadu_pd(live, q_tt + e),
                                                        _mm512_maskz_loadu_pd(live, q_ii + e)),
                                          _mm512_maskz_loadu_pd(live, q_it + e));
        const __m512d v = _mm512_maskz_loadu_pd(live, queue.v + e);
        // Flipping the sign bit negates the quotient: v = 2 and eta = 4 give a gain of -1.
        const __m512d gain = _mm512_xor_pd(_mm512_div_pd(_mm512_mul_pd(v, v), eta), sign);
        // False for a NaN gain, so such an entry is counted as unpaired and touches neither top
        // nor the bests.
        const __mmask8 paired = _mm512_mask_cmp_pd_mask(live, gain, big, _CMP_LT_OQ);
        unpaired += __builtin_popcount(static_cast<unsigned>(live & ~paired));
        top = _mm512_mask_max_pd(top, paired, top, v);
        const __m256i g = _mm256_maskz_loadu_epi32(live, queue.g + e);
        const __mmask8 less = _mm512_mask_cmp_pd_mask(paired, gain, best_gain, _CMP_LT_OQ);
        const __mmask8 equal = _mm512_mask_cmp_pd_mask(paired, gain, best_gain, _CMP_EQ_OQ);
        // The queue runs rank by rank, so a later entry may belong to a lower group and equal
        // gains need the group comparison. Within one group the earlier entry stays, which is the
        // one of lower rank.
        const __mmask8 take =
            static_cast<__mmask8>(less | _mm256_mask_cmplt_epi32_mask(equal, g, best_group));
        best_gain = _mm512_mask_mov_pd(best_gain, take, gain);
        best_group = _mm256_mask_mov_epi32(best_group, take, g);
        best_t = _mm256_mask_mov_epi32(best_t, take, _mm256_maskz_loadu_epi32(live, queue.t + e));
        best_i = _mm256_mask_mov_epi32(best_i, take, _mm256_maskz_loadu_epi32(live, queue.i + e));
    }
    _mm512_storeu_pd(lanes.gain, best_gain);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.group), best_group);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.t), best_t);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.i), best_i);
    _mm512_storeu_pd(lanes.top, top);
    lanes.unpaired += unpaired;
}

// Subtracts d * (column_i - column_j) from the gradient. Product and difference are rounded
// separately, as fusing them could change the last bits. For n_vars = 19 the vectors cover 0 to 15
// and the plain loop 16 to 18.
SMO_TARGET_AVX512 inline void subtract_columns(std::int32_t n_vars, const double* column_i,
                                               const double* column_j, double d, double* gradient) {
    const __m512d step = _mm512_set1_pd(d);
    std::int32_t k = 0;
    for (; k + 8 <= n_vars; k += 8) {
        const __m512d difference =
            _mm512_sub_pd(_mm512_loadu_pd(column_i + k), _mm512_loadu_pd(column_j + k));
        _mm512_storeu_pd(gradient + k, _mm512_sub_pd(_mm512_loadu_pd(gradient + k),
                                                     _mm512_mul_pd(difference, step)));
    }
    subtract_columns_plain(n_vars - k, column_i + k, column_j + k, d, gradient + k);
}

// Returns -1 when all blocks are done, otherwise the up candidate whose row must be filled before
// calling again with the same at and lanes.
SMO_TARGET_AVX512 inline std::int32_t sweep_gains(
    SweepPosition& at, std::int32_t ranks, std::int32_t padded_groups, const std::int32_t* up_slots,
    const std::int32_t* down_slots, const double* gradient, double* gathered,
    double* best_up_gradient, std::int32_t* best_up_index, const KeptRows& kept, GainLanes& lanes) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d big = _mm512_set1_pd(BIG);
    const __m512d sign = _mm512_set1_pd(-0.0);
    const __m256i none = _mm256_set1_epi32(-1);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // In locals: the vector stores below may alias anything, and the
    // fields would be read again after each.
    const double* const diagonal = kept.diagonal;
    const double* const fragments = kept.fragments;
    const std::int32_t* const row_slot = kept.row_slot;
    const __m512i length = _mm512_set1_epi64(kept.fragment_length);
    __m512d best_gain = _mm512_loadu_pd(lanes.gain);
    __m256i best_group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.group));
    __m256i best_t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.t));
    __m256i best_i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.i));
    __m512d top = _mm512_loadu_pd(lanes.top);
    std::int32_t unpaired = 0;
    std::int32_t usable_entries = 0;
    std::int32_t need = -1;
    for (; at.block < padded_groups; at.block += 8, at.up_done = false) {
        const std::int32_t b = at.block;
        __m512d best;
        __m256i best_index;
        up_block(at, ranks, padded_groups, up_slots, gradient, gathered, best_up_gradient,
                 best_up_index, best, best_index);
        const __mmask8 has_up = _mm256_cmpneq_epi32_mask(best_index, none);
        if (has_up == 0) {
            continue;
        }
        // Each lane's up candidate's fragment start and Q(i, i), looked up
        // when the block first has a usable entry: most blocks of a late
        // iteration have none.
        bool looked_up = false;
        __mmask8 has_row = 0;
        __m512i start = _mm512_setzero_si512();
        __m512d q_ii = zero;
        const __m256i group = _mm256_add_epi32(lane, _mm256_set1_epi32(b));
        const std::int32_t* column =
            down_slots + b + static_cast<std::ptrdiff_t>(at.rank) * padded_groups;
        for (std::int32_t k = at.rank; k < ranks; ++k, column += padded_groups) {
            __m256i slot;
            __m512d v;
            const __mmask8 usable = usable_at_rank(column, gathered + 8 * k, has_up, best, slot, v);
            if (usable == 0) {
                continue;
            }
            if (!looked_up) {
                // Lanes without an up candidate keep -1 and so never count as having a row.
                const __m256i row =
                    _mm256_mmask_i32gather_epi32(none, has_up, best_index, row_slot, 4);
                has_row = _mm256_mask_cmpgt_epi32_mask(has_up, row, none);
                // The product is formed in 64 bits, so a large cache does not overflow the offset.
                // Row 3 with a fragment length of 40 starts at 120, and rank 5 is then read at
                // 125.
                start = _mm512_maskz_mul_epi32(has_up, _mm512_maskz_cvtepi32_epi64(has_up, row),
                                               length);
                q_ii = _mm512_mask_i32gather_pd(zero, has_up, best_index, diagonal, 8);
                looked_up = true;
            }
            // Only lanes usable at this rank matter; an unfilled row in another lane does not stop
            // the sweep.
            const unsigned missing = static_cast<unsigned>(usable & ~has_row) & 0xFFu;
            if (missing != 0) {
                alignas(32) std::int32_t index[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(index), best_index);
                need = index[__builtin_ctz(missing)];
                // Nothing of this rank has been counted yet, so repeating it whole counts each
                // entry once. The next call looks the rows up afresh and sees the filled one.
                at.rank = k;
                break;
            }
            const __m512d q_tt = _mm512_mask_i32gather_pd(zero, usable, slot, diagonal, 8);
            const __m512d q_it = _mm512_mask_i64gather_pd(
                zero, usable, _mm512_add_epi64(start, _mm512_set1_epi64(k)), fragments, 8);
            const __m512d eta = _mm512_sub_pd(_mm512_add_pd(q_tt, q_ii), q_it);
            const __m512d gain = _mm512_xor_pd(_mm512_div_pd(_mm512_mul_pd(v, v), eta), sign);
            const __mmask8 paired = _mm512_mask_cmp_pd_mask(usable, gain, big, _CMP_LT_OQ);
            usable_entries += __builtin_popcount(static_cast<unsigned>(usable));
            unpaired += __builtin_popcount(static_cast<unsigned>(usable & ~paired));
            top = _mm512_mask_max_pd(top, paired, top, v);
            // A lane meets its groups in ascending order and a group's
            // variables in ascending index, so a strict comparison keeps
            // the lowest group and then the lowest t on ties.
            const __mmask8 take = _mm512_mask_cmp_pd_mask(paired, gain, best_gain, _CMP_LT_OQ);
            best_gain = _mm512_mask_mov_pd(best_gain, take, gain);
            best_group = _mm256_mask_mov_epi32(best_group, take, group);
            best_t = _mm256_mask_mov_epi32(best_t, take, slot);
            best_i = _mm256_mask_mov_epi32(best_i, take, best_index);
        }
        // Leaving by break skips the loop's step, so at.block and up_done still name the
        // unfinished block.
        if (need >= 0) {
            break;
        }
    }
    // Stored on an early return too, since the next call loads its bests from here.
    _mm512_storeu_pd(lanes.gain, best_gain);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.group), best_group);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.t), best_t);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.i), best_i);
    _mm512_storeu_pd(lanes.top, top);
    lanes.unpaired += unpaired;
    lanes.usable += usable_entries;
    return need;
}

// The leading 8 is the block width, which callers use to tell how many groups a finished up pass
// covers.
inline constexpr SweepKernels kKernels = {8, sweep_groups, reduce_gains, subtract_columns,
                                          sweep_gains};

}  // namespace smo::detail::avx512

#endif
