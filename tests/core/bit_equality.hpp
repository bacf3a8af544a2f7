// Comparing doubles by their bits: +0.0 and -0.0 differ, and a NaN equals
// only a NaN of the same pattern.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bit_equality {

inline std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline ::testing::AssertionResult same_bits(double actual, double expected) {
    if (bits_of(actual) == bits_of(expected)) {
        return ::testing::AssertionSuccess();
    }
    char text[128];
    std::snprintf(text, sizeof text, "got %a, expected %a", actual, expected);
    return ::testing::AssertionFailure() << text;
}

}  // namespace bit_equality
