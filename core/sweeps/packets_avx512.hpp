// The vector operations the sweep kernels (sweeps_vector.hpp) are written
// over, at eight doubles per instruction, for AVX-512 (F, DQ, VL, BW) by
// function attribute, without FMA. The same names and meanings as
// packets_avx2.hpp; here every mask is a mask register, the 32-bit indices
// and results share one type, and loads may be masked, so reduce_gains runs
// its last entries as one masked vector.
#pragma once

#include <cstdint>

#include "base/simd_variant.hpp"

#if SMO_HAS_X86_VARIANTS
#include <immintrin.h>

// Since the packet functions are always inlined, a function that calls them must enable these same
// features, or the compiler refuses to inline them.
#define SMO_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))
#define SMO_PACKET_AVX512 __attribute__((always_inline)) SMO_TARGET_AVX512 static inline

namespace smo::detail::avx512 {

struct Packets {
    // Equal to kMaxLanes, the multiple that GroupLanes pads its groups to, so one vector covers a
    // whole block of groups.
    static constexpr std::int32_t kLanes = 8;
    // Goes with first, load_in and result_load_in, which the AVX2 packets do not have.
    static constexpr bool kMaskedTail = true;
    using D = __m512d;
    using M = __mmask8;
    using I = __m256i;
    using IM = __mmask8;
    using R = __m256i;
    using W = __m512i;
    using Compress = __mmask8;

