// The sweep kernels (sweep_kernels.hpp) at four doubles per instruction,
// compiled for AVX2 by function attribute, without FMA.
#pragma once

#include "simd_variant.hpp"
#include "sweep_kernels.hpp"

#if SMO_HAS_X86_VARIANTS
#include <immintrin.h>

// Names avx2 alone and not fma, so the attribute itself gives the compiler no fused multiply-add
// to merge a product with a sum, which would change the last bits against the plain loop. Each
// function here carries it, since the intrinsics can only be inlined into code built for the same
// target.
#define SMO_TARGET_AVX2 __attribute__((target("avx2")))

namespace smo::detail::avx2 {

// For a 4-bit lane mask: the 32-bit lane indices that move the chosen lanes
// to the front (for the doubles, each lane's two halves).
struct CompressTables {
    // Places past the chosen lanes stay 0 and so repeat lane 0; a reader must advance by the
    // number of bits in the mask, not by 4.
    std::int32_t narrow[16][4];
    std::int32_t wide[16][8];
    constexpr CompressTables() : narrow(), wide() {
        for (int m = 0; m < 16; ++m) {
            int out = 0;
            for (int l = 0; l < 4; ++l) {
                // For m = 10 (binary 1010) lanes 1 and 3 are chosen: narrow[10] becomes {1, 3, 0,
                // 0} and wide[10] becomes {2, 3, 6, 7, 0, 0, 0, 0}.
                if ((m >> l) & 1) {
                    narrow[m][out] = l;
                    wide[m][2 * out] = 2 * l;
                    wide[m][2 * out + 1] = 2 * l + 1;
                    ++out;
                }
            }
        }
    }
};
inline constexpr CompressTables kCompress{};

// Sign extension turns a 32-bit lane of all ones into a 64-bit lane of all ones and keeps 0 at 0,
// so a comparison of indices can mask doubles.
SMO_TARGET_AVX2 inline __m256d as_wide_mask(__m128i narrow) {
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(narrow));
}

SMO_TARGET_AVX2 inline __m128i low_halves(__m256d wide) {
    // The low 32 bits of each 64-bit lane: a mask's lanes, or 64-bit
    // integers that fit in 32 bits.
    const __m256i picked = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(wide),
                                                       _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return _mm256_castsi256_si128(picked);
}

// Reads four consecutive integers with no alignment needed; the sign is kept, so an index of -1 is
// still -1 in its 64-bit lane.
SMO_TARGET_AVX2 inline __m256i widen(const std::int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The up pass of the block of groups at.block, keeping every member's
// gradient in gathered for the down pass, each lane's best and its index
// into best and best_index and best_up_gradient and best_up_index; when
// at.up_done, the block's results as stored.
SMO_TARGET_AVX2 inline void up_block(SweepPosition& at, std::int32_t ranks,
                                     std::int32_t padded_groups, const std::int32_t* up_slots,
                                     const double* gradient, double* gathered,
                                     double* best_up_gradient, std::int32_t* best_up_index,
                                     __m256d& best, __m128i& best_index) {
    // When a sweep resumes inside a block, gathered is not filled again: the caller must hand back
    // the same gathered and best_up arrays, and the gradient must not have changed in between.
    const std::int32_t b = at.block;
    if (at.up_done) {
        best = _mm256_loadu_pd(best_up_gradient + b);
        best_index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(best_up_index + b));
        return;
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m128i none = _mm_set1_epi32(-1);
    const __m128i no_variable = _mm_set1_epi32(kNoVariable);
    // Lanes without a candidate keep -BIG here and -1 in best_wide. The index rides in 64-bit
    // lanes so that the same mask can blend it and the gradient.
    best = _mm256_set1_pd(-BIG);
    __m256d best_wide = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const std::int32_t* column = up_slots + b;
    // One rank of all groups spans padded_groups slots, so each step moves to the next rank of the
    // same four groups. padded_groups has to be a multiple of 4, or the last block would read into
    // the slots of the next rank.
    for (std::int32_t k = 0; k < ranks; ++k, column += padded_groups) {
        const __m128i slot = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column));
        // True for every lane but those holding kNoVariable; the gather reads no memory for the
        // others and leaves 0.0 there.
        const __m256d member = _mm256_xor_pd(as_wide_mask(_mm_cmpeq_epi32(slot, no_variable)),
                                             _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
        // A slot of 0 or more is a variable that may increase; one that may not is stored as its
        // complement. The larger of slot and its complement is the index in both cases: 5 gives 5,
        // -6 gives 5, and -1 gives variable 0.
        const __m128i t = _mm_max_epi32(slot, _mm_xor_si128(slot, none));
        const __m256d grad = _mm256_mask_i32gather_pd(zero, gradient, t, member, 8);
        // Also kept for members that may not increase, because the down pass takes its gradients
        // from here by rank. Both slot tables must therefore hold the same variable at the same
        // rank of a group.
        _mm256_storeu_pd(gathered + 4 * k, grad);
        const __m256d may_increase = as_wide_mask(_mm_cmpgt_epi32(slot, none));
        // The strict, ordered comparison keeps the earlier rank on equal gradients, which is the
        // lowest index when ranks ascend by index, and lets no NaN become the best.
        const __m256d take = _mm256_and_pd(may_increase, _mm256_cmp_pd(grad, best, _CMP_GT_OQ));
        best = _mm256_blendv_pd(best, grad, take);
        best_wide =
            _mm256_blendv_pd(best_wide, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(slot)), take);
    }
    best_index = low_halves(best_wide);
    // The stored value of a lane without a candidate is -infinity, while the register still holds
    // -BIG. A resumed block reloads the stored one; the difference has no effect, since the
    // callers mask such lanes out by their index of -1.
    _mm256_storeu_pd(
        best_up_gradient + b,
        _mm256_blendv_pd(best, _mm256_set1_pd(-std::numeric_limits<double>::infinity()),
                         as_wide_mask(_mm_cmpeq_epi32(best_index, none))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(best_up_index + b), best_index);
    // Set together with the rank: a block entered afresh starts its down pass at rank 0, while a
    // resumed one returned above and keeps the rank it stopped at.
    at.up_done = true;
    at.rank = 0;
}

