// The vector operations the sweep kernels (sweeps_vector.hpp) are written
// over, at four doubles per instruction, for AVX2 by function attribute,
// without FMA. Each is one or a few instructions, always inlined into the
// kernels, which carry the same attribute.
//
//   D    four doubles                     M   a lane mask for D (all ones or 0
//   I    four 32-bit indices                  per 64-bit lane)
//   IM   a lane mask for I (per 32 bits)  R   four 32-bit results, one per
//   W    four 64-bit integers                 64-bit lane, so that M selects them
//
// No masked loads: reduce_gains runs its entries after the last whole
// vector through the plain step, into lane 0.
#pragma once

#include <cstdint>

#include "base/simd_variant.hpp"

#if SMO_HAS_X86_VARIANTS
#include <immintrin.h>

#define SMO_TARGET_AVX2 __attribute__((target("avx2")))
#define SMO_PACKET_AVX2 __attribute__((always_inline)) SMO_TARGET_AVX2 static inline

namespace smo::detail::avx2 {

// For a 4-bit lane mask: the 32-bit lane indices that move the chosen
// lanes to the front (for the doubles, each lane's two halves).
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

struct Packets {
    static constexpr std::int32_t kLanes = 4;
    static constexpr bool kMaskedTail = false;
    using D = __m256d;
    using M = __m256d;
    using I = __m128i;
    using IM = __m128i;
    using R = __m256i;
    using W = __m256i;

    struct Compress {
        __m256i narrow;
        __m256i wide;
    };

