// evaluate_coupled_gradient on plain arrays, and the coupled_gradient entry
// run through the substitute host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "bit_equality.hpp"
#include "coupled_kernel_entry.hpp"
#include "evaluate_coupled_gradient.hpp"
#include "gradient_entry_checks.hpp"
#include "gradient_gateway_suite.hpp"
#include "input_shape_checks.hpp"
#include "kernel_entry.hpp"
#include "mex.h"
#include "substitute_host.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

namespace host = substitute_host;

using bit_equality::bits_of;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// B = 2, C = 2, N = 2 (S = 6, 72 elements per tensor), every element
// different and no slice symmetric. Eight variables: h = 4, and the
// half-local indices 0 and 1 are sample-level, 2 and 3 component-level.
constexpr std::int32_t kB = 2, kC = 2, kN = 2, kS = kB * (kC + 1), kVars = 8;

struct Problem {
    std::vector<double> primary, secondary;
    std::vector<double> sample = {2, 1, 2, 1, 2, 1, 2, 1};
    std::vector<double> label = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<double> component = {1, 2, 1, 2, 1, 2, 1, 2};
    std::vector<double> alpha = {0.5, -1250.0, 0.037, 2.0, 0.0, 1e-5, 7.5, -4.25};
    std::vector<double> linear_term = {1.0, -0.1, 3e4, 0.3, -2.0, 1e-7, 55.5, 0.7};
    std::vector<double> weights = {0.75, 1.5};
    double gamma = 3.0;

    Problem() {
        for (int c = 0; c < kS; ++c) {
            for (int k = 0; k < kN; ++k) {
                for (int r = 0; r < kS; ++r) {
                    primary.push_back(std::sqrt(2.0 + r + 7.0 * c + 53.0 * k));
                    secondary.push_back(std::cbrt(3.0 + r + 11.0 * c + 97.0 * k));
                }
            }
        }
    }
    smo::VariableTags tags() const { return {sample.data(), label.data(), component.data()}; }
    smo::KernelLayout layout() const { return {kB, kC, kN}; }
    double q(std::int32_t i, std::int32_t j) const {
        return smo::coupled_kernel_entry(primary.data(), secondary.data(), tags(), weights.data(),
                                         layout(), kVars, gamma, i, j);
    }
};

TEST(EvaluateCoupledGradient, SubtractsEachProductOfRowIInTurn) {
    const Problem problem;
    std::vector<double> result(kVars, kNaN);
    smo::evaluate_coupled_gradient(problem.primary.data(), problem.secondary.data(), problem.tags(),
                                   problem.weights.data(), problem.layout(), kVars, problem.gamma,
                                   problem.alpha.data(), problem.linear_term.data(), result.data());

    gradient_entry_checks::expect_products_subtracted_in_turn(
        result, problem.linear_term, problem.alpha,
        [&problem](std::int32_t row, std::int32_t column) { return problem.q(row, column); });
}

TEST(EvaluateCoupledGradient, StopsBeforeTheRowAtWhichItIsInterrupted) {
    const Problem problem;
    std::vector<double> whole(kVars, kNaN);
    ASSERT_TRUE(smo::evaluate_coupled_gradient(
        problem.primary.data(), problem.secondary.data(), problem.tags(), problem.weights.data(),
        problem.layout(), kVars, problem.gamma, problem.alpha.data(), problem.linear_term.data(),
        whole.data()));
    for (const int rows : {0, 3, kVars - 1}) {
        int asked = 0;
        const auto interrupted = [&asked, rows] { return asked++ == rows; };
        std::vector<double> result(kVars, kNaN);
        EXPECT_FALSE(smo::evaluate_coupled_gradient(
            problem.primary.data(), problem.secondary.data(), problem.tags(),
            problem.weights.data(), problem.layout(), kVars, problem.gamma, problem.alpha.data(),
            problem.linear_term.data(), result.data(), interrupted));
        EXPECT_EQ(asked, rows + 1);
        std::vector<double> expected(kVars, kNaN);
        std::copy(whole.begin(), whole.begin() + rows, expected.begin());
        EXPECT_EQ(bits_of(result), bits_of(expected)) << rows << " rows";
    }
}

