// single_kernel_entry: which tensor elements each index case reads, the label and
// component tests, the empty layouts, and the bits of the summation chain.
#include "kernel/single_kernel_entry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bit_equality.hpp"
#include "kernel/kernel_accessors.hpp"

namespace {

using bit_equality::bits_of;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// B = 2 samples, C = 2 components, N = 2 base kernels: S = 6, 72 elements,
// every one of them different, so reading a wrong element changes the result.
constexpr std::int32_t kB = 2, kC = 2, kN = 2, kS = kB * (kC + 1);

double element_value(int r, int k, int c) { return std::sqrt(2.0 + r + 7.0 * c + 53.0 * k); }

// Filled in storage order: r fastest, then k, then c.
std::vector<double> distinct_tensor() {
    std::vector<double> tensor;
    for (int c = 0; c < kS; ++c) {
        for (int k = 0; k < kN; ++k) {
            for (int r = 0; r < kS; ++r) {
                tensor.push_back(element_value(r, k, c));
            }
        }
    }
    return tensor;
}

const double kWeights[kN] = {0.75, -1.25};

// Variables 0 and 1 are sample-level (index below B), 2 to 5 component-level.
// Variable 0 carries a valid but wrong component tag: sample-level variables
// never use theirs. Variable 5 has another label.
const double kSample[6] = {2, 1, 2, 1, 2, 1};
const double kLabel[6] = {1, 1, 1, 1, 1, 2};
const double kComponent[6] = {2, 1, 1, 2, 2, 1};

// The ascending chain over k of w[k] times the ascending sum over the listed
// (row, column) elements of slice k.
double chain_over(const std::vector<std::pair<int, int>>& elements) {
    double acc = 0.0;
    for (int k = 0; k < kN; ++k) {
        double x = 0.0;
        for (const auto& [r, c] : elements) {
            x = x + element_value(r, k, c);
        }
        acc = acc + kWeights[k] * x;
    }
    return acc;
}

struct IndexCase {
    std::int32_t i, j;
    std::vector<std::pair<int, int>> elements;  // (row, column); empty: +0.0
};

TEST(SingleKernelEntry, ReadsTheElementsOfEachIndexCase) {
    const std::vector<double> tensor = distinct_tensor();
    const smo::VariableTags tags{kSample, kLabel, kComponent};
    const smo::KernelLayout layout{kB, kC, kN};
    // Sample rows start at B*C = 4; component m of sample p is row 2p + m.
    const std::vector<IndexCase> cases = {
        {0, 1, {{2, 0}, {3, 1}}},  // both sample-level: diagonal of block (p_i, p_j)
        {1, 0, {{0, 2}, {1, 3}}},
        {1, 1, {{0, 0}, {1, 1}}},
        {0, 3, {{3, 4}}},  // sample i, component j: row C*p_i + q_j, column B*C + p_j
        {3, 0, {{3, 4}}},  // component i, sample j: the same element as Q(j, i)
        {1, 2, {{0, 5}}},
        {2, 1, {{0, 5}}},
        {0, 2, {{2, 5}}},
        {3, 4, {{4, 5}}},  // both component-level, same component: sample rows
        {4, 3, {{5, 4}}},
        {4, 4, {{5, 5}}},
        {2, 3, {}},  // components differ
        {3, 2, {}},
        {0, 5, {}},  // labels differ
        {5, 3, {}},
    };
    const smo::SingleKernel accessor{tensor.data(), tags, kWeights, layout};
    for (const IndexCase& entry : cases) {
        SCOPED_TRACE("Q(" + std::to_string(entry.i) + ", " + std::to_string(entry.j) + ")");
        const double expected = chain_over(entry.elements);
        EXPECT_EQ(bits_of(smo::single_kernel_entry(tensor.data(), tags, kWeights, layout, entry.i,
                                                   entry.j)),
                  bits_of(expected));
        EXPECT_EQ(bits_of(accessor(entry.i, entry.j)), bits_of(expected));
    }
}

TEST(SingleKernelEntry, LabelsAreComparedAfterTruncation) {
    const std::vector<double> tensor = distinct_tensor();
    const smo::KernelLayout layout{kB, kC, kN};
    struct LabelCase {
        double label_i, label_j;
        bool interact;
    };
    const LabelCase cases[] = {
        {2.7, 2.1, true},  {-0.5, 0.5, true}, {-1.9, -1.2, true},
        {1.0, 2.0, false}, {1.9, 2.0, false}, {-1.0, 0.0, false},
    };
    // One pair of each level combination: (0, 1), (0, 3), (3, 0), (3, 4).
    const std::pair<std::int32_t, std::int32_t> pairs[] = {{0, 1}, {0, 3}, {3, 0}, {3, 4}};
    for (const LabelCase& entry : cases) {
        for (const auto& [i, j] : pairs) {
            SCOPED_TRACE("labels " + std::to_string(entry.label_i) + ", " +
                         std::to_string(entry.label_j) + " at Q(" + std::to_string(i) + ", " +
                         std::to_string(j) + ")");
            double labels[6] = {1, 1, 1, 1, 1, 1};
            labels[i] = entry.label_i;
            labels[j] = entry.label_j;
            const double got = smo::single_kernel_entry(
                tensor.data(), {kSample, labels, kComponent}, kWeights, layout, i, j);
            const double same_label = smo::single_kernel_entry(
                tensor.data(), {kSample, kLabel, kComponent}, kWeights, layout, i, j);
            ASSERT_NE(bits_of(same_label), bits_of(0.0));
            EXPECT_EQ(bits_of(got), bits_of(entry.interact ? same_label : 0.0));
        }
    }
}

TEST(SingleKernelEntry, DifferentLabelsReadNothingElse) {
    // Sample and component tags far out of range, no tensor and no weights:
    // any read past the label test would go astray.
    const double sample[4] = {1e9, -1e9, 2e9, -2e9};
    const double label[4] = {1, 2, 1, 2};
    const double component[4] = {-1e9, 1e9, -2e9, 2e9};
    const smo::KernelLayout layout{2, 2, 2};
    const std::pair<std::int32_t, std::int32_t> pairs[] = {{0, 1}, {1, 0}, {0, 3}, {3, 0},
                                                           {1, 2}, {2, 3}, {3, 2}};
    for (const auto& [i, j] : pairs) {
        EXPECT_EQ(bits_of(smo::single_kernel_entry(nullptr, {sample, label, component}, nullptr,
                                                   layout, i, j)),
                  bits_of(0.0))
            << "Q(" << i << ", " << j << ")";
    }
}

TEST(SingleKernelEntry, GivesPositiveZeroWithoutReadingTheTensor) {
    const smo::VariableTags tags{kSample, kLabel, kComponent};
    const std::vector<double> nan_tensor(kS * kN * kS, kNaN);

    // Two component-level variables with different components, whatever the tensor holds.
    for (const auto& [i, j] : {std::pair{2, 3}, std::pair{3, 2}, std::pair{2, 4}}) {
        EXPECT_EQ(bits_of(smo::single_kernel_entry(nan_tensor.data(), tags, kWeights, {kB, kC, kN},
                                                   i, j)),
                  bits_of(0.0))
            << "components differ, Q(" << i << ", " << j << ")";
    }

    // N = 0: no base kernel, so no tensor and no weight is touched.
    for (std::int32_t i = 0; i < 6; ++i) {
        for (std::int32_t j = 0; j < 6; ++j) {
            EXPECT_EQ(bits_of(smo::single_kernel_entry(nullptr, tags, nullptr, {kB, kC, 0}, i, j)),
                      bits_of(0.0))
                << "N = 0, Q(" << i << ", " << j << ")";
        }
    }

    // C = 0: two sample-level variables sum no element; with a negative weight
    // the term is -0.0, and +0.0 + -0.0 is +0.0.
    const std::vector<double> nan_small(2 * 2 * 2, kNaN);  // S = 2, N = 2
    const double weights[2] = {-2.0, 3.0};
    for (std::int32_t i = 0; i < 2; ++i) {
        for (std::int32_t j = 0; j < 2; ++j) {
            EXPECT_EQ(
                bits_of(smo::single_kernel_entry(nan_small.data(), tags, weights, {2, 0, 2}, i, j)),
                bits_of(0.0))
                << "C = 0, Q(" << i << ", " << j << ")";
        }
    }
}

// Elements and weights of widely different magnitudes, C = 3 and N = 5 (not
// multiples of four). B = 1, so S = 4; variable 0 is sample-level (sample 1),
// variable 1 component-level (sample 1, component 2).
TEST(SingleKernelEntry, SumsInOneAscendingChain) {
    constexpr int C = 3, N = 5, S = 4;
    const double diagonal[N][C] = {{-1830.0, -0.000475, -2.79e-06},
                                   {-0.0846, -0.000687, 2.96e-05},
                                   {-40.8, 179.0, 1040.0},
                                   {-0.00159, 0.0288, 0.00675},
                                   {-3.24, -1.38e-05, -5.17e-06}};                // K(m, k, m)
    const double single[N] = {9.71e-05, 0.000773, -0.000142, 101000.0, -0.0472};  // K(1, k, 3)
    const double w[N] = {-14.1, 367000.0, 4.79e-06, 0.000143, -3.13e-06};

    std::vector<double> tensor(S * N * S, kNaN);
    for (int k = 0; k < N; ++k) {
        for (int m = 0; m < C; ++m) {
            tensor[m + S * k + S * N * m] = diagonal[k][m];
        }
        tensor[1 + S * k + S * N * 3] = single[k];
    }
    const double sample[2] = {1, 1}, label[2] = {1, 1}, component[2] = {1, 2};
    const smo::VariableTags tags{sample, label, component};
    const smo::KernelLayout layout{1, C, N};

    // The single ascending chain, worked out once.
    const double chain_diagonal = -0x1.56e741252aa62p+12;
    const double chain_single = 0x1.2a21f41b8e96ep+8;

    // Other orders and a fused multiply-add give other bits on these values.
    auto diagonal_sum = [&](int k, bool reversed) {
        double x = 0.0;
        for (int n = 0; n < C; ++n) {
            x = x + diagonal[k][reversed ? C - 1 - n : n];
        }
        return x;
    };
    double reversed_k = 0.0, reversed_m = 0.0, per_element = 0.0, fused = 0.0;
    double single_reversed = 0.0, single_fused = 0.0;
    for (int k = 0; k < N; ++k) {
        reversed_k = reversed_k + w[N - 1 - k] * diagonal_sum(N - 1 - k, false);
        reversed_m = reversed_m + w[k] * diagonal_sum(k, true);
        for (int m = 0; m < C; ++m) {
            per_element = per_element + w[k] * diagonal[k][m];
        }
        fused = std::fma(w[k], diagonal_sum(k, false), fused);
        single_reversed = single_reversed + w[N - 1 - k] * single[N - 1 - k];
        single_fused = std::fma(w[k], single[k], single_fused);
    }
    for (double other : {reversed_k, reversed_m, per_element, fused}) {
        ASSERT_NE(bits_of(other), bits_of(chain_diagonal)) << other;
    }
    for (double other : {single_reversed, single_fused}) {
        ASSERT_NE(bits_of(other), bits_of(chain_single)) << other;
    }

    EXPECT_EQ(bits_of(smo::single_kernel_entry(tensor.data(), tags, w, layout, 0, 0)),
              bits_of(chain_diagonal));
    EXPECT_EQ(bits_of(smo::single_kernel_entry(tensor.data(), tags, w, layout, 0, 1)),
              bits_of(chain_single));
    EXPECT_EQ(bits_of(smo::single_kernel_entry(tensor.data(), tags, w, layout, 1, 0)),
              bits_of(chain_single));
}

}  // namespace
