// The one bit comparison of the tests, the fuzzers and the benchmark: two
// doubles are the same when their 64-bit patterns are identical. So +0.0 and
// -0.0 differ, and a NaN equals only a NaN of the same sign and payload (the
// engine's NaNs come from fixed operations in a fixed order, so their
// patterns are as reproducible as any other result).
//
// In a test, compare patterns with EXPECT_EQ(bits_of(actual), bits_of(expected)):
// a mismatch then prints each double in hexadecimal with its pattern. Nothing
// here needs GoogleTest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

namespace bit_equality {

// The bit pattern of one double, printed as "%a [pattern]".
struct BitPattern {
    std::uint64_t pattern;
    double value;

    bool operator==(const BitPattern& other) const { return pattern == other.pattern; }
    bool operator!=(const BitPattern& other) const { return pattern != other.pattern; }
};

inline std::ostream& operator<<(std::ostream& out, const BitPattern& bits) {
    char text[64];
    std::snprintf(text, sizeof text, "%a [%016llx]", bits.value,
                  static_cast<unsigned long long>(bits.pattern));
    return out << text;
}

inline BitPattern bits_of(double value) {
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return {pattern, value};
}

inline std::vector<BitPattern> bits_of(const std::vector<double>& values) {
    std::vector<BitPattern> patterns;
    patterns.reserve(values.size());
    for (const double value : values) patterns.push_back(bits_of(value));
    return patterns;
}

inline bool same_bits(double a, double b) { return bits_of(a) == bits_of(b); }

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return bits_of(a) == bits_of(b);
}

}  // namespace bit_equality