// The down pass's first tests at one rank of a block: its variables
// (slot) that may decrease in a group with an up candidate and whose
// violation v = best - gradient is not at most 0, as a lane mask, and as
// usable, a mask of doubles.
SMO_TARGET_AVX2 inline int usable_at_rank(const std::int32_t* column, const double* gathered,
                                          __m128i has_up, __m256d best, __m128i& slot, __m256d& v,
                                          __m256d& usable) {
    const __m128i none = _mm_set1_epi32(-1);
    slot = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column));
    const __m128i may_decrease = _mm_and_si128(has_up, _mm_cmpgt_epi32(slot, none));
    // Returning here leaves v and usable unset, so a caller must test the returned mask before it
    // reads either.
    if (_mm_movemask_ps(_mm_castsi128_ps(may_decrease)) == 0) {
        return 0;
    }
    v = _mm256_sub_pd(best, _mm256_loadu_pd(gathered));
    // !(0.0 >= v)
    usable = _mm256_and_pd(as_wide_mask(may_decrease),
                           _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_NLE_UQ));
    return _mm256_movemask_pd(usable);
}

// Runs the up pass of four groups, then packs the usable lanes of each rank to the end of the
// queue. A full queue ends the call early with the position in `at`; the caller uses up the
// entries and calls again until at.block reaches padded_groups. The queue is ordered by block,
// then rank, then lane, so the groups of one block are interleaved.
SMO_TARGET_AVX2 inline std::int32_t sweep_groups(
    SweepPosition& at, std::int32_t ranks, std::int32_t padded_groups, const std::int32_t* up_slots,
    const std::int32_t* down_slots, const double* gradient, double* gathered,
    double* best_up_gradient, std::int32_t* best_up_index, std::int32_t capacity,
    const UsableQueue& queue) {
    const __m128i none = _mm_set1_epi32(-1);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    std::int32_t count = 0;
    for (; at.block < padded_groups; at.block += 4, at.up_done = false) {
        const std::int32_t b = at.block;
        __m256d best;
        __m128i best_index;
        up_block(at, ranks, padded_groups, up_slots, gradient, gathered, best_up_gradient,
                 best_up_index, best, best_index);
        const __m128i has_up = _mm_xor_si128(_mm_cmpeq_epi32(best_index, none), none);
        // Leaving by continue still runs the loop's step, which moves to the next block and clears
        // up_done, so that its up pass is run.
        if (_mm_movemask_ps(_mm_castsi128_ps(has_up)) == 0) {
            continue;
        }
        const __m256i group = _mm256_zextsi128_si256(_mm_add_epi32(lane, _mm_set1_epi32(b)));
        const __m256i index_of_best = _mm256_zextsi128_si256(best_index);
        // The offset is computed in ptrdiff_t, since rank times padded_groups may not fit in 32
        // bits.
        const std::int32_t* column =
            down_slots + b + static_cast<std::ptrdiff_t>(at.rank) * padded_groups;
        for (std::int32_t k = at.rank; k < ranks; ++k, column += padded_groups) {
            // Tested before the rank is looked at, so the resumed call repeats nothing and misses
            // nothing. A capacity below kMaxLanes would stop here with an empty queue on each call
            // and make no progress.
            if (count > capacity - kMaxLanes) {
                at.rank = k;
                return count;
            }
            __m128i slot;
            __m256d v;
            __m256d usable;
            const int mask =
                usable_at_rank(column, gathered + 4 * k, has_up, best, slot, v, usable);
            if (mask == 0) {
                continue;
            }
            const __m256i narrow = _mm256_zextsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompress.narrow[mask])));
            const __m256i wide =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kCompress.wide[mask]));
            // Each store writes four places whatever the mask; those past the popcount are
            // leftovers that the next store overwrites. With mask 1010 at count = 7, places 7 and
            // 8 are live and the next store starts at 9.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(queue.t + count),
                             _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
                                 _mm256_zextsi128_si256(slot), narrow)));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(queue.i + count),
                _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(index_of_best, narrow)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(queue.g + count),
                             _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(group, narrow)));
            _mm256_storeu_pd(queue.v + count, _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(
                                                  _mm256_castpd_si256(v), wide)));
            count += __builtin_popcount(static_cast<unsigned>(mask));
        }
    }
    return count;
}

