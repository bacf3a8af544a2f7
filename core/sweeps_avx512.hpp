// The sweep kernels (sweep_kernels.hpp) at eight doubles per instruction,
// compiled for AVX-512 (F, DQ, VL, BW) by function attribute, without FMA.
#pragma once

#include "sweep_kernels.hpp"

#if SMO_HAS_X86_VARIANTS
#include <immintrin.h>

#define SMO_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))

namespace smo::detail::avx512 {

SMO_TARGET_AVX512 inline void up_pass(std::int32_t ranks, std::int32_t padded_groups,
                                      const std::int32_t* slots, const double* gradient,
                                      double* best_up_gradient, std::int32_t* best_up_index) {
    const __m512d minus_big = _mm512_set1_pd(-BIG);
    const __m512d minus_infinity = _mm512_set1_pd(-std::numeric_limits<double>::infinity());
    const __m512d zero = _mm512_setzero_pd();
    const __m256i none = _mm256_set1_epi32(-1);
    for (std::int32_t g = 0; g < padded_groups; g += 8) {
        __m512d best = minus_big;
        __m256i best_index = none;
        const std::int32_t* column = slots + g;
        for (std::int32_t k = 0; k < ranks; ++k, column += padded_groups) {
            const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column));
            const __mmask8 may_increase = _mm256_cmpgt_epi32_mask(index, none);
            const __m512d grad = _mm512_mask_i32gather_pd(zero, may_increase, index, gradient, 8);
            const __mmask8 take = _mm512_mask_cmp_pd_mask(may_increase, grad, best, _CMP_GT_OQ);
            best = _mm512_mask_mov_pd(best, take, grad);
            best_index = _mm256_mask_mov_epi32(best_index, take, index);
        }
        best = _mm512_mask_mov_pd(best, _mm256_cmpeq_epi32_mask(best_index, none), minus_infinity);
        _mm512_storeu_pd(best_up_gradient + g, best);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(best_up_index + g), best_index);
    }
}

SMO_TARGET_AVX512 inline std::int32_t queue_usable(
    std::int32_t& t_io, std::int32_t n_vars, const double* lower_bound, const double* alpha,
    const double* gradient, const double* group_of, const double* best_up_gradient,
    const std::int32_t* best_up_index, std::int32_t capacity, const UsableQueue& queue) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d minus_infinity = _mm512_set1_pd(-std::numeric_limits<double>::infinity());
    const __m512d one = _mm512_set1_pd(1.0);
    const __m256i none = _mm256_set1_epi32(-1);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    std::int32_t t = t_io;
    std::int32_t count = 0;
    for (; t + 8 <= n_vars && count <= capacity - 8; t += 8) {
        const __m512d lower = _mm512_loadu_pd(lower_bound + t);
        const __m512d a = _mm512_loadu_pd(alpha + t);
        // !(lower_bound >= alpha)
        const __mmask8 may_decrease = _mm512_cmp_pd_mask(lower, a, _CMP_NGE_UQ);
        if (may_decrease == 0) {
            continue;
        }
        const __m256i g =
            _mm512_maskz_cvttpd_epi32(0xFF, _mm512_sub_pd(_mm512_loadu_pd(group_of + t), one));
        const __m512d up = _mm512_mask_i32gather_pd(minus_infinity, may_decrease, g,
                                                    best_up_gradient, 8);
        const __m512d v = _mm512_sub_pd(up, _mm512_loadu_pd(gradient + t));
        // A group has an up candidate unless its best is -infinity; then
        // !(0.0 >= v).
        const __mmask8 has_up = _mm512_cmp_pd_mask(up, minus_infinity, _CMP_NEQ_OQ);
        const __mmask8 usable = _mm512_mask_cmp_pd_mask(has_up, v, zero, _CMP_NLE_UQ);
        if (usable == 0) {
            continue;
        }
        const __m256i i = _mm256_mmask_i32gather_epi32(none, usable, g, best_up_index, 4);
        const __m256i index = _mm256_add_epi32(lane, _mm256_set1_epi32(t));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(queue.t + count),
                            _mm256_maskz_compress_epi32(usable, index));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(queue.i + count),
                            _mm256_maskz_compress_epi32(usable, i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(queue.g + count),
                            _mm256_maskz_compress_epi32(usable, g));
        _mm512_storeu_pd(queue.v + count, _mm512_maskz_compress_pd(usable, v));
        count += __builtin_popcount(static_cast<unsigned>(usable));
    }
    if (t + 8 > n_vars && count <= capacity - 8) {
        for (; t < n_vars; ++t) {
            count = queue_one(t, lower_bound, alpha, gradient, group_of, best_up_gradient,
                              best_up_index, count, queue);
        }
    }
    t_io = t;
    return count;
}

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
        const __mmask8 live = left >= 8 ? static_cast<__mmask8>(0xFF)
                                        : static_cast<__mmask8>((1u << left) - 1u);
        const __m512d eta = _mm512_sub_pd(
            _mm512_add_pd(_mm512_maskz_loadu_pd(live, q_tt + e), _mm512_maskz_loadu_pd(live, q_ii + e)),
            _mm512_maskz_loadu_pd(live, q_it + e));
        const __m512d v = _mm512_maskz_loadu_pd(live, queue.v + e);
        const __m512d gain = _mm512_xor_pd(_mm512_div_pd(_mm512_mul_pd(v, v), eta), sign);
        const __mmask8 paired = _mm512_mask_cmp_pd_mask(live, gain, big, _CMP_LT_OQ);
        unpaired += __builtin_popcount(static_cast<unsigned>(live & ~paired));
        top = _mm512_mask_max_pd(top, paired, top, v);
        const __m256i g = _mm256_maskz_loadu_epi32(live, queue.g + e);
        const __mmask8 less = _mm512_mask_cmp_pd_mask(paired, gain, best_gain, _CMP_LT_OQ);
        const __mmask8 equal = _mm512_mask_cmp_pd_mask(paired, gain, best_gain, _CMP_EQ_OQ);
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

SMO_TARGET_AVX512 inline void subtract_columns(std::int32_t n_vars, const double* column_i,
                                               const double* column_j, double d,
                                               double* gradient) {
    const __m512d step = _mm512_set1_pd(d);
    std::int32_t k = 0;
    for (; k + 8 <= n_vars; k += 8) {
        const __m512d difference =
            _mm512_sub_pd(_mm512_loadu_pd(column_i + k), _mm512_loadu_pd(column_j + k));
        _mm512_storeu_pd(gradient + k,
                         _mm512_sub_pd(_mm512_loadu_pd(gradient + k), _mm512_mul_pd(difference, step)));
    }
    subtract_columns_plain(n_vars - k, column_i + k, column_j + k, d, gradient + k);
}

inline constexpr SweepKernels kKernels = {up_pass, queue_usable, reduce_gains, subtract_columns};

}  // namespace smo::detail::avx512

#endif
