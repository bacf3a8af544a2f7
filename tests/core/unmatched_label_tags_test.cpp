// The batched gradient update evaluates Q(k, i) and Q(k, j) for every k. An
// entry between variables of different block labels is +0.0 without reading
// anything else, so, as in single_kernel_entry, the sample and component tags of a
// k whose label matches neither i's nor j's must not be converted: they may
// be NaN or far out of range. Here they are. The sanitized build of this
// suite stops at any such conversion (float-cast-overflow); every build
// checks that the update still has the bits of the plain entries, over the
// raw tags and over the table of tags decoded once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "bit_equality.hpp"
#include "kernel/coupled_kernel_entry.hpp"
#include "kernel/kernel_accessors.hpp"
#include "kernel/single_kernel_entry.hpp"
#include "smo_test_support.hpp"

namespace {

struct Case {
    const char* name;
    bool coupled;
    std::int32_t B, C, N;
    std::int32_t n_vars;
};

// Every count of base kernels the update is compiled for (1 to 4) and one
// above; sample-level stretches of two or more (the update takes two k at
// once there) and component-level stretches longer than the distance the
// update fetches ahead at (24), in both halves of a coupled kernel.
const Case kCases[] = {
    {"single_one_kernel", false, 3, 2, 1, 34},    {"single_two_kernels", false, 4, 3, 2, 40},
    {"single_three_kernels", false, 2, 2, 3, 30}, {"single_four_kernels", false, 5, 3, 4, 36},
    {"single_five_kernels", false, 3, 2, 5, 33},  {"coupled_one_kernel", true, 3, 2, 1, 64},
    {"coupled_two_kernels", true, 3, 2, 2, 66},   {"coupled_three_kernels", true, 2, 1, 3, 61},
    {"coupled_four_kernels", true, 4, 3, 4, 71},  {"coupled_five_kernels", true, 2, 2, 5, 60},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Tags no truncation may meet: NaN, the infinities and values past either
// end of the 32-bit range.
const double kUnconvertible[] = {std::numeric_limits<double>::quiet_NaN(),
                                 smo_test::kInf,
                                 -smo_test::kInf,
                                 1e300,
                                 -1e300,
                                 2147483648.0,
                                 -2147483649.0};

constexpr double kValidLabels[] = {1.0, 3.0};
constexpr double kOtherLabel = 2.0;

std::uint64_t next(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

double uniform(std::uint64_t& state) { return static_cast<double>(next(state) >> 11) * 0x1.0p-53; }

struct Problem {
    Case c;
    std::vector<double> primary, secondary, weights;
    std::vector<double> sample_index, block_label, component_index;
    std::vector<double> gradient;
    std::vector<bool> other_label;  // by tag index
    double gamma = 3.0;

    smo::VariableTags tags() const {
        return {sample_index.data(), block_label.data(), component_index.data()};
    }
    smo::KernelLayout layout() const { return {c.B, c.C, c.N}; }
    std::int32_t tag_count() const { return c.coupled ? c.n_vars - c.n_vars / 2 : c.n_vars; }
    std::int32_t tag_of(std::int32_t v) const {
        const std::int32_t h = c.coupled ? c.n_vars / 2 : 0;
        return c.coupled && v >= h ? v - h : v;
    }
};

// About a third of the variables carry the other label and unconvertible
// sample and component tags; the rest are valid, with fractions.
Problem make_problem(const Case& c) {
    Problem p;
    p.c = c;
    std::uint64_t state = 0x9e3779b97f4a7c15u ^ static_cast<std::uint64_t>(c.n_vars * 131 + c.N);
    const std::int64_t S = std::int64_t{c.B} * (c.C + 1);
    const std::size_t elements = static_cast<std::size_t>(S * c.N * S);
    for (std::vector<double>* tensor : {&p.primary, &p.secondary}) {
        tensor->resize(elements);
        for (double& x : *tensor) {
            x = std::ldexp(uniform(state) - 0.4, static_cast<int>(next(state) % 41) - 20);
        }
    }
    for (std::int32_t k = 0; k < c.N; ++k) p.weights.push_back(0.5 + uniform(state));
    const std::int32_t tags = p.tag_count();
    for (std::int32_t v = 0; v < tags; ++v) {
        const bool other = next(state) % 3 == 0;
        p.other_label.push_back(other);
        if (other) {
            p.block_label.push_back(kOtherLabel + 0.5 * uniform(state));
            p.sample_index.push_back(kUnconvertible[next(state) % std::size(kUnconvertible)]);
            p.component_index.push_back(kUnconvertible[next(state) % std::size(kUnconvertible)]);
        } else {
            p.block_label.push_back(kValidLabels[next(state) % 2] + 0.5 * uniform(state));
            p.sample_index.push_back(static_cast<double>(next(state) % c.B + 1) +
                                     0.5 * uniform(state));
            p.component_index.push_back(static_cast<double>(next(state) % c.C + 1) +
                                        0.5 * uniform(state));
        }
    }
    for (std::int32_t v = 0; v < c.n_vars; ++v) {
        p.gradient.push_back(10.0 * (uniform(state) - 0.5));
    }
    return p;
}

// The plain entry, which returns +0.0 for different labels before it looks at
// any other tag.
double plain_entry(const Problem& p, std::int32_t i, std::int32_t j) {
    if (p.c.coupled) {
        return smo::coupled_kernel_entry(p.primary.data(), p.secondary.data(), p.tags(),
                                         p.weights.data(), p.layout(), p.c.n_vars, p.gamma, i, j);
    }
    return smo::single_kernel_entry(p.secondary.data(), p.tags(), p.weights.data(), p.layout(), i,
                                    j);
}

class UnmatchedLabelTags : public ::testing::TestWithParam<Case> {};

// For every pair (i, j) of variables with valid tags (same label or not, of
// either level), update_gradient gives the bits of the plain update.
template <class Kernel>
void expect_plain_updates(const Problem& p, const Kernel& Q) {
    const std::int32_t n = p.c.n_vars;
    const double d = 0.3125 + 1e-9;
    for (std::int32_t i = 0; i < n; ++i) {
        if (p.other_label[p.tag_of(i)]) continue;
        for (std::int32_t j = 0; j < n; ++j) {
            if (p.other_label[p.tag_of(j)]) continue;
            std::vector<double> fast = p.gradient;
            std::vector<double> plain = p.gradient;
            Q.update_gradient(n, i, j, d, fast.data());
            for (std::int32_t k = 0; k < n; ++k) {
                plain[k] = plain[k] - ((plain_entry(p, k, i) - plain_entry(p, k, j)) * d);
            }
            ASSERT_EQ(bit_equality::bits_of(fast), bit_equality::bits_of(plain))
                << "i=" << i << " j=" << j;
        }
    }
}

// Over the raw tags, and over the table that decodes every tag once (whose
// making must not convert these tags either).
template <class Kernel>
void expect_plain_updates_both_ways(const Problem& p, const Kernel& Q) {
    {
        SCOPED_TRACE("raw tags");
        expect_plain_updates(p, Q);
    }
    typename Kernel::TagTable table;
    ASSERT_TRUE(Q.decode_tags(table, p.c.n_vars));
    SCOPED_TRACE("decoded tags");
    expect_plain_updates(p, Q.with_decoded_tags(table));
}

TEST_P(UnmatchedLabelTags, GradientUpdateNeverConvertsThem) {
    const Problem p = make_problem(GetParam());
    const std::int32_t n = p.c.n_vars;
    std::int32_t other = 0;
    for (std::int32_t v = 0; v < n; ++v) other += p.other_label[p.tag_of(v)] ? 1 : 0;
    ASSERT_GT(other, 4) << "too few variables of the other label";
    if (p.c.coupled) {
        expect_plain_updates_both_ways(
            p, smo::CoupledKernel{p.primary.data(), p.secondary.data(), p.tags(), p.weights.data(),
                                  p.layout(), n, p.gamma});
    } else {
        expect_plain_updates_both_ways(
            p, smo::SingleKernel{p.secondary.data(), p.tags(), p.weights.data(), p.layout()});
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnmatchedLabelTags, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& test) {
                             return std::string(test.param.name);
                         });

}  // namespace