// Lanes 0-3 of GainLanes back from registers, the 32-bit results from
// their 64-bit lanes.
SMO_TARGET_AVX2 inline void store_lanes(__m256d best_gain, __m256i best_group, __m256i best_t,
                                        __m256i best_i, __m256d top, GainLanes& lanes) {
    // Lanes from 4 up are not written and keep what they held.
    _mm256_storeu_pd(lanes.gain, best_gain);
    _mm256_storeu_pd(lanes.top, top);
    alignas(32) std::int64_t wide[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(wide), best_group);
    for (int l = 0; l < 4; ++l) lanes.group[l] = static_cast<std::int32_t>(wide[l]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(wide), best_t);
    for (int l = 0; l < 4; ++l) lanes.t[l] = static_cast<std::int32_t>(wide[l]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(wide), best_i);
    for (int l = 0; l < 4; ++l) lanes.i[l] = static_cast<std::int32_t>(wide[l]);
}

// Packing has moved entries out of their groups' lanes, so a lane can meet groups in any order and
// ties need the group compared. The variable needs no comparison: within a group entries arrive in
// ascending index, so the one already held is the lower.
SMO_TARGET_AVX2 inline void reduce_gains(std::int32_t count, const double* q_tt, const double* q_ii,
                                         const double* q_it, const UsableQueue& queue,
                                         GainLanes& lanes) {
    const __m256d big = _mm256_set1_pd(BIG);
    const __m256d sign = _mm256_set1_pd(-0.0);
    // Lanes 0-3 run in registers; the 32-bit results ride in 64-bit lanes.
    __m256d best_gain = _mm256_loadu_pd(lanes.gain);
    __m256i best_group = widen(lanes.group);
    __m256i best_t = widen(lanes.t);
    __m256i best_i = widen(lanes.i);
    __m256d top = _mm256_loadu_pd(lanes.top);
    std::int32_t unpaired = 0;
    std::int32_t e = 0;
    for (; e + 4 <= count; e += 4) {
        const __m256d eta =
            _mm256_sub_pd(_mm256_add_pd(_mm256_loadu_pd(q_tt + e), _mm256_loadu_pd(q_ii + e)),
                          _mm256_loadu_pd(q_it + e));
        const __m256d v = _mm256_loadu_pd(queue.v + e);
        // Flipping the sign bit negates the quotient exactly. With q_tt = 3, q_ii = 2, q_it = 1
        // and v = 4, eta is 4 and the gain is -4.
        const __m256d gain = _mm256_xor_pd(_mm256_div_pd(_mm256_mul_pd(v, v), eta), sign);
        // A NaN gain fails the ordered comparison and is counted as unpaired, as in gain_one.
        const __m256d paired = _mm256_cmp_pd(gain, big, _CMP_LT_OQ);
        unpaired += 4 - __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(paired)));
        // Blending by paired keeps the violation of an unpaired entry, NaN included, out of top.
        top = _mm256_blendv_pd(top, _mm256_max_pd(top, v), paired);
        const __m256i g = widen(queue.g + e);
        const __m256d less = _mm256_cmp_pd(gain, best_gain, _CMP_LT_OQ);
        const __m256d equal = _mm256_cmp_pd(gain, best_gain, _CMP_EQ_OQ);
        const __m256d lower_group = _mm256_castsi256_pd(_mm256_cmpgt_epi64(best_group, g));
        const __m256d take =
            _mm256_and_pd(paired, _mm256_or_pd(less, _mm256_and_pd(equal, lower_group)));
        const __m256i take_int = _mm256_castpd_si256(take);
        best_gain = _mm256_blendv_pd(best_gain, gain, take);
        best_group = _mm256_blendv_epi8(best_group, g, take_int);
        best_t = _mm256_blendv_epi8(best_t, widen(queue.t + e), take_int);
        best_i = _mm256_blendv_epi8(best_i, widen(queue.i + e), take_int);
    }
    // The registers must be stored before the tail runs, because gain_one compares with and
    // updates lane 0 in memory. The tail's entries come after all those lane 0 has seen, so the
    // tie rule still holds.
    store_lanes(best_gain, best_group, best_t, best_i, top, lanes);
    lanes.unpaired += unpaired;
    for (; e < count; ++e) {
        gain_one(e, q_tt, q_ii, q_it, queue, lanes, 0);
    }
}

