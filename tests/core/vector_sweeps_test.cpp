// Every vectorised variant of the sweeps this processor runs, against the
// baseline sweeps, bit for bit: alpha, the gradient, every printed line and
// how the run ended. The cases are the ones where a vector merge could
// differ from the scalar loops: ties between lanes, NaN and infinite
// gradients, values at and beyond BIG, gains that give a group no partner,
// groups that are uneven or spread over the whole index range, lengths that
// are no multiple of the lane count, one variable and none; each on the
// calling thread and shared by a team.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/simd_variant.hpp"
#include "bit_equality.hpp"
#include "smo_test_support.hpp"

namespace {

using smo::SimdVariant;
using smo_test::Access;
using smo_test::Outcome;
using smo_test::Problem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<SimdVariant> vector_variants_here() {
    std::vector<SimdVariant> variants;
    for (const SimdVariant v : {SimdVariant::avx2, SimdVariant::avx512}) {
        if (smo::simd_variant_supported(v)) variants.push_back(v);
    }
    return variants;
}

// The vectorised runs on the calling thread and shared by a team of three
// (whose members split the blocks of groups between them).
void expect_same_as_baseline(const Problem& p, std::int32_t iterations, Access access) {
    SCOPED_TRACE(smo_test::access_name(access));
    const Outcome base = smo_test::run(p, iterations, 0.0, 0, access, -1, SimdVariant::baseline);
    static smo::ThreadTeam team(3);
    for (const SimdVariant variant : vector_variants_here()) {
        for (smo::ThreadTeam* shared : {static_cast<smo::ThreadTeam*>(nullptr), &team}) {
            SCOPED_TRACE(std::string(smo::simd_variant_name(variant)) + (shared ? ", shared" : ""));
            const Outcome out = smo_test::run(p, iterations, 0.0, 0, access, -1, variant, shared);
            EXPECT_EQ(out.run.stop, base.run.stop);
            EXPECT_EQ(out.run.iterations, base.run.iterations);
            EXPECT_TRUE(bit_equality::same_bits(out.run.max_top, base.run.max_top));
            EXPECT_TRUE(bit_equality::same_bits(out.alpha, base.alpha));
            EXPECT_TRUE(bit_equality::same_bits(out.gradient, base.gradient));
            ASSERT_EQ(out.lines.size(), base.lines.size());
            for (std::size_t k = 0; k < out.lines.size(); ++k) {
                ASSERT_EQ(out.lines[k].text, base.lines[k].text) << "line " << k;
            }
        }
    }
}

// A problem over the given groups (1-based tags) with a positive
// semidefinite Q (a Gram matrix of random vectors, so every curvature is
// usually positive), alpha inside [0, 1] with some variables on a bound.
Problem random_problem(const std::vector<double>& group_of, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Problem p;
    const std::size_t n = group_of.size();
    p.group_of = group_of;
    double groups = 0;
    for (const double g : group_of) groups = g > groups ? g : groups;
    p.num_groups = static_cast<std::int32_t>(groups);
    const std::size_t dims = 3;
    std::vector<double> features(n * dims);
    for (double& f : features) f = unit(random) - 0.5;
    p.q.assign(n * n, 0.0);
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            double dot = 0.0;
            for (std::size_t k = 0; k < dims; ++k)
                dot = dot + features[a * dims + k] * features[b * dims + k];
            p.q[a * n + b] = dot + (a == b ? 0.5 : 0.0);
        }
    }
    for (std::size_t t = 0; t < n; ++t) {
        const double r = unit(random);
        p.alpha.push_back(r < 0.2 ? 0.0 : r > 0.85 ? 1.0 : r);
        p.gradient.push_back(unit(random) * 2.0 - 1.0);
        p.lower.push_back(0.0);
        p.upper.push_back(1.0);
    }
    return p;
}

// Groups of the given sizes, their members spread over the index range.
std::vector<double> spread_groups(const std::vector<int>& sizes, std::uint32_t seed) {
    std::vector<double> tags;
    for (std::size_t g = 0; g < sizes.size(); ++g) {
        for (int k = 0; k < sizes[g]; ++k) tags.push_back(static_cast<double>(g + 1));
    }
    std::shuffle(tags.begin(), tags.end(), std::mt19937(seed));
    return tags;
}

// Groups of four, member k of group g at 16 k + (15 - g): the groups run
// downwards within each block, so that equal gains meet in one lane in
// descending group order.
std::vector<double> interleaved_groups_of_four() {
    std::vector<double> tags;
    for (int k = 0; k < 4; ++k) {
        for (int g = 15; g >= 0; --g) tags.push_back(g + 1);
    }
    return tags;
}

// In each group from first to last, the variable from index `from` on with
// the lowest gradient (the largest violation there) gets a NaN curvature,
// and so no gain below BIG, and may decrease.
void without_gain_for_lowest_gradient(Problem& p, std::int32_t first, std::int32_t last,
                                      std::size_t from) {
    const std::size_t n = p.alpha.size();
    for (std::int32_t g = first; g <= last; ++g) {
        std::size_t lowest = n;
        for (std::size_t t = from; t < n; ++t) {
            if (p.group_of[t] == g && (lowest == n || p.gradient[t] < p.gradient[lowest])) {
                lowest = t;
            }
        }
        if (lowest < n) {
            p.q[lowest * n + lowest] = kNaN;
            p.alpha[lowest] = 0.5;
        }
    }
}

struct SweepCase {
    std::string name;
    Problem problem;
};

// The case's name, for the test's listing, which would otherwise show the
// bytes of its pointers.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

