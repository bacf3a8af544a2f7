// evaluate_coupled_gradient on plain arrays, and the coupled_gradient entry
// run through the substitute host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "coupled_kernel_entry.hpp"
#include "evaluate_coupled_gradient.hpp"
#include "kernel_entry.hpp"
#include "mex.h"
#include "substitute_host.hpp"
#include "input_shape_checks.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

namespace host = substitute_host;

std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::vector<std::uint64_t> bits_of(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    for (double value : values) {
        bits.push_back(bits_of(value));
    }
    return bits;
}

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
    smo::evaluate_coupled_gradient(problem.primary.data(), problem.secondary.data(),
                                   problem.tags(), problem.weights.data(), problem.layout(),
                                   kVars, problem.gamma, problem.alpha.data(),
                                   problem.linear_term.data(), result.data());

    std::vector<double> expected(kVars), transposed(kVars), summed_apart(kVars);
    for (std::int32_t i = 0; i < kVars; ++i) {
        double acc = problem.linear_term[i];
        double acc_transposed = problem.linear_term[i];
        double products = 0.0;
        for (std::int32_t j = 0; j < kVars; ++j) {
            acc = acc - problem.q(i, j) * problem.alpha[j];
            acc_transposed = acc_transposed - problem.q(j, i) * problem.alpha[j];
            products = products + problem.q(i, j) * problem.alpha[j];
        }
        expected[i] = acc;
        transposed[i] = acc_transposed;
        summed_apart[i] = problem.linear_term[i] - products;
    }
    // Q is not symmetric here, and the order of the subtractions shows.
    ASSERT_NE(bits_of(transposed), bits_of(expected));
    ASSERT_NE(bits_of(summed_apart), bits_of(expected));
    EXPECT_EQ(bits_of(result), bits_of(expected));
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

// The 13 inputs of the entry, built from a problem of n_vars variables, with
// tensors of `slice` rows (S x N*S).
struct EntryInputs {
    host::ArrayPool pool;
    std::vector<mxArray*> inputs;

    EntryInputs(const Problem& problem, std::int32_t n_vars, double b, double c,
                std::size_t slice = kS) {
        auto first = [n_vars](const std::vector<double>& values) {
            return std::vector<double>(values.begin(), values.begin() + n_vars);
        };
        auto tensor = [&](const std::vector<double>& values) {
            return pool.array(slice, kN * slice, values);  // padded with zeros
        };
        inputs = {tensor(problem.primary),
                  tensor(problem.secondary),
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
    }
    std::vector<double> run() {
        mxArray* output = host::call(mexFunction, pool, inputs);
        EXPECT_NE(output, nullptr);
        return output ? host::values_of(output) : std::vector<double>{};
    }
};

TEST(CoupledGradientEntry, ReturnsAnNVarsByOneMatrix) {
    const Problem problem;
    for (const std::int32_t n_vars : {0, 1, 5, kVars}) {
        EntryInputs entry(problem, n_vars, kB, kC);
        mxArray* output = host::call(mexFunction, entry.pool, entry.inputs);
        ASSERT_NE(output, nullptr) << n_vars;
        EXPECT_EQ(mxGetM(output), static_cast<mwSize>(n_vars));
        EXPECT_EQ(mxGetN(output), mwSize{1});
        EXPECT_FALSE(mxIsComplex(output));

        std::vector<double> expected(n_vars, kNaN);
        smo::evaluate_coupled_gradient(problem.primary.data(), problem.secondary.data(),
                                       problem.tags(), problem.weights.data(), problem.layout(),
                                       n_vars, problem.gamma, problem.alpha.data(),
                                       problem.linear_term.data(), expected.data());
        EXPECT_EQ(bits_of(host::values_of(output)), bits_of(expected)) << n_vars;
    }
}

TEST(CoupledGradientEntry, NeverLooksAtInputsSevenAndEight) {
    const Problem problem;
    EntryInputs reference(problem, kVars, kB, kC);
    const std::vector<double> expected = reference.run();  // 7 and 8 are null there

    host::ArrayPool pool;
    const std::vector<std::pair<mxArray*, mxArray*>> fillers = {
        {pool.array(0, 0, {}), pool.array(0, 1, {})},
        {pool.array(2, 3, {1, 2, 3, 4, 5, 6}, {host::ArrayClass::char_class}),
         pool.array(1, 4, {kNaN, 1, 2, 3}, {host::ArrayClass::single_class, true})},
        {pool.column(std::vector<double>(kVars, -1.0)), pool.column(std::vector<double>(kVars, 1.0))},
    };
    for (const auto& [seven, eight] : fillers) {
        EntryInputs entry(problem, kVars, kB, kC);
        entry.inputs[7] = seven;
        entry.inputs[8] = eight;
        EXPECT_EQ(bits_of(entry.run()), bits_of(expected));
    }
}

// A rounding entry would need tensors of 12 rows (B = C = 3) and refuse these.
TEST(CoupledGradientEntry, TruncatesTheLayoutScalars) {
    const Problem problem;
    EntryInputs exact(problem, kVars, 2.0, 2.0);
    const std::vector<double> expected = exact.run();
    EntryInputs rounded(problem, kVars, 3.0, 3.0, 12);
    ASSERT_NE(bits_of(rounded.run()), bits_of(expected));

    for (const auto& [b, c] : {std::pair{2.9, 2.0}, std::pair{2.0, 2.9}, std::pair{2.9, 2.9}}) {
        EntryInputs entry(problem, kVars, b, c);
        EXPECT_EQ(bits_of(entry.run()), bits_of(expected)) << "B " << b << ", C " << c;
    }
}

TEST(CoupledGradientEntry, LeavesTheCallersArraysAsTheyWere) {
    const Problem problem;
    EntryInputs entry(problem, kVars, kB, kC);
    entry.inputs[7] = entry.pool.column({1, 2, 3});
    entry.inputs[8] = entry.pool.column({4, 5, 6});
    std::vector<std::vector<std::uint64_t>> before;
    for (const mxArray* input : entry.inputs) {
        before.push_back(bits_of(host::values_of(input)));
    }
    entry.run();
    for (std::size_t k = 0; k < entry.inputs.size(); ++k) {
        EXPECT_EQ(bits_of(host::values_of(entry.inputs[k])), before[k]) << "input " << k;
    }
}

namespace shapes = input_shape_checks;

TEST(CoupledGradientEntry, RefusesEveryShapeMistake) {
    const Problem problem;
    EntryInputs entry(problem, kVars, kB, kC);
    shapes::expect_shape_mistakes_refused(mexFunction, "coupled_gradient", entry.inputs,
                                          {{0, 1}, 2, 9, {10, 11, 12}, kS, kN, kVars});
}

TEST(CoupledGradientEntry, RefusesMoreOutputsThanItReturns) {
    const Problem problem;
    EntryInputs entry(problem, kVars, kB, kC);
    shapes::expect_too_many_outputs_refused(mexFunction, "coupled_gradient", entry.inputs, 1);
}

TEST(CoupledGradientEntry, ReadsEveryAcceptedTensorShapeAlike) {
    const Problem problem;
    EntryInputs entry(problem, kVars, kB, kC);
    shapes::expect_tensor_shapes_read_alike(mexFunction, entry.inputs, {0, 1}, kS, kN);
}

}  // namespace