SMO_TARGET_AVX2 inline void subtract_columns(std::int32_t n_vars, const double* column_i,
                                             const double* column_j, double d, double* gradient) {
    const __m256d step = _mm256_set1_pd(d);
    std::int32_t k = 0;
    for (; k + 4 <= n_vars; k += 4) {
        const __m256d difference =
            _mm256_sub_pd(_mm256_loadu_pd(column_i + k), _mm256_loadu_pd(column_j + k));
        _mm256_storeu_pd(gradient + k, _mm256_sub_pd(_mm256_loadu_pd(gradient + k),
                                                     _mm256_mul_pd(difference, step)));
    }
    // The last n_vars % 4 elements: for n_vars = 10 the vector loop covers 0 to 7 and this call
    // covers 8 and 9. The plain loop's pointers are restrict, so gradient must not overlap either
    // column.
    subtract_columns_plain(n_vars - k, column_i + k, column_j + k, d, gradient + k);
}

// Takes each usable entry's gain on the spot, with lane l serving group at.block + l throughout.
// If a usable entry's up candidate has no fragment, it returns that candidate; the caller fills
// the fragment and calls again with the same `at`, arrays and lanes. Results so far are in lanes
// by then, so lanes must not be reset between these calls.
SMO_TARGET_AVX2 inline std::int32_t sweep_gains(
    SweepPosition& at, std::int32_t ranks, std::int32_t padded_groups, const std::int32_t* up_slots,
    const std::int32_t* down_slots, const double* gradient, double* gathered,
    double* best_up_gradient, std::int32_t* best_up_index, const KeptRows& kept, GainLanes& lanes) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d big = _mm256_set1_pd(BIG);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m128i none = _mm_set1_epi32(-1);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    // In locals: the vector stores below may alias anything, and the
    // fields would be read again after each.
    const double* const diagonal = kept.diagonal;
    const double* const fragments = kept.fragments;
    const std::int32_t* const row_slot = kept.row_slot;
    const __m256i length = _mm256_set1_epi64x(kept.fragment_length);
    // The 32-bit results ride in 64-bit lanes, as in reduce_gains.
    __m256d best_gain = _mm256_loadu_pd(lanes.gain);
    __m256i best_group = widen(lanes.group);
    __m256i best_t = widen(lanes.t);
    __m256i best_i = widen(lanes.i);
    __m256d top = _mm256_loadu_pd(lanes.top);
    std::int32_t unpaired = 0;
    std::int32_t usable_entries = 0;
    std::int32_t need = -1;
    for (; at.block < padded_groups; at.block += 4, at.up_done = false) {
        const std::int32_t b = at.block;
        __m256d best;
        __m128i best_index;
        up_block(at, ranks, padded_groups, up_slots, gradient, gathered, best_up_gradient,
                 best_up_index, best, best_index);
        const __m128i has_up = _mm_xor_si128(_mm_cmpeq_epi32(best_index, none), none);
        if (_mm_movemask_ps(_mm_castsi128_ps(has_up)) == 0) {
            continue;
        }
        // Each lane's up candidate's fragment start and Q(i, i), looked up
        // when the block first has a usable entry: most blocks of a late
        // iteration have none.
        bool looked_up = false;
        int has_row = 0;
        __m256i start = _mm256_setzero_si256();
        __m256d q_ii = zero;
        const __m256i group = _mm256_cvtepi32_epi64(_mm_add_epi32(lane, _mm_set1_epi32(b)));
        const __m256i index_of_best = _mm256_cvtepi32_epi64(best_index);
        const std::int32_t* column =
            down_slots + b + static_cast<std::ptrdiff_t>(at.rank) * padded_groups;
        for (std::int32_t k = at.rank; k < ranks; ++k, column += padded_groups) {
            __m128i slot;
            __m256d v;
            __m256d usable;
            const int mask =
                usable_at_rank(column, gathered + 4 * k, has_up, best, slot, v, usable);
            if (mask == 0) {
                continue;
            }
            if (!looked_up) {
                // Lanes without an up candidate hold index -1; the mask keeps them from being read
                // and leaves -1, the same value as a missing fragment.
                const __m128i row = _mm_mask_i32gather_epi32(none, row_slot, best_index, has_up, 4);
                has_row = _mm_movemask_ps(
                    _mm_castsi128_ps(_mm_and_si128(has_up, _mm_cmpgt_epi32(row, none))));
                // The product is formed in 64 bits, so a large cache does not overflow the offset.
                // A row of -1 gives a meaningless start, but the test below stops before a usable
                // lane could read through it.
                start = _mm256_mul_epi32(_mm256_cvtepi32_epi64(row), length);
                q_ii =
                    _mm256_mask_i32gather_pd(zero, diagonal, best_index, as_wide_mask(has_up), 8);
                looked_up = true;
            }
            // Only lanes with a usable entry at this rank matter. Nothing of rank k has been
            // counted yet, so the resumed call can take it whole. Several missing fragments are
            // reported one per call: if lanes 1 and 3 lack theirs, lane 1's candidate is returned
            // first.
            if ((mask & ~has_row) != 0) {
                alignas(16) std::int32_t index[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(index), best_index);
                need = index[__builtin_ctz(static_cast<unsigned>(mask & ~has_row))];
                at.rank = k;
                break;
            }
            // Lanes that are not usable read no memory and get 0.0.
            const __m256d q_tt = _mm256_mask_i32gather_pd(zero, diagonal, slot, usable, 8);
            // The rank k is the place within the fragment: row slot 3 with a fragment length of 20
            // at rank 2 reads element 62. This needs the sweep's ranks to agree with the cache's.
            const __m256d q_it = _mm256_mask_i64gather_pd(
                zero, fragments, _mm256_add_epi64(start, _mm256_set1_epi64x(k)), usable, 8);
            const __m256d eta = _mm256_sub_pd(_mm256_add_pd(q_tt, q_ii), q_it);
            const __m256d gain = _mm256_xor_pd(_mm256_div_pd(_mm256_mul_pd(v, v), eta), sign);
            // The usable mask is needed as well: the other lanes compute with zeros for their
            // entries and could show a gain below BIG that belongs to no entry.
            const __m256d paired = _mm256_and_pd(usable, _mm256_cmp_pd(gain, big, _CMP_LT_OQ));
            usable_entries += __builtin_popcount(static_cast<unsigned>(mask));
            unpaired += __builtin_popcount(static_cast<unsigned>(mask)) -
                        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(paired)));
            top = _mm256_blendv_pd(top, _mm256_max_pd(top, v), paired);
            // A lane meets its groups in ascending order and a group's
            // variables in ascending index, so a strict comparison keeps
            // the lowest group and then the lowest t on ties.
            const __m256d take = _mm256_and_pd(paired, _mm256_cmp_pd(gain, best_gain, _CMP_LT_OQ));
            const __m256i take_int = _mm256_castpd_si256(take);
            best_gain = _mm256_blendv_pd(best_gain, gain, take);
            best_group = _mm256_blendv_epi8(best_group, group, take_int);
            best_t = _mm256_blendv_epi8(best_t, _mm256_cvtepi32_epi64(slot), take_int);
            best_i = _mm256_blendv_epi8(best_i, index_of_best, take_int);
        }
        // Breaking here skips the loop's step, so at.block and up_done stay on this block. The
        // next call reloads its up results and looks the rows up anew, which finds the fragment
        // just filled.
        if (need >= 0) {
            break;
        }
    }
    store_lanes(best_gain, best_group, best_t, best_i, top, lanes);
    lanes.unpaired += unpaired;
    lanes.usable += usable_entries;
    return need;
}

// Values follow the field order of SweepKernels, the lane count first. The functions may be called
// only where the processor has AVX2, which simd_variant_supported tests.
inline constexpr SweepKernels kKernels = {4, sweep_groups, reduce_gains, subtract_columns,
                                          sweep_gains};

}  // namespace smo::detail::avx2

#endif
