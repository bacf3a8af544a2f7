// The sweep kernels (sweep_kernels.hpp) at four doubles per instruction,
// compiled for AVX2 by function attribute, without FMA.
#pragma once

#include "simd_variant.hpp"
#include "sweep_kernels.hpp"

#if SMO_HAS_X86_VARIANTS
#include <immintrin.h>

#define SMO_TARGET_AVX2 __attribute__((target("avx2")))

namespace smo::detail::avx2 {

// For a 4-bit lane mask: the 32-bit lane indices that move the chosen lanes
// to the front (for the doubles, each lane's two halves).
struct CompressTables {
    std::int32_t narrow[16][4];
    std::int32_t wide[16][8];
    constexpr CompressTables() : narrow(), wide() {
        for (int m = 0; m < 16; ++m) {
            int out = 0;
            for (int l = 0; l < 4; ++l) {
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

SMO_TARGET_AVX2 inline __m256i widen(const std::int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

SMO_TARGET_AVX2 inline std::int32_t sweep_groups(
    SweepPosition& at, std::int32_t ranks, std::int32_t padded_groups, const std::int32_t* up_slots,
    const std::int32_t* down_slots, const double* gradient, double* gathered,
    double* best_up_gradient, std::int32_t* best_up_index, std::int32_t capacity,
    const UsableQueue& queue) {
    const __m256d minus_big = _mm256_set1_pd(-BIG);
    const __m256d minus_infinity = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
    const __m256d zero = _mm256_setzero_pd();
    const __m128i none = _mm_set1_epi32(-1);
    const __m128i no_variable = _mm_set1_epi32(kNoVariable);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    std::int32_t count = 0;
    for (; at.block < padded_groups; at.block += 4, at.up_done = false) {
        const std::int32_t b = at.block;
        __m256d best;
        __m128i best_index;
        if (!at.up_done) {
            // Up pass, keeping every member's gradient for the down pass.
            best = minus_big;
            __m256d best_wide = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            const std::int32_t* column = up_slots + b;
            for (std::int32_t k = 0; k < ranks; ++k, column += padded_groups) {
                const __m128i slot = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column));
                const __m256d member =
                    _mm256_xor_pd(as_wide_mask(_mm_cmpeq_epi32(slot, no_variable)),
                                  _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
                const __m128i t = _mm_max_epi32(slot, _mm_xor_si128(slot, none));
                const __m256d grad = _mm256_mask_i32gather_pd(zero, gradient, t, member, 8);
                _mm256_storeu_pd(gathered + 4 * k, grad);
                const __m256d may_increase = as_wide_mask(_mm_cmpgt_epi32(slot, none));
                const __m256d take =
                    _mm256_and_pd(may_increase, _mm256_cmp_pd(grad, best, _CMP_GT_OQ));
                best = _mm256_blendv_pd(best, grad, take);
                best_wide = _mm256_blendv_pd(
                    best_wide, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(slot)), take);
            }
            best_index = low_halves(best_wide);
            _mm256_storeu_pd(best_up_gradient + b,
                             _mm256_blendv_pd(best, minus_infinity,
                                              as_wide_mask(_mm_cmpeq_epi32(best_index, none))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(best_up_index + b), best_index);
            at.up_done = true;
            at.rank = 0;
        } else {
            best = _mm256_loadu_pd(best_up_gradient + b);
            best_index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(best_up_index + b));
        }
        const __m128i has_up = _mm_xor_si128(_mm_cmpeq_epi32(best_index, none), none);
        if (_mm_movemask_ps(_mm_castsi128_ps(has_up)) == 0) {
            continue;
        }
        const __m256i group = _mm256_zextsi128_si256(_mm_add_epi32(lane, _mm_set1_epi32(b)));
        const __m256i index_of_best = _mm256_zextsi128_si256(best_index);
        const std::int32_t* column =
            down_slots + b + static_cast<std::ptrdiff_t>(at.rank) * padded_groups;
        for (std::int32_t k = at.rank; k < ranks; ++k, column += padded_groups) {
            if (count > capacity - kMaxLanes) {
                at.rank = k;
                return count;
            }
            const __m128i slot = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column));
            const __m128i may_decrease = _mm_and_si128(has_up, _mm_cmpgt_epi32(slot, none));
            if (_mm_movemask_ps(_mm_castsi128_ps(may_decrease)) == 0) {
                continue;
            }
            const __m256d v = _mm256_sub_pd(best, _mm256_loadu_pd(gathered + 4 * k));
            // !(0.0 >= v)
            const __m256d usable =
                _mm256_and_pd(as_wide_mask(may_decrease), _mm256_cmp_pd(v, zero, _CMP_NLE_UQ));
            const int mask = _mm256_movemask_pd(usable);
            if (mask == 0) {
                continue;
            }
            const __m256i narrow = _mm256_zextsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompress.narrow[mask])));
            const __m256i wide =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kCompress.wide[mask]));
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
        const __m256d gain = _mm256_xor_pd(_mm256_div_pd(_mm256_mul_pd(v, v), eta), sign);
        const __m256d paired = _mm256_cmp_pd(gain, big, _CMP_LT_OQ);
        unpaired += 4 - __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(paired)));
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
    _mm256_storeu_pd(lanes.gain, best_gain);
    _mm256_storeu_pd(lanes.top, top);
    alignas(32) std::int64_t wide[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(wide), best_group);
    for (int l = 0; l < 4; ++l) lanes.group[l] = static_cast<std::int32_t>(wide[l]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(wide), best_t);
    for (int l = 0; l < 4; ++l) lanes.t[l] = static_cast<std::int32_t>(wide[l]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(wide), best_i);
    for (int l = 0; l < 4; ++l) lanes.i[l] = static_cast<std::int32_t>(wide[l]);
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
    subtract_columns_plain(n_vars - k, column_i + k, column_j + k, d, gradient + k);
}

inline constexpr SweepKernels kKernels = {4, sweep_groups, reduce_gains, subtract_columns};

}  // namespace smo::detail::avx2

#endif
