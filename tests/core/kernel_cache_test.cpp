// The kernel cache on its own: what a budget holds, that kept entries keep
// every bit (NaN payloads and signed zeros included), and when a run goes
// uncached. Whole runs through the cache are checked against the plain
// accessors in fast_paths_test.cpp and grouped_smo_test.cpp.
#include "cache/cached_kernel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bit_equality.hpp"
#include "kernel/kernel_accessors.hpp"

namespace {

using bit_equality::bits_of;
using smo::CacheSizes;
using smo::KernelCache;

struct SizesCase {
    const char* name;
    std::int32_t n_vars, num_groups, fragment_length;
    double budget_bytes;
    bool diagonal;
    std::int32_t row_fragments, columns;
};

// n = 100: the diagonal takes 800 bytes, a fragment of 10 entries 92, a
// column 812.
const SizesCase kSizes[] = {
    {"NothingForNoBudget", 100, 10, 10, 0, false, 0, 0},
    {"NothingWhenTheDiagonalDoesNotFit", 100, 10, 10, 799, false, 0, 0},
    {"DiagonalAlone", 100, 10, 10, 800 + 919, true, 0, 0},
    // 10 fragments (one per group) fit, a quarter of the rest holds fewer;
    // one column is not kept, so the rest goes to fragments.
    {"FragmentsOnePerGroupAtLeast", 100, 10, 10, 800 + 920 + 811, true, 18, 0},
    {"TwoColumnsThenFragments", 100, 10, 10, 800 + 920 + 1624 + 50, true, 10, 2},
    // 20 000 left: a quarter is 54 fragments, 18 columns fit in the rest,
    // and what the columns leave goes back to fragments.
    {"QuarterForFragments", 100, 10, 10, 800 + 20000, true, 58, 18},
    {"CappedAtOnePerVariable", 100, 10, 10, 1e12, true, 100, 100},
    {"InfiniteBudget", 100, 10, 10, std::numeric_limits<double>::infinity(), true, 100, 100},
    {"NaNBudget", 100, 10, 10, std::numeric_limits<double>::quiet_NaN(), false, 0, 0},
    // More groups than variables: one fragment per variable is the most.
    {"FewerVariablesThanGroups", 4, 9, 1, 4 * 8 + 4 * 20, true, 4, 0},
};

void PrintTo(const SizesCase& c, std::ostream* out) { *out << c.name; }

class CacheSizesTest : public ::testing::TestWithParam<SizesCase> {};

TEST_P(CacheSizesTest, WhatTheBudgetHolds) {
    const SizesCase& c = GetParam();
    const CacheSizes sizes =
        smo::cache_sizes_for_budget(c.n_vars, c.num_groups, c.fragment_length, c.budget_bytes);
    EXPECT_EQ(sizes.diagonal, c.diagonal);
    EXPECT_EQ(sizes.row_fragments, c.row_fragments);
    EXPECT_EQ(sizes.columns, c.columns);
}

INSTANTIATE_TEST_SUITE_P(Budgets, CacheSizesTest, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizesCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

double with_bits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// A pure kernel over a dense, unsymmetric matrix whose entries include NaNs
// with payloads, -0.0 and +0.0, counting its calls.
struct CountingMatrix {
    std::vector<double> q;
    std::int32_t n;
    std::size_t* calls;
    double operator()(std::int32_t i, std::int32_t j) const {
        ++*calls;
        return q[static_cast<std::size_t>(i) * n + j];
    }
};

CountingMatrix awkward_matrix(std::int32_t n, std::size_t* calls) {
    CountingMatrix m{{}, n, calls};
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            const int kind = (i * 7 + j * 3) % 5;
            m.q.push_back(kind == 0   ? with_bits(0x7ff8000000000000ull | (i * 131 + j))
                          : kind == 1 ? -0.0
                          : kind == 2 ? 0.0
                                      : 0.1 * i - 0.37 * j);
        }
    }
    return m;
}

TEST(KernelCache, KeptEntriesHaveEveryBit) {
    const std::int32_t n = 9;
    std::size_t calls = 0;
    const CountingMatrix m = awkward_matrix(n, &calls);
    const std::vector<double> group_of = {1, 2, 1, 3, 2, 1, 3, 3, 2};
    for (const CacheSizes& sizes : {CacheSizes{true, 9, 9}, CacheSizes{true, 1, 2}}) {
        const smo::Grouping grouping(n, group_of.data(), 3);
        KernelCache cache(grouping, sizes);
        ASSERT_TRUE(cache.active());
        const smo::CachedKernel<CountingMatrix> Q(m, cache);
        // Every entry twice (the second from the cache where it is kept).
        for (int pass = 0; pass < 2; ++pass) {
            for (std::int32_t a = 0; a < n; ++a) {
                for (std::int32_t b = 0; b < n; ++b) {
                    ASSERT_EQ(bits_of(Q(a, b)), bits_of(m.q[a * n + b])) << a << ", " << b;
                }
            }
        }
        // The down pass's entries for each variable and an up candidate of
        // its group, twice.
        // The first member of t's group as its up candidate; the last one
        // paired across groups.
        std::vector<std::int32_t> t = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        std::vector<std::int32_t> i = {0, 1, 0, 3, 1, 0, 3, 3, 0};
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<double> q_tt(n), q_ii(n), q_it(n);
            Q.curvature_entries(n, t.data(), i.data(), q_tt.data(), q_ii.data(), q_it.data());
            for (std::int32_t e = 0; e < n; ++e) {
                EXPECT_EQ(bits_of(q_tt[e]), bits_of(m.q[t[e] * n + t[e]]));
                EXPECT_EQ(bits_of(q_ii[e]), bits_of(m.q[i[e] * n + i[e]]));
                EXPECT_EQ(bits_of(q_it[e]), bits_of(m.q[i[e] * n + t[e]]));
            }
        }
        // Updates over repeated and new pairs, i == j among them.
        const double d = 0.75;
        for (const auto& pair :
             {std::pair<int, int>{1, 2}, {1, 2}, {2, 1}, {5, 5}, {3, 1}, {1, 2}}) {
            std::vector<double> g(n, 1.0), expected(n, 1.0);
            Q.update_gradient(n, pair.first, pair.second, d, g.data());
            for (std::int32_t k = 0; k < n; ++k) {
                expected[k] =
                    expected[k] - ((m.q[k * n + pair.first] - m.q[k * n + pair.second]) * d);
                EXPECT_EQ(bits_of(g[k]), bits_of(expected[k])) << pair.first << ", " << pair.second;
            }
        }
    }
}

