// The vector operations the point lanes (point_lanes_vector.hpp) are written
// over: four doubles per instruction for AVX2, eight for AVX-512 (F, DQ, VL),
// by function attribute, without FMA. Each is one or a few instructions,
// always inlined into the lanes, which carry the same attribute; each
// arithmetic operation is the scalar one in every lane.
//
//   D  doubles          M  a lane mask for D
//
// The features of the lanes' points are loaded a point at a time (a vector
// of consecutive features) and transposed, so that vector j holds feature j
// of every lane's point: gathers cost several times more here.
#pragma once

#include <cstdint>

#include "base/simd_variant.hpp"

#if SMO_HAS_X86_VARIANTS
#include <immintrin.h>

#define SMO_POINT_TARGET_AVX2 __attribute__((target("avx2")))
#define SMO_POINT_PACKET_AVX2 __attribute__((always_inline)) SMO_POINT_TARGET_AVX2 static inline
#define SMO_POINT_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl")))
#define SMO_POINT_PACKET_AVX512 __attribute__((always_inline)) SMO_POINT_TARGET_AVX512 static inline

namespace smo::detail::point_avx2 {

struct Packets {
    static constexpr std::int32_t kLanes = 4;
    using D = __m256d;
    using M = __m256d;

    SMO_POINT_PACKET_AVX2 D set1(double x) { return _mm256_set1_pd(x); }
    SMO_POINT_PACKET_AVX2 D load(const double* p) { return _mm256_loadu_pd(p); }
    SMO_POINT_PACKET_AVX2 void store(double* p, D x) { _mm256_storeu_pd(p, x); }
    SMO_POINT_PACKET_AVX2 D add(D a, D b) { return _mm256_add_pd(a, b); }
    SMO_POINT_PACKET_AVX2 D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    SMO_POINT_PACKET_AVX2 D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    SMO_POINT_PACKET_AVX2 D div(D a, D b) { return _mm256_div_pd(a, b); }
    // |x|: the sign bit cleared.
    SMO_POINT_PACKET_AVX2 D magnitude(D x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
    // Toward zero, as a conversion to an integer and back gives it where the
    // integer fits.
    SMO_POINT_PACKET_AVX2 D truncate(D x) { return _mm256_round_pd(x, _MM_FROUND_TO_ZERO); }
    // The larger and the smaller of two numbers that are not NaN.
    SMO_POINT_PACKET_AVX2 D max(D a, D b) { return _mm256_max_pd(a, b); }
    SMO_POINT_PACKET_AVX2 D min(D a, D b) { return _mm256_min_pd(a, b); }
    // Where m: a, else b.
    SMO_POINT_PACKET_AVX2 D select(M m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
    // Ordered comparisons (false where either is NaN), and x != x.
    SMO_POINT_PACKET_AVX2 M lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    SMO_POINT_PACKET_AVX2 M gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    SMO_POINT_PACKET_AVX2 M ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    SMO_POINT_PACKET_AVX2 M eq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    SMO_POINT_PACKET_AVX2 M is_nan(D a) { return _mm256_cmp_pd(a, a, _CMP_UNORD_Q); }

    // 2^k for whole k with -1022 <= k <= 1023, from its exponent bits.
    SMO_POINT_PACKET_AVX2 D power_of_two(D k) {
        const __m256i e = _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(k));
        return _mm256_castsi256_pd(
            _mm256_slli_epi64(_mm256_add_epi64(e, _mm256_set1_epi64x(1023)), 52));
    }

    SMO_POINT_PACKET_AVX2 D negate(D x) { return _mm256_xor_pd(x, _mm256_set1_pd(-0.0)); }

    // p[0 .. count-1], the other lanes +0.0 and never read (count < 4).
    SMO_POINT_PACKET_AVX2 D load_first(const double* p, std::int32_t count) {
        const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
        const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), lane);
        return _mm256_maskload_pd(p, mask);
    }
    // Rows to columns: afterwards x[j] holds element j of every former row.
    SMO_POINT_PACKET_AVX2 void transpose(D (&x)[kLanes]) {
        const D t0 = _mm256_unpacklo_pd(x[0], x[1]);
        const D t1 = _mm256_unpackhi_pd(x[0], x[1]);
        const D t2 = _mm256_unpacklo_pd(x[2], x[3]);
        const D t3 = _mm256_unpackhi_pd(x[2], x[3]);
        x[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        x[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        x[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        x[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
};

}  // namespace smo::detail::point_avx2

namespace smo::detail::point_avx512 {

struct Packets {
    static constexpr std::int32_t kLanes = 8;
    using D = __m512d;
    using M = __mmask8;
    // Every lane: the masked forms name what the other lanes get, where the
    // plain ones leave it undefined (which GCC then warns about).
    static constexpr __mmask8 kAll = 0xff;

    SMO_POINT_PACKET_AVX512 D set1(double x) { return _mm512_set1_pd(x); }
    SMO_POINT_PACKET_AVX512 D load(const double* p) { return _mm512_loadu_pd(p); }
    SMO_POINT_PACKET_AVX512 void store(double* p, D x) { _mm512_storeu_pd(p, x); }
    SMO_POINT_PACKET_AVX512 D add(D a, D b) { return _mm512_add_pd(a, b); }
    SMO_POINT_PACKET_AVX512 D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    SMO_POINT_PACKET_AVX512 D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    SMO_POINT_PACKET_AVX512 D div(D a, D b) { return _mm512_div_pd(a, b); }
    SMO_POINT_PACKET_AVX512 D magnitude(D x) { return _mm512_abs_pd(x); }
    SMO_POINT_PACKET_AVX512 D truncate(D x) {
        return _mm512_maskz_roundscale_pd(kAll, x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    }
    SMO_POINT_PACKET_AVX512 D max(D a, D b) { return _mm512_maskz_max_pd(kAll, a, b); }
    SMO_POINT_PACKET_AVX512 D min(D a, D b) { return _mm512_maskz_min_pd(kAll, a, b); }
    SMO_POINT_PACKET_AVX512 D select(M m, D a, D b) { return _mm512_mask_mov_pd(b, m, a); }
    SMO_POINT_PACKET_AVX512 M lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    SMO_POINT_PACKET_AVX512 M gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    SMO_POINT_PACKET_AVX512 M ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    SMO_POINT_PACKET_AVX512 M eq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    SMO_POINT_PACKET_AVX512 M is_nan(D a) { return _mm512_cmp_pd_mask(a, a, _CMP_UNORD_Q); }

    SMO_POINT_PACKET_AVX512 D power_of_two(D k) {
        const __m512i e = _mm512_maskz_cvtepi32_epi64(kAll, _mm512_maskz_cvttpd_epi32(kAll, k));
        return _mm512_castsi512_pd(
            _mm512_maskz_slli_epi64(kAll, _mm512_add_epi64(e, _mm512_set1_epi64(1023)), 52));
    }

    SMO_POINT_PACKET_AVX512 D negate(D x) {
        return _mm512_castsi512_pd(
            _mm512_xor_si512(_mm512_castpd_si512(x), _mm512_set1_epi64(INT64_MIN)));
    }

    SMO_POINT_PACKET_AVX512 D load_first(const double* p, std::int32_t count) {
        return _mm512_maskz_loadu_pd(static_cast<__mmask8>((1U << count) - 1U), p);
    }
    SMO_POINT_PACKET_AVX512 void transpose(D (&x)[kLanes]) {
        D t[kLanes];
        for (int r = 0; r < kLanes; r += 2) {
            t[r] = _mm512_maskz_unpacklo_pd(kAll, x[r], x[r + 1]);
            t[r + 1] = _mm512_maskz_unpackhi_pd(kAll, x[r], x[r + 1]);
        }
        // 128-bit pairs: rows 0-3 and 4-7 each hold four of every element.
        const __m512i low_pairs = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
        const __m512i high_pairs = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
        D u[kLanes];
        for (int h = 0; h < 2; ++h) {
            const int r = 4 * h;
            u[r + 0] = _mm512_permutex2var_pd(t[r + 0], low_pairs, t[r + 2]);   // elements 0, 4
            u[r + 1] = _mm512_permutex2var_pd(t[r + 0], high_pairs, t[r + 2]);  // elements 2, 6
            u[r + 2] = _mm512_permutex2var_pd(t[r + 1], low_pairs, t[r + 3]);   // elements 1, 5
            u[r + 3] = _mm512_permutex2var_pd(t[r + 1], high_pairs, t[r + 3]);  // elements 3, 7
        }
        const __m512i low_halves = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
        const __m512i high_halves = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
        x[0] = _mm512_permutex2var_pd(u[0], low_halves, u[4]);
        x[4] = _mm512_permutex2var_pd(u[0], high_halves, u[4]);
        x[2] = _mm512_permutex2var_pd(u[1], low_halves, u[5]);
        x[6] = _mm512_permutex2var_pd(u[1], high_halves, u[5]);
        x[1] = _mm512_permutex2var_pd(u[2], low_halves, u[6]);
        x[5] = _mm512_permutex2var_pd(u[2], high_halves, u[6]);
        x[3] = _mm512_permutex2var_pd(u[3], low_halves, u[7]);
        x[7] = _mm512_permutex2var_pd(u[3], high_halves, u[7]);
    }
};

}  // namespace smo::detail::point_avx512

#endif
