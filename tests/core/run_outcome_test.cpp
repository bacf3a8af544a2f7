// How a run ends and what it reports: the stop reason, the steps taken, the
// last max_top and the last step.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "base/run_outcome.hpp"
#include "bit_equality.hpp"
#include "engine/grouped_smo.hpp"
#include "smo_test_support.hpp"

namespace {

using bit_equality::bits_of;
using smo::StopReason;
using smo_test::Access;
using smo_test::kNaN;
using smo_test::kUncachedAccesses;
using smo_test::Outcome;
using smo_test::Problem;
using smo_test::run;
using smo_test::worked_example;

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

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutcomeCase; failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class RunOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RunOutcomeTest, ReportsHowTheRunEnded) {
    const OutcomeCase& c = GetParam();
    // One set of expected values serves each access mode, so the outcome may not depend on how the
    // run reads its data.
    for (const Access access : kUncachedAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome out = run(c.problem, c.max_iterations, c.tolerance, 0, access);
        EXPECT_EQ(out.run.stop, c.stop);
        EXPECT_EQ(out.run.iterations, c.iterations);
        EXPECT_EQ(out.lines.size(), static_cast<std::size_t>(c.iterations));
        // Compared as bits because NaN is unequal to itself: a plain EXPECT_EQ would fail the
        // cases without a step.
        EXPECT_EQ(bits_of(out.run.max_top), bits_of(c.max_top));
        EXPECT_EQ(out.run.last_i, c.last_i);
        EXPECT_EQ(out.run.last_j, c.last_j);
        // Exact comparison works here because 0.75, 0.25 and 0.0 have exact binary forms.
        EXPECT_EQ(out.run.last_d, c.last_d);
    }
}

Problem without_variables() { return Problem{}; }

// The worked example has max_top 3.0 at its first step and 1.5 at its second. Tolerance 2.0 lies
// between them, so the run ends after step two, with that step counted; 0.5 lies below both, so
// the run goes on until no pair is left. Both rows therefore expect the same numbers and differ
// only in the stop reason. Names become part of the test names, so they must be unique and use
// only letters, digits and underscores.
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

}  // namespace
