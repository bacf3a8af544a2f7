#include "engine/grouped_smo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/big.hpp"
#include "bit_equality.hpp"
#include "smo_test_support.hpp"

namespace {

using bit_equality::bits_of;
using smo::BIG;
using smo_test::Access;
using smo_test::KernelCall;
using smo_test::kInf;
using smo_test::kNaN;
using smo_test::kUncachedAccesses;
using smo_test::Outcome;
using smo_test::Problem;
using smo_test::run;
using smo_test::worked_example;

const std::string kLine0 = "smo_iter 0: 0 1 delta_obj -1.12500000000000000000 max_top 3.000000\n";
const std::string kLine1 = "smo_iter 1: 0 1 delta_obj -0.25000000000000000000 max_top 1.500000\n";

// Five variables in two interleaved groups with values that are not exact in
// binary: every clip and both groups take part, and any contraction or
// reordering of the arithmetic shows in the last bits.
Problem awkward_problem() {
    Problem p;
    p.q = {1.13,   0.698, 0.237, 0.914,  0.0122,  //
           0.698,  0.97,  0.698, 0.914,  0.105,   //
           0.237,  0.698, 1.21,  0.445,  0.445,   //
           0.914,  0.914, 0.445, 1.07,   0.0392,  //
           0.0122, 0.105, 0.445, 0.0392, 0.89};
    p.alpha = {0.1, 0.7, 0.3, 0.2, 0.9};
    p.gradient = {0.3, -0.7, 0.33, 0.1, -0.2};
    p.lower = {0, 0, 0, 0, 0};
    p.upper = {1, 1, 0.95, 1, 1};
    p.group_of = {1, 2, 1, 2, 1};
    p.num_groups = 2;
    return p;
}

// Every case runs through both ways the engine reaches the kernel, entry by
// entry and through the batched evaluations, and through the kernel caches;
// the kernel calls are checked for the first two, whose calls are the
// documented ones.
constexpr Access kAccesses[] = {Access::Entry, Access::Batched, Access::CachedLarge,
                                Access::CachedTiny, Access::CachedStarved};

// ---------------------------------------------------------------------------
// Whole runs: how each ends, what it leaves in alpha and gradient, every line
// printed and the kernel calls made before each line and in total.

struct RunCase {
    std::string name;
    Problem problem;
    std::int32_t max_iterations;
    double tolerance;
    std::int32_t quiet;
    std::vector<double> alpha;
    std::vector<double> gradient;
    std::vector<std::string> lines;
    std::vector<std::size_t> calls_before_line;
    std::size_t calls;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunTest : public ::testing::TestWithParam<RunCase> {};

void check_run(const RunCase& c, Access access) {
    SCOPED_TRACE(smo_test::access_name(access));
    const Outcome out = run(c.problem, c.max_iterations, c.tolerance, c.quiet, access);
    EXPECT_TRUE(out.returned);
    EXPECT_EQ(bits_of(out.alpha), bits_of(c.alpha));
    EXPECT_EQ(bits_of(out.gradient), bits_of(c.gradient));
    std::vector<std::string> texts;
    std::vector<std::size_t> calls_before;
    for (const auto& line : out.lines) {
        texts.push_back(line.text);
        calls_before.push_back(line.kernel_calls_before);
    }
    EXPECT_EQ(texts, c.lines);
    if (!smo_test::is_cached(access)) {
        EXPECT_EQ(calls_before, c.calls_before_line);
        EXPECT_EQ(out.calls.size(), c.calls);
    }
}

TEST_P(RunTest, EndState) {
    for (const Access access : kAccesses) {
        check_run(GetParam(), access);
    }
}

Problem at_upper_bounds() {
    Problem p;
    p.q = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    p.alpha = {1, 1.5, 0.7};
    p.gradient = {0.3, 0.2, 0.1};
    p.lower = {0, 0, 0};
    p.upper = {1, 1, 0.7};
    p.group_of = {1, 1, 1};
    return p;
}

Problem at_lower_bounds() {
    Problem p = at_upper_bounds();
    p.alpha = {0, -0.5, 0.2};
    p.lower = {0, 0, 0.2};
    return p;
}

Problem no_variables() {
    Problem p;
    p.num_groups = 1;
    return p;
}

// Per iteration of the worked example: 3 calls in the down pass (variable 1
// only), 3 for the step, 4 for the gradient update.
INSTANTIATE_TEST_SUITE_P(
    Ends, RunTest,
    ::testing::Values(
        RunCase{"NoPairInIteration2",
                worked_example(),
                10,
                0.5,
                0,
                {1, 0},
                {-1, -2},
                {kLine0, kLine1},
                {6, 16},
                20},
        RunCase{"ToleranceStopLeavesGradient",
                worked_example(),
                10,
                2.0,
                0,
                {1, 0},
                {-0.75, -2.25},
                {kLine0, kLine1},
                {6, 16},
                16},
        RunCase{"ToleranceEqualToMaxTopGoesOn",
                worked_example(),
                10,
                1.5,
                0,
                {1, 0},
                {-1, -2},
                {kLine0, kLine1},
                {6, 16},
                20},
        RunCase{"NaNToleranceNeverStops",
                worked_example(),
                10,
                kNaN,
                0,
                {1, 0},
                {-1, -2},
                {kLine0, kLine1},
                {6, 16},
                20},
        RunCase{"Iteration0NeverStopsOnTolerance",
                worked_example(),
                1,
                100.0,
                0,
                {0.75, 0.25},
                {-0.75, -2.25},
                {kLine0},
                {6},
                10},
        RunCase{"CapAfterIteration1",
                worked_example(),
                2,
                0.5,
                0,
                {1, 0},
                {-1, -2},
                {kLine0, kLine1},
                {6, 16},
                20},
        RunCase{"QuietOne", worked_example(), 10, 0.5, 1, {1, 0}, {-1, -2}, {}, {}, 20},
        RunCase{"QuietNegative", worked_example(), 10, 2.0, -1, {1, 0}, {-0.75, -2.25}, {}, {}, 16},
        RunCase{"ZeroIterations", worked_example(), 0, 0.5, 0, {0, 1}, {0, -3}, {}, {}, 0},
        RunCase{"NegativeIterations", worked_example(), -1, 0.5, 0, {0, 1}, {0, -3}, {}, {}, 0},
        RunCase{"NoVariables", no_variables(), 10, 0.5, 0, {}, {}, {}, {}, 0},
        RunCase{"AllAtOrAboveUpper",
                at_upper_bounds(),
                10,
                0.0,
                0,
                {1, 1.5, 0.7},
                {0.3, 0.2, 0.1},
                {},
                {},
                0},
        RunCase{"AllAtOrBelowLower",
                at_lower_bounds(),
                10,
                0.0,
                0,
                {0, -0.5, 0.2},
                {0.3, 0.2, 0.1},
                {},
                {},
                0},
        RunCase{"AwkwardValuesToTheBit",
                awkward_problem(),
                10,
                0.1,
                0,
                {0x1.e9f8aef340173p-5, 0x0p+0, 0x1.b1aac11e6f19bp-1, 0x1.cccccccccccccp-1,
                 0x1.929e9b17ecfcdp-2},
                {0x1.1da29a3ce2f78p-5, -0x1.ec3511c240015p-1, 0x1.e9005e114d66ap-4,
                 -0x1.b80bcf2c0228dp-3, 0x1.253f385d70bb0p-4},
                {"smo_iter 0: 3 1 delta_obj -0.28412999999999999368 max_top 0.800000\n",
                 "smo_iter 1: 2 4 delta_obj -0.13201627842900304222 max_top 0.661040\n",
                 "smo_iter 2: 2 4 delta_obj -0.00954446328014652186 max_top 0.177742\n",
                 "smo_iter 3: 2 0 delta_obj -0.00169833925808646766 max_top 0.084518\n"},
                {12, 31, 50, 69},
                69}),
    [](const ::testing::TestParamInfo<RunCase>& test) { return test.param.name; });

TEST(GroupedSmo, WorkedExampleDeltaObjAndMaxTopValues) {
    const Outcome out = run(worked_example(), 10, 0.5);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0].iteration, 0);
    EXPECT_EQ(out.lines[0].delta_obj, -1.125);
    EXPECT_EQ(out.lines[0].max_top, 3.0);
    EXPECT_EQ(out.lines[1].iteration, 1);
    EXPECT_EQ(out.lines[1].delta_obj, -0.25);
    EXPECT_EQ(out.lines[1].max_top, 1.5);
}

