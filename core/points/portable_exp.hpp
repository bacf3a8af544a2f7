// The exponential of the kernels computed from points: plain IEEE double
// operations only (+, -, *, / and comparisons in round-to-nearest, integer
// conversions and bit copies), each written out in a fixed order, so its bits
// are the same with every compiler, C library and instruction set that keeps
// the operations as written (no contraction into fused multiply-adds, no
// value-changing optimisations, no extended precision).
//
// The method (that of fdlibm's exp):
//   1. Range reduction. x = k*ln2 + r with |r| <= ln2/2: k is the nearest
//      whole number to x/ln2 (x*(1/ln2) plus or minus 0.5, truncated; k = +-1
//      directly for ln2/2 < |x| < 1.5*ln2), and r = hi - lo with
//      hi = x - k*ln2_hi and lo = k*ln2_lo. ln2_hi holds the leading 32 bits
//      of ln2 and ends in 21 zero bits, so k*ln2_hi is exact for |k| < 2^11
//      and x - k*ln2_hi is exact; ln2_lo holds the next 53 bits.
//   2. Approximation on [-ln2/2, ln2/2]. With t = r*r,
//        c = r - t*(P1 + t*(P2 + t*(P3 + t*(P4 + t*P5)))),
//      evaluated from the innermost bracket outwards, and
//        e^r = 1 - ((lo - (r*c)/(2 - c)) - hi)       (k != 0),
//        e^r = 1 - ((r*c)/(c - 2) - r)               (k == 0),
//      P1..P5 a minimax fit of R(t) = r*(e^r + 1)/(e^r - 1) = 2 + P1*t + ...
//      with error below 2^-59.
//   3. Scaling by 2^k, written into the exponent bits: for k >= -1021 one
//      exact multiplication by 2^k (k = 1024 as 2 * 2^1023); below, a
//      multiplication by 2^(k+1000), exact, then by 2^-1000, the one rounding
//      into the subnormal range.
// Special values: NaN gives NaN (x + x), +inf gives +inf,
// -inf gives +0; x > 709.782712893383973 (the largest x whose exponential is
// finite) gives +inf, x < -745.133219101941108 gives +0; |x| < 2^-28 gives
// 1 + x.
//
// Error: measured against a correctly rounded reference (MPFR) in the tests
// (tests/mpfr/portable_exp_reference_test.cpp), below 1 ulp over the whole line,
// with the share of correctly rounded results printed there; see
// docs/design.md for the figures.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace smo {

namespace portable_exp_detail {

inline double from_bits(std::uint64_t pattern) {
    double value;
    std::memcpy(&value, &pattern, sizeof value);
    return value;
}

inline std::uint64_t to_bits(double value) {
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
}

// 2^e for a normal exponent, -1022 <= e <= 1023, from its exponent bits.
inline double power_of_two(std::int32_t e) {
    return from_bits(static_cast<std::uint64_t>(e + 1023) << 52);
}

}  // namespace portable_exp_detail

inline double portable_exp(double x) {
    using portable_exp_detail::from_bits;
    using portable_exp_detail::power_of_two;
    using portable_exp_detail::to_bits;

    // The constants by their bit patterns, so no decimal conversion stands
    // between the statement and the value.
    const double ln2_hi = from_bits(0x3fe62e42fee00000ULL);           // 6.93147180369123816490e-01
    const double ln2_lo = from_bits(0x3dea39ef35793c76ULL);           // 1.90821492927058770002e-10
    const double inv_ln2 = from_bits(0x3ff71547652b82feULL);          // 1.44269504088896338700e+00
    const double P1 = from_bits(0x3fc555555555553eULL);               // 1.66666666666666019037e-01
    const double P2 = from_bits(0xbf66c16c16bebd93ULL);               // -2.77777777770155933842e-03
    const double P3 = from_bits(0x3f11566aaf25de2cULL);               // 6.61375632143793436117e-05
    const double P4 = from_bits(0xbebbbd41c5d26bf1ULL);               // -1.65339022054652515390e-06
    const double P5 = from_bits(0x3e66376972bea4d0ULL);               // 4.13813679705723846039e-08
    const double over_threshold = from_bits(0x40862e42fefa39efULL);   // 7.09782712893383973096e+02
    const double under_threshold = from_bits(0xc0874910d52d3051ULL);  // -7.45133219101941108420e+02
    const double half_ln2 = from_bits(0x3fd62e42fefa39efULL);         // 0.5*ln2, rounded
    const double three_halves_ln2 = from_bits(0x3ff0a2b23f3bab73ULL);  // 1.5*ln2, rounded
    const double tiny = from_bits(0x3e30000000000000ULL);              // 2^-28

    if (x != x) {
        return x + x;
    }
    if (x > over_threshold) {
        return std::numeric_limits<double>::infinity();
    }
    if (x < under_threshold) {
        return 0.0;
    }

    const bool negative = (to_bits(x) >> 63) != 0;
    const double magnitude = negative ? -x : x;
    double hi = 0.0;
    double lo = 0.0;
    std::int32_t k = 0;
    if (magnitude > half_ln2) {
        if (magnitude < three_halves_ln2) {
            k = negative ? -1 : 1;
            hi = negative ? x + ln2_hi : x - ln2_hi;
            lo = negative ? -ln2_lo : ln2_lo;
        } else {
            const double scaled = inv_ln2 * x;
            k = static_cast<std::int32_t>(negative ? scaled - 0.5 : scaled + 0.5);
            const double kd = static_cast<double>(k);
            hi = x - kd * ln2_hi;
            lo = kd * ln2_lo;
        }
        x = hi - lo;
    } else if (magnitude < tiny) {
        return 1.0 + x;
    }

    const double t = x * x;
    const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    if (k == 0) {
        return 1.0 - ((x * c) / (c - 2.0) - x);
    }
    const double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
    if (k >= -1021) {
        if (k == 1024) {
            return y * 2.0 * power_of_two(1023);
        }
        return y * power_of_two(k);
    }
    return y * power_of_two(k + 1000) * power_of_two(-1000);
}

}  // namespace smo