    // Doubles.
    SMO_PACKET_AVX512 D zero() { return _mm512_setzero_pd(); }
    SMO_PACKET_AVX512 D set1(double x) { return _mm512_set1_pd(x); }
    SMO_PACKET_AVX512 D load(const double* p) { return _mm512_loadu_pd(p); }
    // p[l] for the lanes of m, 0 elsewhere; nothing read outside m.
    SMO_PACKET_AVX512 D load_in(M m, const double* p) { return _mm512_maskz_loadu_pd(m, p); }
    SMO_PACKET_AVX512 void store(double* p, D x) { _mm512_storeu_pd(p, x); }
    SMO_PACKET_AVX512 D add(D a, D b) { return _mm512_add_pd(a, b); }
    SMO_PACKET_AVX512 D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    SMO_PACKET_AVX512 D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    SMO_PACKET_AVX512 D div(D a, D b) { return _mm512_div_pd(a, b); }
    SMO_PACKET_AVX512 D bit_xor(D a, D b) { return _mm512_xor_pd(a, b); }
    // The intrinsic takes its fallback first, hence b before the mask: a set bit picks a, a clear
    // bit keeps b.
    SMO_PACKET_AVX512 D select(M m, D a, D b) { return _mm512_mask_mov_pd(b, m, a); }
    // The operand order matters: if either value is NaN, or both are zeros, the maximum returns
    // its second operand, v. Lanes outside m keep top.
    SMO_PACKET_AVX512 D max_where(M m, D top, D v) { return _mm512_mask_max_pd(top, m, top, v); }
    SMO_PACKET_AVX512 M lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    SMO_PACKET_AVX512 M lt_in(M m, D a, D b) {
        return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_LT_OQ);
    }
    SMO_PACKET_AVX512 M gt_in(M m, D a, D b) {
        return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_GT_OQ);
    }
    SMO_PACKET_AVX512 M eq_in(M m, D a, D b) {
        return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_EQ_OQ);
    }
    // The unordered predicate makes a NaN on either side count as true, as !(a <= b) does in
    // scalar code; gt_in would drop that lane.
    SMO_PACKET_AVX512 M not_le_in(M m, D a, D b) {
        return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_NLE_UQ);
    }
    SMO_PACKET_AVX512 M mask_or(M a, M b) { return static_cast<M>(a | b); }
    SMO_PACKET_AVX512 unsigned bits(M m) { return static_cast<unsigned>(m); }
    // The first n lanes, 0 <= n <= 8.
    SMO_PACKET_AVX512 M first(std::int32_t n) {
        // For example, n = 3 gives 0b111 and n = 0 an empty mask. From 8 up the full mask is
        // returned without shifting; a negative n would make the shift undefined.
        return n >= 8 ? static_cast<M>(0xFF) : static_cast<M>((1u << n) - 1u);
    }
    // The index counts doubles, hence the scale of 8. Lanes outside m are not read, so their index
    // may be negative, such as ~t or kNoVariable.
    SMO_PACKET_AVX512 D gather(M m, const double* base, I index) {
        return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), m, index, base, 8);
    }
    // Each lane already holds a full byte address, so the base is null and the scale 1. A lane
    // holding 0 must be outside m.
    SMO_PACKET_AVX512 D gather_at(M m, W address) {
        return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), m, address, nullptr, 1);
    }

    // 32-bit indices.
    SMO_PACKET_AVX512 I index_set1(std::int32_t x) { return _mm256_set1_epi32(x); }
    SMO_PACKET_AVX512 I index_lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    SMO_PACKET_AVX512 I index_load(const std::int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    SMO_PACKET_AVX512 void index_store(std::int32_t* p, I x) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
    }
    SMO_PACKET_AVX512 I index_add(I a, I b) { return _mm256_add_epi32(a, b); }
    SMO_PACKET_AVX512 I index_xor(I a, I b) { return _mm256_xor_si256(a, b); }
    // The arithmetic shift copies the sign bit across the lane. XOR with the result turns ~t back
    // into t and leaves t alone: for ~5 = -6, -6 ^ -1 = 5.
    SMO_PACKET_AVX512 I index_sign(I a) { return _mm256_srai_epi32(a, 31); }
    SMO_PACKET_AVX512 IM index_eq(I a, I b) { return _mm256_cmpeq_epi32_mask(a, b); }
    SMO_PACKET_AVX512 IM index_ne(I a, I b) { return _mm256_cmpneq_epi32_mask(a, b); }
    SMO_PACKET_AVX512 IM index_gt(I a, I b) { return _mm256_cmpgt_epi32_mask(a, b); }
    SMO_PACKET_AVX512 IM index_gt_in(IM m, I a, I b) {
        return _mm256_mask_cmpgt_epi32_mask(m, a, b);
    }
    SMO_PACKET_AVX512 unsigned index_bits(IM m) { return static_cast<unsigned>(m); }
    // A mask register has one bit per lane whatever the lane width, so nothing needs converting.
    SMO_PACKET_AVX512 M widen_mask(IM m) { return m; }

    // 32-bit results: the indices' own lanes.
    SMO_PACKET_AVX512 R result_set1(std::int32_t x) { return _mm256_set1_epi32(x); }
    SMO_PACKET_AVX512 R result_of(I x) { return x; }
    SMO_PACKET_AVX512 R result_load(const std::int32_t* p) { return index_load(p); }
    SMO_PACKET_AVX512 R result_load_in(M m, const std::int32_t* p) {
        return _mm256_maskz_loadu_epi32(m, p);
    }
    SMO_PACKET_AVX512 void result_store(std::int32_t* p, R x) { index_store(p, x); }
    SMO_PACKET_AVX512 I index_of(R x) { return x; }
    SMO_PACKET_AVX512 R result_select(M m, R a, R b) { return _mm256_mask_mov_epi32(b, m, a); }
    SMO_PACKET_AVX512 M result_lt_in(M m, R a, R b) {
        return _mm256_mask_cmplt_epi32_mask(m, a, b);
    }

    // 64-bit integers.
    SMO_PACKET_AVX512 W wide_set1(std::int64_t x) { return _mm512_set1_epi64(x); }
    SMO_PACKET_AVX512 W wide_zero() { return _mm512_setzero_si512(); }
    SMO_PACKET_AVX512 W wide_add(W a, W b) { return _mm512_add_epi64(a, b); }
    // Fetches eight-byte pointers, not the doubles behind them. A null row gives 0, just like a
    // lane outside m, and wide_nonzero_bits then leaves both out.
    SMO_PACKET_AVX512 W address_gather(IM m, const double* const* base, I index) {
        return _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), m, index, base, 8);
    }
    SMO_PACKET_AVX512 unsigned wide_nonzero_bits(W x) {
        return static_cast<unsigned>(_mm512_test_epi64_mask(x, x));
    }

    // The mask drives the compress instructions directly, so the bits that index the AVX2 table
    // are not needed.
    SMO_PACKET_AVX512 Compress compress_of(M m, unsigned /*m_bits*/) { return m; }
    // With lanes 1, 2 and 4 set, they land in p[0], p[1] and p[2], and the rest become 0. All
    // eight places are written even for an empty mask, so p needs room for a whole vector beyond
    // the live entries.
    SMO_PACKET_AVX512 void compress_store(std::int32_t* p, Compress c, I x) {
        index_store(p, _mm256_maskz_compress_epi32(c, x));
    }
    SMO_PACKET_AVX512 void compress_store(double* p, Compress c, D x) {
        store(p, _mm512_maskz_compress_pd(c, x));
    }
};

}  // namespace smo::detail::avx512

#endif