// ---------------------------------------------------------------------------
// The order and the arguments of every kernel call. The up candidate (1) has a
// higher index than the partner (0), so swapped arguments show.

TEST(GroupedSmo, KernelCallOrder) {
    Problem p;
    p.q = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    p.alpha = {0.5, 0.5, 0.5};
    p.gradient = {0, 2, 1};
    p.lower = {0, 0, 0};
    p.upper = {1, 1, 1};
    p.group_of = {1, 1, 1};
    const std::vector<KernelCall> expected = {
        // Down pass, t = 0 (t = 1 is the up candidate itself: no violation).
        {0, 0},
        {1, 1},
        {1, 0},
        // Down pass, t = 2.
        {2, 2},
        {1, 1},
        {1, 2},
        // Step: Q(j,j), Q(i,i), Q(i,j) with i = 1, j = 0.
        {0, 0},
        {1, 1},
        {1, 0},
        // Gradient update: Q(k,i), Q(k,j) for k ascending.
        {0, 1},
        {0, 0},
        {1, 1},
        {1, 0},
        {2, 1},
        {2, 0}};
    for (const Access access : kUncachedAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome out = run(p, 1, 0.0, 0, access);
        EXPECT_EQ(out.calls, expected);
        ASSERT_EQ(out.lines.size(), 1u);
        EXPECT_EQ(out.lines[0].i, 1);
        EXPECT_EQ(out.lines[0].j, 0);
        EXPECT_EQ(out.lines[0].kernel_calls_before, 9u);
    }
}

