// coupled_kernel_entry: the two halves, the half-local tags, and the scaling
// of the secondary entry by the rounded reciprocal of gamma.
#include "kernel/coupled_kernel_entry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "bit_equality.hpp"
#include "kernel/kernel_accessors.hpp"
#include "kernel/single_kernel_entry.hpp"

namespace {

using bit_equality::bits_of;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// B = 2, C = 2, N = 2 (S = 6); two tensors whose elements all differ.
constexpr std::int32_t kB = 2, kC = 2, kN = 2, kS = kB * (kC + 1);
const double kWeights[kN] = {0.75, 1.5};

std::vector<double> tensor_of(double (*value)(int r, int k, int c)) {
    std::vector<double> tensor;
    for (int c = 0; c < kS; ++c) {
        for (int k = 0; k < kN; ++k) {
            for (int r = 0; r < kS; ++r) {
                tensor.push_back(value(r, k, c));
            }
        }
    }
    return tensor;
}
double primary_value(int r, int k, int c) { return std::sqrt(2.0 + r + 7.0 * c + 53.0 * k); }
double secondary_value(int r, int k, int c) { return std::cbrt(3.0 + r + 11.0 * c + 97.0 * k); }

// Tags at half-local indices 0 to 4: 0 and 1 are sample-level, 2 to 4
// component-level. A problem of n_vars variables gets the first n_vars - h of
// them; the rest of its vectors holds another label, which would turn the
// entries into +0.0 if it were read.
struct CoupledTags {
    std::vector<double> sample, label, component;
    explicit CoupledTags(std::int32_t n_vars) {
        const double local_sample[] = {2, 1, 2, 1, 2};
        const double local_component[] = {1, 2, 1, 2, 2};
        const std::int32_t read = n_vars - n_vars / 2;
        for (std::int32_t v = 0; v < n_vars; ++v) {
            sample.push_back(v < read ? local_sample[v] : 1);
            label.push_back(v < read ? 1 : 99);
            component.push_back(v < read ? local_component[v] : 1);
        }
    }
    smo::VariableTags tags() const { return {sample.data(), label.data(), component.data()}; }
};

TEST(CoupledKernelEntry, CombinesTheHalves) {
    const std::vector<double> primary = tensor_of(primary_value);
    const std::vector<double> secondary = tensor_of(secondary_value);
    const std::vector<double> nan_primary(primary.size(), kNaN);
    const smo::KernelLayout layout{kB, kC, kN};
    const double gamma = 3.0;
    const double r = 1.0 / gamma;

    for (const std::int32_t n_vars : {1, 2, 3, 8, 9}) {
        const std::int32_t h = n_vars / 2;
        const CoupledTags coupled_tags(n_vars);
        const smo::VariableTags tags = coupled_tags.tags();
        const smo::CoupledKernel accessor{primary.data(), secondary.data(), tags, kWeights,
                                          layout,         n_vars,           gamma};
        auto entry = [&](const double* primary_tensor, std::int32_t i, std::int32_t j) {
            return smo::coupled_kernel_entry(primary_tensor, secondary.data(), tags, kWeights,
                                             layout, n_vars, gamma, i, j);
        };
        auto sec = [&](std::int32_t i, std::int32_t j) {
            return smo::single_kernel_entry(secondary.data(), tags, kWeights, layout, i, j);
        };
        auto prim = [&](std::int32_t i, std::int32_t j) {
            return smo::single_kernel_entry(primary.data(), tags, kWeights, layout, i, j);
        };

        for (std::int32_t i = 0; i < n_vars; ++i) {
            for (std::int32_t j = 0; j < n_vars; ++j) {
                SCOPED_TRACE("n_vars " + std::to_string(n_vars) + ", Q(" + std::to_string(i) +
                             ", " + std::to_string(j) + ")");
                const std::int32_t local_i = i < h ? i : i - h;
                const std::int32_t local_j = j < h ? j : j - h;
                const double scaled = sec(local_i, local_j) * r;
                const bool first_half = i < h && j < h;
                const double expected = first_half ? scaled + prim(i, j) : scaled;
                EXPECT_EQ(bits_of(entry(primary.data(), i, j)), bits_of(expected));
                EXPECT_EQ(bits_of(accessor(i, j)), bits_of(expected));
                if (!first_half) {  // the primary tensor is not read
                    EXPECT_EQ(bits_of(entry(nan_primary.data(), i, j)), bits_of(expected));
                }
            }
        }

        // The three blocks outside the first half repeat sec(i, j)*r; the
        // first-half block adds the primary entry on top.
        for (std::int32_t i = 0; i < h; ++i) {
            for (std::int32_t j = 0; j < h; ++j) {
                SCOPED_TRACE("n_vars " + std::to_string(n_vars) + ", block entry (" +
                             std::to_string(i) + ", " + std::to_string(j) + ")");
                const double scaled = sec(i, j) * r;
                EXPECT_EQ(bits_of(entry(primary.data(), i + h, j)), bits_of(scaled));
                EXPECT_EQ(bits_of(entry(primary.data(), i, j + h)), bits_of(scaled));
                EXPECT_EQ(bits_of(entry(primary.data(), i + h, j + h)), bits_of(scaled));
                if (prim(i, j) != 0.0) {
                    EXPECT_NE(entry(primary.data(), i, j), scaled);
                }
            }
        }
        if (n_vars % 2 == 1) {  // the last variable reads the tags at index h
            const std::int32_t last = n_vars - 1;
            for (std::int32_t j = 0; j < n_vars; ++j) {
                const std::int32_t local_j = j < h ? j : j - h;
                EXPECT_EQ(bits_of(entry(primary.data(), last, j)), bits_of(sec(h, local_j) * r))
                    << "n_vars " << n_vars << ", Q(" << last << ", " << j << ")";
            }
        }
    }
}

// One variable (h = 0, so it lies in the second half): Q(0, 0) = s*r with
// r = 1/gamma rounded. B = 1, C = 1, N = 1, and s is the tensor's first element.
TEST(CoupledKernelEntry, MultipliesByTheRoundedReciprocal) {
    struct ReciprocalCase {
        double gamma, s, expected;
    };
    const ReciprocalCase cases[] = {
        {0.5, 5.0, 10.0},                  // r is exactly 2
        {3.0, 5.0, 0x1.aaaaaaaaaaaaap+0},  // 5 times the rounded third
        {3.0, 1.0, 0x1.5555555555555p-2},
    };
    // 5/3 rounds to 0x1.aaaaaaaaaaaabp+0; multiplying by the reciprocal lands
    // one unit in the last place below it.
    ASSERT_EQ(bits_of(cases[1].expected), bits_of(std::nextafter(5.0 / 3.0, 0.0)));

    const double sample[1] = {1}, label[1] = {1}, component[1] = {1};
    const double weight[1] = {1.0};
    const std::vector<double> nan_primary(4, kNaN);
    for (const ReciprocalCase& entry : cases) {
        const std::vector<double> secondary = {entry.s, kNaN, kNaN, kNaN};
        EXPECT_EQ(bits_of(smo::coupled_kernel_entry(nan_primary.data(), secondary.data(),
                                                    {sample, label, component}, weight, {1, 1, 1},
                                                    1, entry.gamma, 0, 0)),
                  bits_of(entry.expected))
            << "gamma " << entry.gamma << ", s " << entry.s;
    }
}

}  // namespace