TEST(EvaluateCoupledGradient, WritesNothingForNoVariables) {
    // Nothing may be read either: every input is null.
    double destination[1] = {kNaN};
    for (const std::int32_t n_vars : {0, -1}) {
        smo::evaluate_coupled_gradient(nullptr, nullptr, {nullptr, nullptr, nullptr}, nullptr,
                                       {kB, kC, kN}, n_vars, 3.0, nullptr, nullptr, destination);
        EXPECT_TRUE(std::isnan(destination[0])) << n_vars;
    }
}

TEST(EvaluateCoupledGradient, OneVariableUsesOnlyTheScaledSecondaryEntry) {
    const Problem problem;
    const std::vector<double> nan_primary(problem.primary.size(), kNaN);
    const double alpha = 0.37, linear_term = 2.5;
    double destination[1] = {kNaN};
    smo::evaluate_coupled_gradient(nan_primary.data(), problem.secondary.data(), problem.tags(),
                                   problem.weights.data(), problem.layout(), 1, problem.gamma,
                                   &alpha, &linear_term, destination);
    const double sec = smo::kernel_entry(problem.secondary.data(), problem.tags(),
                                         problem.weights.data(), problem.layout(), 0, 0);
    const double expected = linear_term - sec * (1.0 / problem.gamma) * alpha;
    EXPECT_EQ(bits_of(destination[0]), bits_of(expected));

    // The entry is evaluated even where alpha is zero: an infinite one shows.
    const std::vector<double> infinite(problem.secondary.size(),
                                       std::numeric_limits<double>::infinity());
    const double zero = 0.0;
    smo::evaluate_coupled_gradient(nan_primary.data(), infinite.data(), problem.tags(),
                                   problem.weights.data(), problem.layout(), 1, problem.gamma,
                                   &zero, &linear_term, destination);
    EXPECT_TRUE(std::isnan(destination[0]));
}

// The entry on the problem above; its inputs 7 and 8 are never read.
gradient_entry_checks::GradientEntry coupled_entry() {
    const Problem problem;
    gradient_entry_checks::GradientEntry entry{};
    entry.mex_function = mexFunction;
    entry.plugin = "coupled_gradient";
    entry.inputs = [problem](host::ArrayPool& pool, std::int32_t n_vars, double b, double c,
                             std::size_t slice) {
        auto first = [n_vars](const std::vector<double>& values) {
            return std::vector<double>(values.begin(), values.begin() + n_vars);
        };
        return std::vector<mxArray*>{pool.array(slice, kN * slice, problem.primary),
                                     pool.array(slice, kN * slice, problem.secondary),
                                     pool.column(first(problem.sample)),
                                     pool.column(first(problem.label)),
                                     pool.column(first(problem.component)),
                                     pool.column(first(problem.alpha)),
                                     pool.column(first(problem.linear_term)),
                                     nullptr,
                                     nullptr,
                                     pool.column(problem.weights),
                                     pool.scalar(b),
                                     pool.scalar(c),
                                     pool.scalar(problem.gamma)};
    };
    entry.expected = [problem](std::int32_t n_vars) {
        std::vector<double> result(n_vars, kNaN);
        smo::evaluate_coupled_gradient(problem.primary.data(), problem.secondary.data(),
                                       problem.tags(), problem.weights.data(), problem.layout(),
                                       n_vars, problem.gamma, problem.alpha.data(),
                                       problem.linear_term.data(), result.data());
        return result;
    };
    entry.n_vars = kVars;
    entry.b = kB;
    entry.c = kC;
    entry.n = kN;
    entry.first_unread = 7;
    return entry;
}

}  // namespace

// The plug-in as the shared suite (gradient_gateway_suite.hpp) takes it.
struct CoupledGradient {
    static constexpr const char* plugin = "coupled_gradient";
    static constexpr substitute_host::MexFunction mex_function = mexFunction;
    static gradient_entry_checks::GradientEntry entry() { return coupled_entry(); }
    static input_shape_checks::Positions positions() {
        return {{0, 1}, 2, 9, {10, 11, 12}, kS, kN, kVars};
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(CoupledGradient, GradientGateway, ::CoupledGradient);