// ---------------------------------------------------------------------------
// Pair selection in iteration 0: which pair is stepped (or none), the printed
// max_top, and how many kernel calls the iteration makes (3 per variable that
// reaches the curvature, then 3 for the step and 2 * n_vars for the update).

struct SelectionCase {
    std::string name;
    Problem problem;
    std::int32_t i;  // -1: no pair
    std::int32_t j;
    double max_top;
    std::size_t calls;
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

class SelectionTest : public ::testing::TestWithParam<SelectionCase> {};

void check_selection(const SelectionCase& c, Access access) {
    SCOPED_TRACE(smo_test::access_name(access));
    const Outcome out = run(c.problem, 1, 0.0, 0, access);
    if (c.i == -1) {
        EXPECT_TRUE(out.lines.empty());
        EXPECT_EQ(bits_of(out.alpha), bits_of(c.problem.alpha));
        EXPECT_EQ(bits_of(out.gradient), bits_of(c.problem.gradient));
    } else {
        ASSERT_EQ(out.lines.size(), 1u);
        EXPECT_EQ(out.lines[0].i, c.i);
        EXPECT_EQ(out.lines[0].j, c.j);
        EXPECT_EQ(out.lines[0].max_top, c.max_top);
    }
    if (!smo_test::is_cached(access)) {
        EXPECT_EQ(out.calls.size(), c.calls);
    }
}

TEST_P(SelectionTest, ChosenPair) {
    for (const Access access : kAccesses) {
        check_selection(GetParam(), access);
    }
}

// Q = diag(d), every variable at 0.5 inside [0, 1], all in group 1.
Problem diagonal(std::vector<double> d, std::vector<double> gradient) {
    const std::size_t n = d.size();
    Problem p;
    p.q.assign(n * n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        p.q[k * n + k] = d[k];
    }
    p.alpha.assign(n, 0.5);
    p.gradient = std::move(gradient);
    p.lower.assign(n, 0.0);
    p.upper.assign(n, 1.0);
    p.group_of.assign(n, 1.0);
    return p;
}

// Variable 0 may only increase and has gradient g0; variable 1 may only
// decrease and has gradient g1; Q(0,0) = Q(0,1) = Q(1,0) = 0 and Q(1,1) = eta,
// so the curvature is eta and, with g0 - g1 = 1, the gain is -(1 / eta).
Problem one_way_pair(double g0, double g1, double eta) {
    Problem p;
    p.q = {0, 0, 0, eta};
    p.alpha = {0, 1};
    p.gradient = {g0, g1};
    p.lower = {0, 0};
    p.upper = {1, 1};
    p.group_of = {1, 1};
    return p;
}

Problem with_alpha(Problem p, std::vector<double> alpha) {
    p.alpha = std::move(alpha);
    return p;
}
Problem with_lower(Problem p, std::vector<double> lower) {
    p.lower = std::move(lower);
    return p;
}
Problem with_upper(Problem p, std::vector<double> upper) {
    p.upper = std::move(upper);
    return p;
}
Problem with_q(Problem p, std::vector<double> q) {
    p.q = std::move(q);
    return p;
}
Problem with_groups(Problem p, std::vector<double> group_of, std::int32_t num_groups) {
    p.group_of = std::move(group_of);
    p.num_groups = num_groups;
    return p;
}

// -(1 / eta) for these three curvatures is BIG, the double above it, and two
// doubles below it.
constexpr double kEtaGainBig = -0x1.19799812dfd69p-40;
constexpr double kEtaGainAboveBig = -0x1.19799812dfd68p-40;
constexpr double kEtaGainBelowBig = -0x1.19799812dfd6ap-40;

// Group 1: variables 0 (up only) and 1 (down only) with gain exactly BIG and
// violation 1. Group 2: variables 2 and 3, an ordinary pair with violation 0.5.
Problem big_gain_beside_pair() {
    Problem p;
    p.q = {0, 0, 0, 0, 0, kEtaGainBig, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2};
    p.alpha = {0, 1, 0.5, 0.5};
    p.gradient = {1, 0, 0.5, 0};
    p.lower = {0, 0, 0, 0};
    p.upper = {1, 1, 1, 1};
    p.group_of = {1, 1, 2, 2};
    p.num_groups = 2;
    return p;
}

const Problem kPair = diagonal({2, 2}, {1, 0});  // steps (0, 1), violation 1
const Problem kTriple = diagonal({2, 2, 2}, {1, 0, 0});

INSTANTIATE_TEST_SUITE_P(
    Comparisons, SelectionTest,
    ::testing::Values(
        SelectionCase{"BasePair", kPair, 0, 1, 1.0, 10},
        // may increase: not (alpha >= upper)
        SelectionCase{"MayIncreaseAlphaOnUpper", with_upper(kPair, {0.5, 1}), -1, -1, 0, 0},
        SelectionCase{"MayIncreaseAlphaNaN", with_alpha(kPair, {kNaN, 0.5}), 0, 1, 1.0, 10},
        SelectionCase{"MayIncreaseUpperNaN", with_upper(kPair, {kNaN, 1}), 0, 1, 1.0, 10},
        // may decrease: not (lower >= alpha)
        SelectionCase{"MayDecreaseAlphaOnLower", with_lower(kPair, {0, 0.5}), -1, -1, 0, 0},
        SelectionCase{"MayDecreaseAlphaNaN", with_alpha(kPair, {0.5, kNaN}), 0, 1, 1.0, 10},
        SelectionCase{"MayDecreaseLowerNaN", with_lower(kPair, {0, kNaN}), 0, 1, 1.0, 10},
        // new up candidate: gradient > best (equal: lowest index; NaN: never)
        SelectionCase{"UpCandidateTieLowestIndex", diagonal({2, 2, 2}, {1, 1, 0}), 0, 2, 1.0, 12},
        SelectionCase{"UpCandidateNaNGradient", diagonal({2, 2, 2}, {kNaN, 1, 0}), 1, 2, 1.0, 15},
        SelectionCase{"UpCandidateGradientMinusBig", one_way_pair(-BIG, -2 * BIG, 4), -1, -1, 0, 0},
        SelectionCase{"UpCandidateGradientBelowMinusBig", one_way_pair(-2 * BIG, -3 * BIG, 4), -1,
                      -1, 0, 0},
        SelectionCase{"UpCandidateGradientJustAboveMinusBig",
                      one_way_pair(std::nextafter(-BIG, 0.0), -2 * BIG, 4), 0, 1,
                      std::nextafter(BIG, kInf), 10},
        // violation usable: not (0 >= v); a NaN violation still costs its three calls
        SelectionCase{"ViolationZeroIsLeft", diagonal({2, 2}, {1, 1}), -1, -1, 0, 0},
        SelectionCase{"ViolationNaNMakesNoPartner", diagonal({2, 2}, {1, kNaN}), -1, -1, 0, 3},
        // Only a variable that may decrease raises max_violation: variable 2 sits on
        // its lower bound with violation 5.
        SelectionCase{"MaxViolationOnlyFromVariablesThatMayDecrease",
                      with_alpha(diagonal({2, 2, 2}, {1, 0, -4}), {0.5, 0.5, 0}), 0, 1, 1.0, 12},
        // raise max_violation: v > max_violation (a NaN after 0.5 must not replace it)
        SelectionCase{"MaxViolationIgnoresNaN", diagonal({2, 2, 2}, {1, 0.5, kNaN}), 0, 1, 0.5, 15},
        // new partner: best_gain > gain (equal: lowest index; NaN, BIG and above: never)
        SelectionCase{"PartnerTieLowestIndex", kTriple, 0, 1, 1.0, 15},
        SelectionCase{"PartnerSmallestGainNotLargestViolation",
                      with_q(diagonal({0, 0, 0}, {1, 0, 0.5}), {1, 0, 1, 0, 3, 0, 1, 0, 0.5}), 0, 2,
                      1.0, 15},
        SelectionCase{"PartnerGainExactlyBig", one_way_pair(1, 0, kEtaGainBig), -1, -1, 0, 3},
        SelectionCase{"PartnerGainAboveBig", one_way_pair(1, 0, kEtaGainAboveBig), -1, -1, 0, 3},
        SelectionCase{"PartnerGainJustBelowBig", one_way_pair(1, 0, kEtaGainBelowBig), 0, 1, 1.0,
                      10},
        SelectionCase{"PartnerNaNCurvature", one_way_pair(1, 0, kNaN), -1, -1, 0, 3},
        // A group whose only gain is BIG has no partner, so its larger violation
        // stays out of max_top.
        SelectionCase{"GainOfBigLeavesGroupOutOfMaxTop", big_gain_beside_pair(), 2, 3, 0.5, 17},
        SelectionCase{"PartnerInfiniteCurvatureGainMinusZero", one_way_pair(1, 0, kInf), 0, 1, 1.0,
                      10},
        // Curvature 0 gives the gain -inf: the first such variable beats a finite gain
        // that came before it and keeps a later one with the same -inf out.
        SelectionCase{"ZeroCurvatureFirstWins",
                      with_q(diagonal({0, 0, 0, 0}, {1, 0, 0.5, 0.5}),
                             {1, 0, 2, 2, 0, 1, 0, 0, 2, 0, 1, 0, 2, 0, 0, 1}),
                      0, 2, 1.0, 20},
        // Negative curvature: a positive gain, kept only while nothing smaller is seen.
        SelectionCase{"NegativeCurvatureLosesToPositive", diagonal({0, -4, 4}, {1, 0, 0}), 0, 2,
                      1.0, 15},
        SelectionCase{"NegativeCurvatureAlonePairs", diagonal({0, -4}, {1, 0}), 0, 1, 1.0, 10},
        // One Q(i, t) in the curvature: variable 1 has curvature 1 (gain -1) and
        // variable 2 curvature 0.5 (gain -2); with 2 Q(i, t) variable 1 would
        // have curvature 0, gain -inf, and be the partner.
        SelectionCase{"CurvatureSubtractsOneCrossEntry",
                      with_q(diagonal({0, 0, 0}, {1, 0, 0}), {1, 1, 0, 1, 1, 0, 0, 0, -0.5}), 0, 2,
                      1.0, 15},
        // The curvature sums in the stated order: (Q(t,t) + Q(i,i)) - Q(i,t) is
        // 0.75 plus one ulp for t = 1 and exactly 0.75 for t = 2, so t = 2 has the
        // smaller gain; Q(t,t) + (Q(i,i) - Q(i,t)) would tie them at 0.75.
        SelectionCase{
            "CurvatureSumOrder",
            with_q(diagonal({0, 0, 0}, {1, 0, 0}), {1, 0.35, 1, 0.35, 0.1, 0, 1, 0, 0.75}), 0, 2,
            1.0, 15},
        // The gain squares v before dividing: variable 1 (v = 1 - 0.3, curvature
        // 0.9) and variable 2 (v = 1, this curvature) tie at -((v * v) / eta);
        // -(v * (v / eta)) would give variable 2 the smaller gain.
        SelectionCase{"GainSquaresBeforeDividing",
                      diagonal({0, 0.9, 0x1.d6343eb1a1f5ap+0}, {1, 0.3, 0}), 0, 1, 1.0, 15},
        // Groups: the smallest best gain over the groups that have a partner,
        // the lowest group on ties, and max_top over those same groups.
        SelectionCase{"EqualGainsLowestGroup",
                      with_groups(diagonal({2, 2, 2, 2}, {1, 0, 1, 0}), {2, 2, 1, 1}, 2), 2, 3, 1.0,
                      17},
        SelectionCase{"GroupNumbersTruncatedAfterSubtractingOne",
                      with_groups(diagonal({2, 2, 2, 2}, {1, 0, 1, 0}), {2.5, 2.9, 1.9, 0.5}, 2), 2,
                      3, 1.0, 17},
        SelectionCase{"SmallerGainInLaterGroup",
                      with_groups(diagonal({2, 2, 2, 2}, {1, 0, 2, 0}), {1, 1, 2, 2}, 2), 2, 3, 2.0,
                      17},
        SelectionCase{"MaxTopOnlyOverGroupsWithPartner",
                      with_groups(diagonal({2, 2, 2, kNaN}, {1, 0, 5, 0}), {1, 1, 2, 2}, 2), 0, 1,
                      1.0, 17}),
    [](const ::testing::TestParamInfo<SelectionCase>& test) { return test.param.name; });

// ---------------------------------------------------------------------------
// The step of iteration 0: bounds, the Newton step and its clip order, seen in
// alpha. Variable 0 increases and variable 1 decreases throughout.

struct StepCase {
    std::string name;
    Problem problem;
    std::vector<double> alpha;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class StepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTest, Alpha) {
    const StepCase& c = GetParam();
    for (const Access access : kAccesses) {
        // A kernel made impure on purpose (NaN from some call on) cannot be
        // cached: a kept entry would keep its earlier value.
        if (smo_test::is_cached(access) &&
            c.problem.nan_from_call != static_cast<std::size_t>(-1)) {
            continue;
        }
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome out = run(c.problem, 1, 0.0, 0, access);
        ASSERT_EQ(out.lines.size(), 1u);
        EXPECT_EQ(out.lines[0].i, 0);
        EXPECT_EQ(out.lines[0].j, 1);
        EXPECT_EQ(bits_of(out.alpha), bits_of(c.alpha));
    }
}

// gradient (1, 0), both variables at 0.5 in [0, 1]; Q = diag(d0, d1), so the
// unclipped step is 1 / (d0 + d1).
Problem step_pair(double d0, double d1) { return diagonal({d0, d1}, {1, 0}); }

// alpha = (-0, 1) with lower bounds (-0, 0): L1 = +0 and L2 = -0, so lo is -0
// and a step clipped to lo leaves alpha[0] at -0 (a +0 step would make it +0).
Problem signed_zero_pair(std::vector<double> q) {
    Problem p = step_pair(0, 0);
    p.q = std::move(q);
    p.alpha = {-0.0, 1};
    p.lower = {-0.0, 0};
    return p;
}

// Q(0,0) = 0 and Q(1,1) = -(smallest subnormal): the curvature is that
// subnormal, negative; v*v underflows to 0 so the gain is +0 and a partner is
// made; the step's Z = curvature * 0.5 rounds to -0, so d = -inf.
Problem minus_infinite_step() {
    Problem p = step_pair(0, -std::numeric_limits<double>::denorm_min());
    p.gradient = {1e-170, 0};
    return p;
}

Problem nan_step() {
    Problem p = step_pair(0.5, 0.5);
    p.nan_from_call = 3;  // the step's three entries (after the down pass) are NaN
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, StepTest,
    ::testing::Values(
        StepCase{"Unclipped", step_pair(1, 3), {0.75, 0.25}},
        StepCase{"AboveHiBecomesHi", step_pair(0.5, 0.5), {1, 0}},
        StepCase{"HiFromUpperOfI", with_upper(step_pair(0.5, 0.5), {0.75, 1}), {0.75, 0.25}},
        StepCase{"HiFromLowerOfJ", with_lower(step_pair(0.5, 0.5), {0, 0.25}), {0.75, 0.25}},
        // Negative curvature -1: the step is -1.
        StepCase{"BelowLoBecomesLo", step_pair(-0.5, -0.5), {0, 1}},
        StepCase{"LoFromLowerOfI", with_lower(step_pair(-0.5, -0.5), {0.25, 0}), {0.25, 0.75}},
        StepCase{"LoFromUpperOfJ", with_upper(step_pair(-0.5, -0.5), {1, 0.75}), {0.25, 0.75}},
        // lo takes L1 only when L1 > L2: on +0 against -0 it is -0.
        StepCase{"LoEqualOperandsTakesL2", signed_zero_pair({-1, 0, 0, -1}), {-0.0, 1}},
        // d = +0 (infinite curvature) against lo = -0: not d > lo, so d becomes -0.
        StepCase{"StepEqualToLoBecomesLo", signed_zero_pair({kInf, 0, 0, 0}), {-0.0, 1}},
        StepCase{"LoNaNL1TakesL2",
                 with_alpha(with_lower(step_pair(-0.5, -0.5), {kNaN, 0}), {0, 0.75}),
                 {-0.25, 1}},
        // l2 = -(NaN - 0.75) is the upper bound's NaN with its sign flipped;
        // d takes it, and so do both alphas.
        StepCase{"LoNaNL2IsTaken",
                 with_alpha(with_upper(step_pair(-0.5, -0.5), {1, kNaN}), {0, 0.75}),
                 {-kNaN, -kNaN}},
        StepCase{"HiNaNH1TakesH2",
                 with_alpha(with_upper(step_pair(0.5, 0.5), {kNaN, 1}), {0, 0.25}),
                 {0.25, 0}},
        // hi is NaN, so d becomes NaN and then lo (0).
        StepCase{"HiNaNH2IsTakenThenLo",
                 with_alpha(with_lower(step_pair(0.5, 0.5), {0, kNaN}), {0, 0.25}),
                 {0, 0.25}},
        StepCase{"ZeroCurvatureStepIsHi", with_q(step_pair(0, 0), {1, 2, 2, 1}), {1, 0}},
        StepCase{"MinusInfiniteStepIsLo", minus_infinite_step(), {0, 1}},
        StepCase{"NaNStepBecomesHiBeforeLo", nan_step(), {1, 0}},
        // alpha[0] below its lower bound: lo = 0.8 exceeds hi = 0.5 and wins.
        StepCase{"LoAboveHiGivesLo",
                 with_alpha(with_lower(step_pair(0.5, 0.5), {0.8, 0}), {0, 0.5}),
                 {0.8, 0.5 - 0.8}}),
    [](const ::testing::TestParamInfo<StepCase>& test) { return test.param.name; });

// ---------------------------------------------------------------------------
// Enough variables in the down pass that the batched evaluations are taken in
// several rounds per iteration: the run matches the entry-by-entry engine bit
// for bit, call for call and line for line.

Problem many_variables() {
    const int n = 300;
    Problem p;
    p.q.resize(static_cast<std::size_t>(n) * n);
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            p.q[static_cast<std::size_t>(a) * n + b] =
                1.0 / (1.0 + 0.37 * std::abs(a - b)) + (a == b ? 0.25 : 0.0);
        }
    }
    for (int k = 0; k < n; ++k) {
        p.alpha.push_back(0.2 + 0.1 * (k % 7));
        p.gradient.push_back(0.01 * ((k * 37) % 101) - 0.5);
        p.lower.push_back(0.0);
        p.upper.push_back(1.0);
        p.group_of.push_back(1 + k % 3);
    }
    p.num_groups = 3;
    return p;
}

