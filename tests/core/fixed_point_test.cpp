// The end at a fixed point: a run whose pair can no longer move (stalled), or
// that alternates between two states (cycled, cycle_watch.hpp), ends early
// and keeps the bits of the run to the cap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/run_outcome.hpp"
#include "bit_equality.hpp"
#include "engine/grouped_smo.hpp"
#include "literal_transcription.hpp"
#include "printed_to_cap.hpp"
#include "smo_test_support.hpp"

namespace {

using bit_equality::bits_of;
using smo::StopReason;
using smo_test::Access;
using smo_test::kUncachedAccesses;
using smo_test::Outcome;
using smo_test::Problem;
using smo_test::run;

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

// The stall ends the run with the bits of the run to the cap and only the
// repeated lines left out.
void expect_like_run_to_cap(const Problem& p, std::int32_t cap, Access access) {
    const Outcome out = run(p, cap, 0.0, 0, access);
    const LiteralRun to_cap = run_literal(p, cap, 0.0);
    EXPECT_EQ(bits_of(out.alpha), bits_of(to_cap.alpha));
    EXPECT_EQ(bits_of(out.gradient), bits_of(to_cap.gradient));
    EXPECT_TRUE(printed_to_cap::printed_as_run_to_cap(smo_test::printed_of(out), to_cap.printed));
}

TEST(FixedPoint, AStalledPairEndsTheRunWithTheBitsOfTheRunToTheCap) {
    const Problem p = smo_test::stalling_problem();
    for (const Access access : kUncachedAccesses) {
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
    Problem p = smo_test::worked_example();
    p.alpha = {1152921504606846976.0, 1152921504606846976.0};
    p.lower = {-2e18, -2e18};
    p.upper = {2e18, 2e18};
    p.gradient = {0, -3};
    for (const Access access : kUncachedAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome out = run(p, 40, 0.0, 0, access);
        EXPECT_NE(out.run.stop, StopReason::stalled);
        EXPECT_EQ(out.run.iterations, 40);
        expect_like_run_to_cap(p, 40, access);
    }
}

// A random indefinite problem of 2 to 8 variables in one or two groups.
Problem random_indefinite_problem(std::mt19937_64& random) {
    std::uniform_real_distribution<double> entry(-2.0, 2.0);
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
        p.group_of.push_back(1.0 +
                             static_cast<double>(random() % static_cast<unsigned>(p.num_groups)));
    }
    return p;
}

// Random indefinite problems, many of which stall, some of which alternate
// between two states and many of which do neither, against the literal
// engine run to the cap.
TEST(FixedPoint, RandomIndefiniteProblemsKeepTheBitsOfTheRunToTheCap) {
    std::mt19937_64 random(20261223);
    int stalled = 0;
    int cycled = 0;
    int ran_on = 0;
    for (int problem = 0; problem < 300; ++problem) {
        const Problem p = random_indefinite_problem(random);
        for (const Access access : kUncachedAccesses) {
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

// A run continued in calls of m iterations, each from the last one's alpha
// and gradient, ends with the bits of one call to the whole cap, also where
// it stalls or cycles; a call after the run has stalled or cycled ends
// again within five steps.
TEST(FixedPoint, ARunContinuedInCallsKeepsTheBitsOfOneCall) {
    std::mt19937_64 random(20270103);
    const double never = -std::numeric_limits<double>::infinity();
    int ended_early = 0;
    for (int problem = 0; problem < 100; ++problem) {
        const Problem p = random_indefinite_problem(random);
        const Outcome whole = run(p, 84, never, 1);
        for (const std::int32_t m : {1, 2, 3, 7, 12}) {
            SCOPED_TRACE("problem " + std::to_string(problem) + ", calls of " + std::to_string(m));
            Problem chunk = p;
            bool settled = false;
            for (std::int32_t done = 0; done < 84; done += m) {
                const Outcome out = run(chunk, m, never, 1);
                if (settled && m > 5) {
                    EXPECT_LE(out.run.iterations, 5);
                }
                settled = settled || out.run.stop == StopReason::stalled ||
                          out.run.stop == StopReason::cycled;
                chunk.alpha = out.alpha;
                chunk.gradient = out.gradient;
            }
            ended_early += settled ? 1 : 0;
            EXPECT_EQ(bits_of(chunk.alpha), bits_of(whole.alpha));
            EXPECT_EQ(bits_of(chunk.gradient), bits_of(whole.gradient));
        }
    }
    EXPECT_GT(ended_early, 50);
}

}  // namespace
