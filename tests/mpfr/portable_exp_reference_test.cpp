// portable_exp against a correctly rounded exponential (MPFR at 160 bits):
// the error in ulps of the exact value at deterministic samples of the range
// the rbf kernels meet, [-746, 0] (uniform, and dense near 0 by logarithmic
// magnitudes), of the whole line, of the reduction's boundaries and of the
// subnormal results. Prints the largest error, where it occurs, and the share
// of correctly rounded results.
#include "points/portable_exp.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "seeded_doubles.hpp"

namespace {

using seeded_doubles::from_bits;
using seeded_doubles::next_random;
using seeded_doubles::to_bits;
using seeded_doubles::unit;

// The error of portable_exp(x) in ulps of the exact exponential, and whether
// it is the correctly rounded double.
class Reference {
public:
    Reference() {
        mpfr_init2(exact_, 160);
        mpfr_init2(difference_, 160);
        mpfr_init2(argument_, 64);
    }
    ~Reference() {
        mpfr_clear(exact_);
        mpfr_clear(difference_);
        mpfr_clear(argument_);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void measure(double x) {
        const double y = smo::portable_exp(x);
        mpfr_set_d(argument_, x, MPFR_RNDN);
        mpfr_exp(exact_, argument_, MPFR_RNDN);
        const double rounded = mpfr_get_d(exact_, MPFR_RNDN);
        ++count_;
        if (to_bits(rounded) == to_bits(y)) {
            ++correct_;
            if (std::isinf(y)) {
                return;  // beyond the largest double: +inf is the rounded value
            }
        }
        // The ulp of a double at the exact value: 2^(E-53) for a value in
        // [2^(E-1), 2^E), and never below 2^-1074.
        long e = mpfr_get_exp(exact_);
        long ulp_exponent = e - 53 < -1074 ? -1074 : e - 53;
        mpfr_sub_d(difference_, exact_, y, MPFR_RNDN);
        mpfr_mul_2si(difference_, difference_, -ulp_exponent, MPFR_RNDN);
        const double error = std::fabs(mpfr_get_d(difference_, MPFR_RNDN));
        if (error > max_error_) {
            max_error_ = error;
            worst_ = x;
        }
    }

    void report(const char* name) const {
        std::printf(
            "%s: %ld arguments, largest error %.4f ulp at x = %a (%.17g), %.4f%% correctly "
            "rounded\n",
            name, count_, max_error_, worst_, worst_,
            100.0 * static_cast<double>(correct_) / static_cast<double>(count_));
    }
    double max_error() const { return max_error_; }
    long count() const { return count_; }

private:
    mpfr_t exact_, difference_, argument_;
    long count_ = 0;
    long correct_ = 0;
    double max_error_ = 0.0;
    double worst_ = 0.0;
};

TEST(PortableExpReference, BelowOneUlpOnTheRbfRange) {
    Reference reference;
    std::uint64_t state = 1;
    for (int i = 0; i < 300000; ++i) {
        reference.measure(-746.0 * unit(state));
    }
    // Magnitudes spread evenly in log2 between 2^-60 and 2^9.55 (746).
    for (int i = 0; i < 300000; ++i) {
        const double magnitude = std::exp2(-60.0 + 69.55 * unit(state));
        reference.measure(-magnitude);
    }
    // Subnormal results.
    for (int i = 0; i < 50000; ++i) {
        reference.measure(-708.4 - 36.8 * unit(state));
    }
    reference.measure(0.0);
    reference.measure(-0.0);
    reference.report("rbf range [-746, 0]");
    EXPECT_LT(reference.max_error(), 1.0);
}

TEST(PortableExpReference, BelowOneUlpOnTheWholeLine) {
    Reference reference;
    std::uint64_t state = 2;
    for (int i = 0; i < 200000; ++i) {
        reference.measure(-746.0 + 1456.0 * unit(state));
    }
    for (int i = 0; i < 100000; ++i) {
        reference.measure(std::exp2(-60.0 + 69.48 * unit(state)));
    }
    // Every bit pattern: mostly beyond the thresholds, with the non-finite
    // ones left to the table of special values.
    for (int i = 0; i < 100000; ++i) {
        const double x = from_bits(next_random(state));
        if (std::isfinite(x)) {
            reference.measure(x);
        }
    }
    // Around the boundaries of the reduction: (j + 1/2)*ln2, where k steps,
    // and up to the overflow and underflow thresholds, a few ulps either side.
    const double ln2 = 0.69314718055994530942;
    for (int j = -1076; j <= 1024; ++j) {
        const double boundary = (j + 0.5) * ln2;
        double x = boundary;
        for (int step = 0; step < 8; ++step) {
            reference.measure(x);
            x = std::nextafter(x, -2000.0);
        }
        x = boundary;
        for (int step = 0; step < 8; ++step) {
            x = std::nextafter(x, 2000.0);
            reference.measure(x);
        }
    }
    for (double edge : {709.782712893383973096, -745.133219101941108420, 0x1p-28, -0x1p-28}) {
        double below = edge, above = edge;
        for (int step = 0; step < 64; ++step) {
            reference.measure(below);
            reference.measure(above);
            below = std::nextafter(below, -2000.0);
            above = std::nextafter(above, 2000.0);
        }
    }
    reference.report("whole line");
    EXPECT_LT(reference.max_error(), 1.0);
}

}  // namespace
