// How a run ends and what it reports: the stop reason, the steps taken, the
// last max_top and the last step; the end at a fixed point, which keeps the
// bits of the run to the cap; the interrupt check; and per-group scratch
// sized by the groups in use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bit_equality.hpp"
#include "grouped_smo.hpp"
#include "literal_transcription.hpp"
#include "printed_to_cap.hpp"
#include "run_outcome.hpp"
#include "smo_test_support.hpp"

namespace {

using bit_equality::bits_of;
using smo::StopReason;
using smo_test::Access;
using smo_test::kNaN;
using smo_test::Outcome;
using smo_test::Problem;
using smo_test::run;
using smo_test::worked_example;

constexpr Access kAccesses[] = {Access::Entry, Access::Batched};

// An indefinite Q whose chosen pair cannot move after a few steps: the
// single-tensor kernel of one sample with one component, weight -1, over the
// slice [10 6; 6 10], for one sample-level and two component-level variables.
Problem stalling_problem() {
    Problem p;
    p.q = {-10, -6, -6, -6, -10, -10, -6, -10, -10};
    p.alpha = {0, 0, 0};
    p.gradient = {0, 0, 1};
    p.lower = {-1, -1, -1};
    p.upper = {1, 1, 1};
    p.group_of = {1, 1, 1};
    return p;
}

// The literal engine, run to the cap with no other way to end early.
struct LiteralRun {
    std::vector<double> alpha;
    std::vector<double> gradient;
    std::string printed;
};

LiteralRun run_literal(const Problem& p, std::int32_t max_iterations, double tolerance) {
    LiteralRun out{p.alpha, p.gradient, {}};
    const auto n = static_cast<std::int32_t>(p.alpha.size());
    const auto Q = [&p, n](std::int32_t i, std::int32_t j) {
        return p.q[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) +
                   static_cast<std::size_t>(j)];
    };
    literal::run_grouped_smo(n, out.alpha.data(), out.gradient.data(), p.lower.data(),
                             p.upper.data(), p.group_of.data(), p.num_groups, Q, max_iterations,
                             tolerance, 0, &out.printed);
    return out;
}

std::string printed_of(const Outcome& out) {
    std::string text;
    for (const auto& line : out.lines) {
        text += line.text;
    }
    return text;
}

struct OutcomeCase {
    const char* name;
    Problem problem;
    std::int32_t max_iterations;
    double tolerance;
    StopReason stop;
    std::int32_t iterations;
    double max_top;  // NaN: no step
    std::int32_t last_i;
    std::int32_t last_j;
    double last_d;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class RunOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RunOutcomeTest, ReportsHowTheRunEnded) {
    const OutcomeCase& c = GetParam();
    for (const Access access : kAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome out = run(c.problem, c.max_iterations, c.tolerance, 0, access);
        EXPECT_EQ(out.run.stop, c.stop);
        EXPECT_EQ(out.run.iterations, c.iterations);
        EXPECT_EQ(out.lines.size(), static_cast<std::size_t>(c.iterations));
        EXPECT_EQ(bits_of(out.run.max_top), bits_of(c.max_top));
        EXPECT_EQ(out.run.last_i, c.last_i);
        EXPECT_EQ(out.run.last_j, c.last_j);
        EXPECT_EQ(out.run.last_d, c.last_d);
    }
}

Problem without_variables() { return Problem{}; }