// run_with_kernel_cache hands the run the cached accessor only when the
// budget holds something; otherwise the plain one.
TEST(KernelCache, RunsUncachedWhenNothingIsHeld) {
    const std::int32_t n = 9;
    std::size_t calls = 0;
    const CountingMatrix m = awkward_matrix(n, &calls);
    const std::vector<double> group_of = {1, 2, 1, 3, 2, 1, 3, 3, 2};
    const std::vector<double> bad_group_of = {1, 2, 1, 3, 2, 1, 3, 4, 2};
    auto cached = [&](const std::vector<double>& groups, double budget_bytes) {
        const smo::Grouping grouping(n, groups.data(), 3);
        return smo::run_with_kernel_cache(
            m, grouping, budget_bytes, smo::SimdVariant::baseline, [](const auto& Q) {
                return !std::is_same_v<std::decay_t<decltype(Q)>, CountingMatrix>;
            });
    };
    EXPECT_FALSE(cached(group_of, 0.0));
    EXPECT_FALSE(cached(group_of, -5.0));
    EXPECT_FALSE(cached(group_of, 71.0));  // the diagonal needs 72 bytes
    EXPECT_TRUE(cached(group_of, 72.0));
    EXPECT_TRUE(cached(group_of, 1e9));
    EXPECT_FALSE(cached(bad_group_of, 1e9));  // a group outside 1 .. num_groups
    EXPECT_EQ(calls, 0u);
}

// An accessor that can decode its tags once gets its table from the budget
// only when what is left still holds every kind of entry the whole budget
// would. Here (n = 9 in three groups of three) the least budget that holds
// every kind is 348 bytes (the diagonal 72, three fragments of 36, two
// columns of 84) and the table takes 9 * 20 = 180.
TEST(KernelCache, DecodedTagsTakeTheirShareOnlyWhenEveryKindStillFits) {
    const std::int32_t n = 9;
    std::vector<double> tensor(81);
    for (int e = 0; e < 81; ++e) tensor[static_cast<std::size_t>(e)] = 1.0 + 0.125 * e;
    const std::vector<double> sample = {1, 2, 3, 1, 1, 2, 2, 3, 3};
    const std::vector<double> label(n, 1.0);
    const std::vector<double> component = {1, 1, 1, 1, 2, 1, 2, 1, 2};
    const std::vector<double> weights = {0.75};
    const std::vector<double> group_of = {1, 2, 1, 3, 2, 1, 3, 3, 2};
    const smo::Grouping grouping(n, group_of.data(), 3);
    const smo::VariableTags tags{sample.data(), label.data(), component.data()};
    using Raw = smo::CachedKernel<smo::SingleKernel>;
    using Decoded = smo::CachedKernel<
        smo::KernelAccessor<smo::SingleRule<>, smo::DecodedTags<smo::TensorOrder::column_major>>>;
    enum Got { uncached, raw, decoded };
    auto got = [&](std::int32_t num_base_kernels, double budget_bytes) {
        const smo::SingleKernel Q{tensor.data(), tags, weights.data(), {3, 2, num_base_kernels}};
        return smo::run_with_kernel_cache(Q, grouping, budget_bytes, smo::SimdVariant::baseline,
                                          [](const auto& kernel) {
                                              using Kernel = std::decay_t<decltype(kernel)>;
                                              return std::is_same_v<Kernel, Decoded> ? decoded
                                                     : std::is_same_v<Kernel, Raw>   ? raw
                                                                                     : uncached;
                                          });
    };
    EXPECT_EQ(got(1, 348.0), raw);
    EXPECT_EQ(got(1, 527.0), raw);  // 347 left would hold one column, which is not kept
    EXPECT_EQ(got(1, 528.0), decoded);
    EXPECT_EQ(got(1, 1e9), decoded);
    EXPECT_EQ(got(0, 1e9), raw);  // without base kernels there is nothing to decode
    EXPECT_EQ(got(1, 71.0), uncached);

    // What the cache keeps is what the rest of the budget holds.
    const KernelCache granted(grouping, 528.0, 180.0);
    EXPECT_TRUE(granted.reserved());
    EXPECT_EQ(granted.sizes().columns, 2);
    const KernelCache refused(grouping, 527.0, 180.0);
    EXPECT_FALSE(refused.reserved());
    EXPECT_EQ(refused.sizes().columns, 4);
}

}  // namespace