    // Doubles.
    SMO_PACKET_AVX2 D zero() { return _mm256_setzero_pd(); }
    SMO_PACKET_AVX2 D set1(double x) { return _mm256_set1_pd(x); }
    SMO_PACKET_AVX2 D load(const double* p) { return _mm256_loadu_pd(p); }
    SMO_PACKET_AVX2 void store(double* p, D x) { _mm256_storeu_pd(p, x); }
    SMO_PACKET_AVX2 D add(D a, D b) { return _mm256_add_pd(a, b); }
    SMO_PACKET_AVX2 D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    SMO_PACKET_AVX2 D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    SMO_PACKET_AVX2 D div(D a, D b) { return _mm256_div_pd(a, b); }
    SMO_PACKET_AVX2 D bit_xor(D a, D b) { return _mm256_xor_pd(a, b); }
    // Where m: a, else b.
    SMO_PACKET_AVX2 D select(M m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
    // Where m: top > v ? top : v, else top.
    SMO_PACKET_AVX2 D max_where(M m, D top, D v) {
        return _mm256_blendv_pd(top, _mm256_max_pd(top, v), m);
    }
    // Ordered comparisons, within m (false outside it); not_le is !(a <= b).
    SMO_PACKET_AVX2 M lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    SMO_PACKET_AVX2 M lt_in(M m, D a, D b) { return _mm256_and_pd(m, lt(a, b)); }
    SMO_PACKET_AVX2 M gt_in(M m, D a, D b) {
        return _mm256_and_pd(m, _mm256_cmp_pd(a, b, _CMP_GT_OQ));
    }
    SMO_PACKET_AVX2 M eq_in(M m, D a, D b) {
        return _mm256_and_pd(m, _mm256_cmp_pd(a, b, _CMP_EQ_OQ));
    }
    SMO_PACKET_AVX2 M not_le_in(M m, D a, D b) {
        return _mm256_and_pd(m, _mm256_cmp_pd(a, b, _CMP_NLE_UQ));
    }
    SMO_PACKET_AVX2 M mask_or(M a, M b) { return _mm256_or_pd(a, b); }
    SMO_PACKET_AVX2 unsigned bits(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
    // base[index] where m, else 0.
    SMO_PACKET_AVX2 D gather(M m, const double* base, I index) {
        return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, index, m, 8);
    }
    // The double at each lane's byte address where m, else 0.
    SMO_PACKET_AVX2 D gather_at(M m, W address) {
        return _mm256_mask_i64gather_pd(_mm256_setzero_pd(), static_cast<const double*>(nullptr),
                                        address, m, 1);
    }

    // 32-bit indices.
    SMO_PACKET_AVX2 I index_set1(std::int32_t x) { return _mm_set1_epi32(x); }
    SMO_PACKET_AVX2 I index_lanes() { return _mm_setr_epi32(0, 1, 2, 3); }
    SMO_PACKET_AVX2 I index_load(const std::int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    SMO_PACKET_AVX2 void index_store(std::int32_t* p, I x) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
    }
    SMO_PACKET_AVX2 I index_add(I a, I b) { return _mm_add_epi32(a, b); }
    SMO_PACKET_AVX2 I index_xor(I a, I b) { return _mm_xor_si128(a, b); }
    // -1 in the negative lanes, 0 in the others.
    SMO_PACKET_AVX2 I index_sign(I a) { return _mm_srai_epi32(a, 31); }
    SMO_PACKET_AVX2 IM index_eq(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    SMO_PACKET_AVX2 IM index_ne(I a, I b) {
        return _mm_xor_si128(_mm_cmpeq_epi32(a, b), _mm_set1_epi32(-1));
    }
    SMO_PACKET_AVX2 IM index_gt(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    SMO_PACKET_AVX2 IM index_gt_in(IM m, I a, I b) {
        return _mm_and_si128(m, _mm_cmpgt_epi32(a, b));
    }
    SMO_PACKET_AVX2 unsigned index_bits(IM m) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m)));
    }
    SMO_PACKET_AVX2 M widen_mask(IM m) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(m)); }

    // 32-bit results in 64-bit lanes.
    SMO_PACKET_AVX2 R result_set1(std::int32_t x) { return _mm256_set1_epi64x(x); }
    SMO_PACKET_AVX2 R result_of(I x) { return _mm256_cvtepi32_epi64(x); }
    SMO_PACKET_AVX2 R result_load(const std::int32_t* p) { return result_of(index_load(p)); }
    SMO_PACKET_AVX2 void result_store(std::int32_t* p, R x) {
        alignas(32) std::int64_t wide[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(wide), x);
        for (int l = 0; l < 4; ++l) p[l] = static_cast<std::int32_t>(wide[l]);
    }
    // The low 32 bits of each 64-bit lane, for results that fit in 32 bits.
    SMO_PACKET_AVX2 I index_of(R x) {
        return _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    }
    SMO_PACKET_AVX2 R result_select(M m, R a, R b) {
        return _mm256_blendv_epi8(b, a, _mm256_castpd_si256(m));
    }
    // m and a < b.
    SMO_PACKET_AVX2 M result_lt_in(M m, R a, R b) {
        return _mm256_and_pd(m, _mm256_castsi256_pd(_mm256_cmpgt_epi64(b, a)));
    }

    // 64-bit integers.
    SMO_PACKET_AVX2 W wide_set1(std::int64_t x) { return _mm256_set1_epi64x(x); }
    SMO_PACKET_AVX2 W wide_zero() { return _mm256_setzero_si256(); }
    SMO_PACKET_AVX2 W wide_add(W a, W b) { return _mm256_add_epi64(a, b); }
    // The address base[index] holds where m, else 0.
    SMO_PACKET_AVX2 W address_gather(IM m, const double* const* base, I index) {
        return _mm256_mask_i32gather_epi64(_mm256_setzero_si256(),
                                           reinterpret_cast<const long long*>(base), index,
                                           _mm256_cvtepi32_epi64(m), 8);
    }
    // The lanes that are not 0.
    SMO_PACKET_AVX2 unsigned wide_nonzero_bits(W x) {
        const __m256i zero = _mm256_cmpeq_epi64(x, _mm256_setzero_si256());
        return ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(zero))) & 0xFu;
    }

    // The lanes of m moved to the front and stored: a whole vector is
    // written, the lanes after them unspecified.
    SMO_PACKET_AVX2 Compress compress_of(M /*m*/, unsigned m_bits) {
        return {_mm256_zextsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompress.narrow[m_bits]))),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kCompress.wide[m_bits]))};
    }
    SMO_PACKET_AVX2 void compress_store(std::int32_t* p, const Compress& c, I x) {
        index_store(p, _mm256_castsi256_si128(
                           _mm256_permutevar8x32_epi32(_mm256_zextsi128_si256(x), c.narrow)));
    }
    SMO_PACKET_AVX2 void compress_store(double* p, const Compress& c, D x) {
        store(p, _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(x), c.wide)));
    }
};

}  // namespace smo::detail::avx2

#endif
