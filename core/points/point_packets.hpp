// The vector operations the point lanes (point_lanes_vector.hpp) are written
// over: four doubles per instruction for AVX2, eight for AVX-512 (F, DQ, VL),
// by function attribute, without FMA. Each is one or a few instructions,
// always inlined into the lanes, which carry the same attribute; each
// arithmetic operation is the scalar one in every lane.
//
//   D  doubles          M  a lane mask for D
//   W  64-bit integers, one per lane (gather indices, exponent bits)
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
    using W = __m256i;

    SMO_POINT_PACKET_AVX2 D set1(double x) { return _mm256_set1_pd(x); }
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

    SMO_POINT_PACKET_AVX2 W index_load(const std::int64_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    // base[index] in every lane.
    SMO_POINT_PACKET_AVX2 D gather(const double* base, W index) {
        return _mm256_i64gather_pd(base, index, 8);
    }
};

}  // namespace smo::detail::point_avx2

namespace smo::detail::point_avx512 {

struct Packets {
    static constexpr std::int32_t kLanes = 8;
    using D = __m512d;
    using M = __mmask8;
    using W = __m512i;
    // Every lane: the masked forms name what the other lanes get, where the
    // plain ones leave it undefined (which GCC then warns about).
    static constexpr __mmask8 kAll = 0xff;

    SMO_POINT_PACKET_AVX512 D set1(double x) { return _mm512_set1_pd(x); }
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

    SMO_POINT_PACKET_AVX512 W index_load(const std::int64_t* p) {
        return _mm512_loadu_si512(static_cast<const void*>(p));
    }
    SMO_POINT_PACKET_AVX512 D gather(const double* base, W index) {
        return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), kAll, index, base, 8);
    }
};

}  // namespace smo::detail::point_avx512

#endif