TEST(GroupedSmo, BatchedAccessorMatchesEntryByEntry) {
    const Problem p = many_variables();
    const std::int32_t iterations = 20;
    const Outcome entry = run(p, iterations, 0.0, 0, Access::Entry);
    const Outcome batched = run(p, iterations, 0.0, 0, Access::Batched);
    ASSERT_EQ(entry.lines.size(), static_cast<std::size_t>(iterations));
    EXPECT_EQ(bits_of(batched.alpha), bits_of(entry.alpha));
    EXPECT_EQ(bits_of(batched.gradient), bits_of(entry.gradient));
    ASSERT_EQ(batched.lines.size(), entry.lines.size());
    for (std::size_t k = 0; k < entry.lines.size(); ++k) {
        EXPECT_EQ(batched.lines[k].text, entry.lines[k].text);
        EXPECT_EQ(batched.lines[k].kernel_calls_before, entry.lines[k].kernel_calls_before);
    }
    EXPECT_TRUE(batched.calls == entry.calls);
    EXPECT_EQ(entry.batch_calls, 0u);
    // One update per iteration and more than one round of curvature entries.
    EXPECT_GT(batched.batch_calls, 3u * iterations)
        << "the down pass fits in fewer rounds than intended; use more variables";
}

// The same run through the kernel caches: the same bits and lines. With
// everything held (over the entry-by-entry matrix) no entry is asked for
// twice; the smaller caches evict and ask for more, the one of 0.01 MiB
// still fewer than the uncached run. (The starved one, whose single row
// fragment is refilled whole whenever the up candidate changes, asks for
// far more: no budget gives fewer fragments than groups.)
TEST(GroupedSmo, CachedRunsMatchAndAskForEachEntryOnceWhenAllFits) {
    const Problem p = many_variables();
    const std::int32_t iterations = 40;
    const Outcome entry = run(p, iterations, 0.0, 0, Access::Entry);
    std::size_t previous_calls = 0;
    for (const Access access : {Access::CachedLarge, Access::CachedTiny, Access::CachedStarved}) {
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome cached = run(p, iterations, 0.0, 0, access);
        EXPECT_EQ(bits_of(cached.alpha), bits_of(entry.alpha));
        EXPECT_EQ(bits_of(cached.gradient), bits_of(entry.gradient));
        ASSERT_EQ(cached.lines.size(), entry.lines.size());
        for (std::size_t k = 0; k < entry.lines.size(); ++k) {
            EXPECT_EQ(cached.lines[k].text, entry.lines[k].text);
        }
        if (access != Access::CachedStarved) {
            EXPECT_LT(cached.calls.size(), entry.calls.size());
        }
        EXPECT_GT(cached.calls.size(), previous_calls);
        previous_calls = cached.calls.size();
        if (access == Access::CachedLarge) {
            std::vector<smo_test::KernelCall> distinct = cached.calls;
            std::sort(distinct.begin(), distinct.end(),
                      [](const smo_test::KernelCall& a, const smo_test::KernelCall& b) {
                          return a.i != b.i ? a.i < b.i : a.j < b.j;
                      });
            EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
        }
    }
}

}  // namespace
