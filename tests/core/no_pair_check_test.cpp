// What no_pair_check finds at the point where a run ended with no pair: the
// first gradient or kernel entry that is not finite and stood in the way,
// or, when there is none, whether the point meets the optimality conditions.
// Each case is run by the engine first, which must end with no_pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "engine/no_pair_check.hpp"
#include "smo_test_support.hpp"

namespace {

using smo::NoPairFinding;
using smo::StopReason;
using smo_test::Access;
using smo_test::kInf;
using smo_test::kNaN;
using smo_test::Problem;

using Kind = NoPairFinding::Kind;

struct FindingCase {
    const char* name;
    Problem problem;
    Kind kind;
    std::int32_t row, column;  // the variable, or the entry Q(row, column)
    double value;              // NaN or the infinity expected
    bool stationary;
};

void PrintTo(const FindingCase& c, std::ostream* out) { *out << c.name; }

// Two variables in one group inside [0, 1] at 0.5, Q = [2 1; 1 2] and the
// gradient [1; 0]: variable 0 would go up and variable 1 down.
Problem pair(std::vector<double> q = {2, 1, 1, 2}, std::vector<double> gradient = {1, 0}) {
    Problem p;
    p.q = std::move(q);
    p.alpha = {0.5, 0.5};
    p.gradient = std::move(gradient);
    p.lower = {0, 0};
    p.upper = {1, 1};
    p.group_of = {1, 1};
    return p;
}

// Variable 0 at its lower bound (it may only increase), variable 1 at its
// upper bound (it may only decrease).
Problem apart(std::vector<double> gradient) {
    Problem p = pair({2, 1, 1, 2}, std::move(gradient));
    p.alpha = {0, 1};
    return p;
}

Problem fixed_with_nan() {
    Problem p = pair({kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN});
    p.lower = p.alpha;
    p.upper = p.alpha;
    return p;
}

Problem at_upper_with_nan() {
    Problem p = pair({kNaN, kNaN, kNaN, kNaN}, {kNaN, 0});
    p.alpha = p.upper;
    return p;
}

// A group of one free variable whose gradient is NaN (it has no partner),
// beside a group of two at equal gradients.
Problem lone_nan_beside_a_solved_group() {
    Problem p;
    p.q = {1, 0, 0, 0, 2, 1, 0, 1, 2};
    p.alpha = {0.5, 0.5, 0.5};
    p.gradient = {kNaN, 3, 3};
    p.lower = {0, 0, 0};
    p.upper = {1, 1, 1};
    p.group_of = {1, 2, 2};
    p.num_groups = 2;
    return p;
}

class NoPairCheckTest : public ::testing::TestWithParam<FindingCase> {};

TEST_P(NoPairCheckTest, FindsWhatStoodInTheWay) {
    const FindingCase& c = GetParam();
    for (const Access access : smo_test::kUncachedAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        const smo_test::Outcome out = smo_test::run(c.problem, 50, 0.0, 1, access);
        ASSERT_EQ(out.run.stop, StopReason::no_pair);
        std::vector<smo_test::KernelCall> calls;
        const auto n_vars = static_cast<std::int32_t>(c.problem.alpha.size());
        const smo_test::MatrixKernel Q{&c.problem.q, n_vars, &calls, static_cast<std::size_t>(-1)};
        NoPairFinding finding;
        const smo::Grouping grouping(n_vars, c.problem.group_of.data(), c.problem.num_groups);
        ASSERT_TRUE(smo::no_pair_check(n_vars, out.alpha.data(), out.gradient.data(),
                                       c.problem.lower.data(), c.problem.upper.data(), grouping, Q,
                                       finding));
        EXPECT_EQ(finding.kind, c.kind);
        EXPECT_EQ(finding.stationary, c.stationary);
        if (c.kind != Kind::none) {
            EXPECT_EQ(finding.row, c.row);
            EXPECT_EQ(finding.kind == Kind::kernel_entry ? finding.column : -1, c.column);
            EXPECT_TRUE(std::isnan(c.value) ? std::isnan(finding.value) : finding.value == c.value);
        }
        // At most the three entries of each variable that may decrease.
        EXPECT_LE(calls.size(), 3 * c.problem.alpha.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoPairCheckTest,
    ::testing::Values(FindingCase{"nan_diagonal_of_the_up_candidate", pair({kNaN, 1, 1, 2}),
                                  Kind::kernel_entry, 0, 0, kNaN, false},
                      FindingCase{"nan_diagonal_of_the_partner", pair({2, 1, 1, kNaN}),
                                  Kind::kernel_entry, 1, 1, kNaN, false},
                      FindingCase{"nan_off_diagonal", pair({2, kNaN, kNaN, 2}), Kind::kernel_entry,
                                  0, 1, kNaN, false},
                      FindingCase{"infinite_entries_whose_curvature_is_nan",
                                  pair({kInf, kInf, kInf, 2}), Kind::kernel_entry, 0, 0, kInf,
                                  false},
                      FindingCase{"nan_gradient", pair({2, 1, 1, 2}, {1, kNaN}), Kind::gradient, 1,
                                  -1, kNaN, false},
                      FindingCase{"inf_gradient_of_the_one_to_decrease", apart({1, kInf}),
                                  Kind::gradient, 1, -1, kInf, false},
                      FindingCase{"minus_inf_gradient_of_the_one_to_increase", apart({-kInf, 0}),
                                  Kind::gradient, 0, -1, -kInf, false},
                      FindingCase{"every_variable_fixed_nan_everywhere", fixed_with_nan(),
                                  Kind::none, -1, -1, 0.0, true},
                      FindingCase{"every_variable_at_its_upper_bound", at_upper_with_nan(),
                                  Kind::none, -1, -1, 0.0, true},
                      FindingCase{"equal_gradients_never_read_the_nan_kernel",
                                  pair({kNaN, kNaN, kNaN, kNaN}, {0, 0}), Kind::none, -1, -1, 0.0,
                                  true},
                      FindingCase{"a_lone_nan_beside_a_solved_group",
                                  lone_nan_beside_a_solved_group(), Kind::none, -1, -1, 0.0, true},
                      FindingCase{"finite_but_no_usable_gain", pair({-1, 0, 0, -1}, {2e6, 0}),
                                  Kind::none, -1, -1, 0.0, false},
                      FindingCase{"the_worked_example_after_its_two_steps",
                                  smo_test::worked_example(), Kind::none, -1, -1, 0.0, true}),
    [](const ::testing::TestParamInfo<FindingCase>& about) { return about.param.name; });

// With no variable there is nothing to find, and nothing to violate.
TEST(NoPairCheck, ZeroVariablesFindNothing) {
    std::vector<smo_test::KernelCall> calls;
    const std::vector<double> q;
    const smo_test::MatrixKernel Q{&q, 0, &calls, static_cast<std::size_t>(-1)};
    NoPairFinding finding;
    const smo::Grouping grouping(0, nullptr, 1);
    ASSERT_TRUE(smo::no_pair_check(0, nullptr, nullptr, nullptr, nullptr, grouping, Q, finding));
    EXPECT_EQ(finding.kind, Kind::none);
    EXPECT_TRUE(finding.stationary);
}

}  // namespace
