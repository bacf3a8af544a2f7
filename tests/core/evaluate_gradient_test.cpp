// evaluate_gradient through its two routines, evaluate_single_gradient and
// evaluate_coupled_gradient, on the small problems of the gradient plug-ins
// (gradient_problems.hpp): the order of the subtractions, nothing written
// for no variables, every entry evaluated where alpha is zero, and the stop
// before the row at which an interrupt is pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bit_equality.hpp"
#include "gradient_problems.hpp"
#include "kernel/evaluate_coupled_gradient.hpp"
#include "kernel/evaluate_single_gradient.hpp"
#include "kernel/single_kernel_entry.hpp"

// Each routine as the typed suite below takes it (outside the anonymous
// namespace, so that the suite's names read plainly): its problem, the
// routine on null inputs, and the problem with every tensor element set to one
// value.
struct GroupedGradient {
    using Problem = gradient_problems::GroupedProblem;
    static bool evaluate_without_inputs(std::int32_t n_vars, double* destination) {
        return smo::evaluate_single_gradient(
            nullptr, {nullptr, nullptr, nullptr}, nullptr,
            {gradient_problems::kB, gradient_problems::kC, gradient_problems::kN}, n_vars, nullptr,
            nullptr, destination);
    }
    static void fill_tensors(Problem& problem, double value) {
        std::fill(problem.tensor.begin(), problem.tensor.end(), value);
    }
};

struct CoupledGradient {
    using Problem = gradient_problems::CoupledProblem;
    static bool evaluate_without_inputs(std::int32_t n_vars, double* destination) {
        return smo::evaluate_coupled_gradient(
            nullptr, nullptr, {nullptr, nullptr, nullptr}, nullptr,
            {gradient_problems::kB, gradient_problems::kC, gradient_problems::kN}, n_vars, 3.0,
            nullptr, nullptr, destination);
    }
    static void fill_tensors(Problem& problem, double value) {
        std::fill(problem.primary.begin(), problem.primary.end(), value);
        std::fill(problem.secondary.begin(), problem.secondary.end(), value);
    }
};

namespace {

using bit_equality::bits_of;
using gradient_problems::kVars;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// result[i] must be linear_term[i] with each product q(i, j) * alpha[j]
// subtracted in turn, j ascending. The case must tell that order apart: the
// transposed rows and the products summed apart give other bits.
template <class Entry>
void expect_products_subtracted_in_turn(const std::vector<double>& result,
                                        const std::vector<double>& linear_term,
                                        const std::vector<double>& alpha, const Entry& q) {
    const auto n = static_cast<std::int32_t>(alpha.size());
    std::vector<double> expected(alpha.size()), transposed(alpha.size()),
        summed_apart(alpha.size());
    for (std::int32_t i = 0; i < n; ++i) {
        double acc = linear_term[i];
        double acc_transposed = linear_term[i];
        double products = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            acc = acc - q(i, j) * alpha[j];
            acc_transposed = acc_transposed - q(j, i) * alpha[j];
            products = products + q(i, j) * alpha[j];
        }
        expected[i] = acc;
        transposed[i] = acc_transposed;
        summed_apart[i] = linear_term[i] - products;
    }
    // Q is not symmetric here, and the order of the subtractions shows.
    ASSERT_NE(bits_of(transposed), bits_of(expected));
    ASSERT_NE(bits_of(summed_apart), bits_of(expected));
    EXPECT_EQ(bits_of(result), bits_of(expected));
}

template <class Routine>
class EvaluateGradient : public ::testing::Test {};

using Routines = ::testing::Types<GroupedGradient, CoupledGradient>;
TYPED_TEST_SUITE(EvaluateGradient, Routines);

TYPED_TEST(EvaluateGradient, SubtractsEachProductOfTheRowInTurn) {
    const typename TypeParam::Problem problem;
    std::vector<double> result(kVars, kNaN);
    EXPECT_TRUE(problem.evaluate(kVars, result.data()));

    expect_products_subtracted_in_turn(
        result, problem.linear_term, problem.alpha,
        [&problem](std::int32_t row, std::int32_t column) { return problem.q(row, column); });
}

TYPED_TEST(EvaluateGradient, WritesNothingForNoVariables) {
    // Nothing may be read either: every input is null.
    double destination[1] = {kNaN};
    for (const std::int32_t n_vars : {0, -1}) {
        EXPECT_TRUE(TypeParam::evaluate_without_inputs(n_vars, destination));
        EXPECT_TRUE(std::isnan(destination[0])) << n_vars;
    }
}

TYPED_TEST(EvaluateGradient, EvaluatesEntriesWhereAlphaIsZero) {
    // An infinite entry times a zero alpha is NaN, and shows.
    typename TypeParam::Problem problem;
    std::fill(problem.alpha.begin(), problem.alpha.end(), 0.0);
    std::vector<double> result(kVars, kNaN);
    ASSERT_TRUE(problem.evaluate(kVars, result.data()));
    EXPECT_EQ(bits_of(result), bits_of(problem.linear_term));

    TypeParam::fill_tensors(problem, kInf);
    ASSERT_TRUE(problem.evaluate(kVars, result.data()));
    for (std::int32_t k = 0; k < kVars; ++k) {
        EXPECT_TRUE(std::isnan(result[k])) << k;
    }
}

TYPED_TEST(EvaluateGradient, StopsBeforeTheRowAtWhichItIsInterrupted) {
    const typename TypeParam::Problem problem;
    std::vector<double> whole(kVars, kNaN);
    ASSERT_TRUE(problem.evaluate(kVars, whole.data()));
    for (const int rows : {0, 3, kVars - 1}) {
        int asked = 0;
        const auto interrupted = [&asked, rows] { return asked++ == rows; };
        std::vector<double> result(kVars, kNaN);
        EXPECT_FALSE(problem.evaluate(kVars, result.data(), interrupted));
        EXPECT_EQ(asked, rows + 1);
        std::vector<double> expected(kVars, kNaN);
        std::copy(whole.begin(), whole.begin() + rows, expected.begin());
        EXPECT_EQ(bits_of(result), bits_of(expected)) << rows << " rows";
    }
}

TEST(EvaluateCoupledGradient, OneVariableUsesOnlyTheScaledSecondaryEntry) {
    const gradient_problems::CoupledProblem problem;
    const std::vector<double> nan_primary(problem.primary.size(), kNaN);
    const double alpha = 0.37, linear_term = 2.5;
    double destination[1] = {kNaN};
    smo::evaluate_coupled_gradient(nan_primary.data(), problem.secondary.data(), problem.tags(),
                                   problem.weights.data(), problem.layout(), 1, problem.gamma,
                                   &alpha, &linear_term, destination);
    const double sec = smo::single_kernel_entry(problem.secondary.data(), problem.tags(),
                                                problem.weights.data(), problem.layout(), 0, 0);
    const double expected = linear_term - sec * (1.0 / problem.gamma) * alpha;
    EXPECT_EQ(bits_of(destination[0]), bits_of(expected));

    // The entry is evaluated even where alpha is zero: an infinite one shows.
    const std::vector<double> infinite(problem.secondary.size(), kInf);
    const double zero = 0.0;
    smo::evaluate_coupled_gradient(nan_primary.data(), infinite.data(), problem.tags(),
                                   problem.weights.data(), problem.layout(), 1, problem.gamma,
                                   &zero, &linear_term, destination);
    EXPECT_TRUE(std::isnan(destination[0]));
}

}  // namespace