INSTANTIATE_TEST_SUITE_P(
    Ends, RunOutcomeTest,
    ::testing::Values(OutcomeCase{"cap", worked_example(), 1, 0.0, StopReason::max_iterations, 1,
                                  3.0, 0, 1, 0.75},
                      OutcomeCase{"no_iteration", worked_example(), 0, 0.0,
                                  StopReason::max_iterations, 0, kNaN, -1, -1, 0.0},
                      OutcomeCase{"tolerance", worked_example(), 10, 2.0, StopReason::tolerance, 2,
                                  1.5, 0, 1, 0.25},
                      OutcomeCase{"no_pair", worked_example(), 10, 0.5, StopReason::no_pair, 2, 1.5,
                                  0, 1, 0.25},
                      OutcomeCase{"no_variables", without_variables(), 5, 0.0, StopReason::no_pair,
                                  0, kNaN, -1, -1, 0.0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& test) { return std::string(test.param.name); });

// The stall ends the run with the bits of the run to the cap and only the
// repeated lines left out.
void expect_like_run_to_cap(const Problem& p, std::int32_t cap, Access access) {
    const Outcome out = run(p, cap, 0.0, 0, access);
    const LiteralRun to_cap = run_literal(p, cap, 0.0);
    EXPECT_EQ(bits_of(out.alpha), bits_of(to_cap.alpha));
    EXPECT_EQ(bits_of(out.gradient), bits_of(to_cap.gradient));
    EXPECT_TRUE(printed_to_cap::printed_as_run_to_cap(printed_of(out), to_cap.printed));
}

TEST(FixedPoint, AStalledPairEndsTheRunWithTheBitsOfTheRunToTheCap) {
    const Problem p = stalling_problem();
    for (const Access access : kAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome out = run(p, 100000, 0.0, 0, access);
        EXPECT_EQ(out.run.stop, StopReason::stalled);
        EXPECT_LT(out.run.iterations, 1000);
        expect_like_run_to_cap(p, 100000, access);
    }
}

TEST(FixedPoint, AStepThatKeepsAlphaButMovesTheGradientGoesOn) {
    // alpha near 2^60 absorbs every step, while each step still moves the
    // gradient: no iteration repeats the one before.
    Problem p = worked_example();
    p.alpha = {1152921504606846976.0, 1152921504606846976.0};
    p.lower = {-2e18, -2e18};
    p.upper = {2e18, 2e18};
    p.gradient = {0, -3};
    for (const Access access : kAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome out = run(p, 40, 0.0, 0, access);
        EXPECT_NE(out.run.stop, StopReason::stalled);
        EXPECT_EQ(out.run.iterations, 40);
        expect_like_run_to_cap(p, 40, access);
    }
}

// Random indefinite problems, many of which stall, some of which alternate
// between two states and many of which do neither, against the literal
// engine run to the cap.
TEST(FixedPoint, RandomIndefiniteProblemsKeepTheBitsOfTheRunToTheCap) {
    std::mt19937_64 random(20261223);
    std::uniform_real_distribution<double> entry(-2.0, 2.0);
    int stalled = 0;
    int cycled = 0;
    int ran_on = 0;
    for (int problem = 0; problem < 300; ++problem) {
        const std::int32_t n = 2 + static_cast<std::int32_t>(random() % 7);
        Problem p;
        p.num_groups = 1 + static_cast<std::int32_t>(random() % 2);
        for (std::int32_t k = 0; k < n * n; ++k) {
            // Small integers make exact ties and zero steps common.
            p.q.push_back(random() % 2 ? std::round(entry(random) * 3) : entry(random));
        }
        for (std::int32_t k = 0; k < n; ++k) {
            p.alpha.push_back(std::round(entry(random)) * 0.5);
            p.gradient.push_back(std::round(entry(random) * 4) * 0.25);
            p.lower.push_back(-1.0);
            p.upper.push_back(random() % 4 ? 1.0 : 1e300);
            p.group_of.push_back(
                1.0 + static_cast<double>(random() % static_cast<unsigned>(p.num_groups)));
        }
        for (const Access access : kAccesses) {
            SCOPED_TRACE("problem " + std::to_string(problem) + ", " +
                         smo_test::access_name(access));
            const Outcome out = run(p, 300, 0.0, 0, access);
            (out.run.stop == StopReason::stalled  ? stalled
             : out.run.stop == StopReason::cycled ? cycled
                                                  : ran_on) += 1;
            // Both parities of the iterations left after a cycle shows.
            expect_like_run_to_cap(p, 300, access);
            expect_like_run_to_cap(p, 301, access);
        }
    }
    EXPECT_GT(stalled, 50);
    EXPECT_GT(cycled, 20);
    EXPECT_GT(ran_on, 50);
}

TEST(Interrupt, StopsBeforeTheIterationItIsPendingFor) {
    const Problem p = stalling_problem();
    for (const Access access : kAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        for (const std::int64_t poll : {0, 1, 2}) {
            const Outcome out = run(p, 100000, 0.0, 0, access, poll);
            const Outcome capped = run(p, static_cast<std::int32_t>(poll), 0.0, 0, access);
            EXPECT_EQ(out.run.stop, StopReason::interrupted);
            EXPECT_EQ(out.interrupt_polls, poll + 1);
            EXPECT_EQ(out.lines.size(), static_cast<std::size_t>(poll));
            EXPECT_EQ(bits_of(out.alpha), bits_of(capped.alpha));
            EXPECT_EQ(bits_of(out.gradient), bits_of(capped.gradient));
        }
    }
}

TEST(Interrupt, IsAskedOncePerIteration) {
    const Outcome out = run(worked_example(), 10, 0.5, 0, Access::Batched);
    // Two steps, then the iteration that finds no pair.
    EXPECT_EQ(out.interrupt_polls, 3);
}

// Groups far past the largest one in use cost nothing: the scratch covers
// groups 1 and 2 only, although 2^31 - 1 are allowed.
TEST(GroupScratch, CoversOnlyTheGroupsInUse) {
    Problem p = worked_example();
    p.alpha = {0, 1, 0.5, 0.25};
    p.gradient = {0, -3, 1, 0.5};
    p.lower = {0, 0, 0, 0};
    p.upper = {1, 1, 1, 1};
    p.group_of = {2, 2, 1, 1};
    p.q = {3, 2, 0, 1, 2, 3, 1, 0, 0, 1, 2, 1, 1, 0, 1, 2};
    Problem few = p;
    few.num_groups = 2;
    Problem many = p;
    many.num_groups = std::numeric_limits<std::int32_t>::max();
    for (const Access access : kAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome expected = run(few, 20, 0.0, 0, access);
        const Outcome out = run(many, 20, 0.0, 0, access);
        EXPECT_TRUE(out.returned);
        EXPECT_EQ(bits_of(out.alpha), bits_of(expected.alpha));
        EXPECT_EQ(bits_of(out.gradient), bits_of(expected.gradient));
        EXPECT_EQ(printed_of(out), printed_of(expected));
    }
}

TEST(GroupScratch, GroupsInUseIgnoresTagsOutsideTheRange) {
    const double nan = kNaN;
    const double tags[] = {3.0, nan, 1.5, -7.0};
    EXPECT_EQ(smo::detail::groups_in_use(4, tags, 10), 3);
    EXPECT_EQ(smo::detail::groups_in_use(4, tags, 2), 2);
    EXPECT_EQ(smo::detail::groups_in_use(0, tags, 10), 0);
    const double huge[] = {1e300};
    EXPECT_EQ(smo::detail::groups_in_use(1, huge, 5), 5);
}

}  // namespace