std::vector<SweepCase> sweep_cases() {
    std::vector<SweepCase> cases;
    {
        // Every group has two up candidates with the same gradient and two
        // partners with the same gain, and every group the same gain: the
        // lowest index must win within a group and the lowest group across
        // groups, in a lane and between lanes.
        Problem p = random_problem(interleaved_groups_of_four(), 1);
        const std::size_t n = p.alpha.size();
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) p.q[a * n + b] = a == b ? 2.0 : 0.0;
        }
        for (std::size_t t = 0; t < n; ++t) {
            p.alpha[t] = 0.5;
            p.gradient[t] = t < 32 ? 1.0 : 0.0;
        }
        cases.push_back({"TiesBetweenLanes", p});
    }
    {
        Problem p = random_problem(spread_groups({4, 4, 4, 4, 4, 4, 5}, 2), 2);
        p.gradient[3] = kNaN;
        p.gradient[7] = kInf;
        p.gradient[11] = -kInf;
        p.gradient[20] = kNaN;
        p.gradient[26] = kInf;
        cases.push_back({"NaNAndInfiniteGradients", p});
    }
    {
        Problem p = random_problem(spread_groups({3, 3, 3, 3, 3, 3, 3, 3, 3}, 3), 3);
        p.gradient[0] = smo::BIG;
        p.gradient[1] = -smo::BIG;
        p.gradient[2] = 1e300;  // v * v overflows: the gain is -inf
        p.gradient[5] = -1e13;
        p.gradient[8] = smo::BIG * 2.0;
        cases.push_back({"ValuesAtAndBeyondBig", p});
    }
    {
        // In every group the variable with the largest violation has a NaN
        // curvature, so no gain below BIG, while its group has other
        // partners: max_top is still its violation. Elsewhere a tiny
        // negative curvature gives a gain above BIG.
        Problem p = random_problem(spread_groups({5, 5, 5, 5, 5}, 4), 4);
        without_gain_for_lowest_gradient(p, 1, 5, 0);
        const std::size_t n = p.alpha.size();
        for (std::size_t a = 1; a < n; a += 6) p.q[a * n + a] = -1e-14;
        cases.push_back({"GainsWithoutPartner", p});
    }
    {
        // The same after several queue chunks: the largest violations come
        // first (the groups with the lowest numbers), the groups with an
        // entry without a gain last.
        Problem p = random_problem(spread_groups(std::vector<int>(140, 5), 11), 11);
        for (std::size_t t = 0; t < p.alpha.size(); ++t) {
            if (p.group_of[t] <= 40) p.gradient[t] *= 10.0;
        }
        without_gain_for_lowest_gradient(p, 120, 140, 0);
        cases.push_back({"GainsWithoutPartnerAfterSeveralChunks", p});
    }
    {
        // The same within one block of groups whose queue fills several
        // times: the largest violations at the lowest ranks (indices), the
        // entries without a gain at the highest.
        Problem p = random_problem(spread_groups(std::vector<int>(8, 40), 12), 12);
        for (std::size_t t = 0; t < 120; ++t) p.gradient[t] *= 10.0;
        without_gain_for_lowest_gradient(p, 1, 8, 240);
        cases.push_back({"GainsWithoutPartnerWithinABlock", p});
    }
    cases.push_back({"UnevenGroupsAcrossLaneBoundaries",
                     random_problem(spread_groups({3, 1, 4, 1, 5, 2, 6}, 5), 5)});
    {
        std::vector<int> sizes(15, 1);
        sizes.push_back(20);
        cases.push_back(
            {"TooUnevenForTheGroupMajorLayout", random_problem(spread_groups(sizes, 6), 6)});
    }
    cases.push_back(
        {"LengthNotAMultipleOfTheLanes", random_problem(spread_groups({3, 3, 3, 4}, 7), 7)});
    cases.push_back(
        {"SeveralQueueChunks", random_problem(spread_groups(std::vector<int>(140, 5), 8), 8)});
    cases.push_back({"OneVariable", random_problem({1.0}, 9)});
    cases.push_back({"NoVariables", random_problem({}, 10)});
    return cases;
}

class VectorSweeps : public ::testing::TestWithParam<SweepCase> {};

TEST_P(VectorSweeps, SameBitsAsTheBaseline) {
    if (vector_variants_here().empty()) {
        GTEST_SKIP() << "this processor runs no vectorised variant";
    }
    for (const Access access :
         {Access::Batched, Access::CachedLarge, Access::CachedStarved, Access::CachedOneGroup}) {
        expect_same_as_baseline(GetParam().problem, 40, access);
    }
}

INSTANTIATE_TEST_SUITE_P(HardCases, VectorSweeps, ::testing::ValuesIn(sweep_cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& test) {
                             return test.param.name;
                         });

// Random problems with random groups and an occasional special value.
TEST(VectorSweeps, RandomProblemsHaveTheBaselineBits) {
    if (vector_variants_here().empty()) {
        GTEST_SKIP() << "this processor runs no vectorised variant";
    }
    const double specials[] = {kNaN, kInf, -kInf, smo::BIG, -smo::BIG, 0.0, -0.0};
    for (std::uint32_t seed = 0; seed < 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const int n = static_cast<int>(random() % 60);
        const int groups = n == 0 ? 1 : 1 + static_cast<int>(random() % static_cast<unsigned>(n));
        std::vector<double> tags;
        for (int t = 0; t < n; ++t)
            tags.push_back(1.0 + static_cast<double>(random() % static_cast<unsigned>(groups)));
        Problem p = random_problem(tags, seed + 1000);
        for (int t = 0; t < n; ++t) {
            if (random() % 20 == 0) p.gradient[t] = specials[random() % 7];
        }
        for (const Access access : {Access::Batched, Access::CachedLarge, Access::CachedStarved}) {
            expect_same_as_baseline(p, 25, access);
        }
    }
}

}  // namespace
