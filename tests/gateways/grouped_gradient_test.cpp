// evaluate_grouped_gradient on plain arrays, and the grouped_gradient entry
// run through the substitute host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "evaluate_grouped_gradient.hpp"
#include "interrupt_checks.hpp"
#include "kernel_entry.hpp"
#include "mex.h"
#include "substitute_host.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

namespace host = substitute_host;

std::vector<std::uint64_t> bits_of(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits(values.size());
    if (!values.empty()) {
        std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
    }
    return bits;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// B = 2, C = 2, N = 2 (S = 6, 72 tensor elements), every element different
// and no slice symmetric. Eight variables: 0 and 1 sample-level, the rest
// component-level; variable 6 has a label of its own.
constexpr std::int32_t kB = 2, kC = 2, kN = 2, kS = kB * (kC + 1), kVars = 8;

struct Problem {
    std::vector<double> tensor;
    std::vector<double> sample = {2, 1, 2, 1, 2, 1, 2, 1};
    std::vector<double> label = {1, 1, 1, 1, 1, 1, 2, 1};
    std::vector<double> component = {1, 2, 1, 2, 2, 1, 1, 2};
    std::vector<double> alpha = {0.5, -1250.0, 0.037, 2.0, 0.0, 1e-5, 7.5, -4.25};
    std::vector<double> linear_term = {1.1, -0.37, 3.3e4, 0.3, -2.9, 1e-7, 55.5, 1e5};
    std::vector<double> weights = {0.75, 1.5};

    Problem() {
        for (int c = 0; c < kS; ++c) {
            for (int k = 0; k < kN; ++k) {
                for (int r = 0; r < kS; ++r) {
                    tensor.push_back(std::sqrt(2.0 + r + 7.0 * c + 53.0 * k) * (1.0 + 0.01 * r));
                }
            }
        }
    }
    smo::VariableTags tags() const { return {sample.data(), label.data(), component.data()}; }
    smo::KernelLayout layout() const { return {kB, kC, kN}; }
    double q(std::int32_t k, std::int32_t j) const {
        return smo::kernel_entry(tensor.data(), tags(), weights.data(), layout(), k, j);
    }
    template <class Interrupted = smo::NeverInterrupted>
    bool evaluate(std::int32_t n_vars, double* destination,
                  const Interrupted& interrupted = {}) const {
        return smo::evaluate_grouped_gradient(tensor.data(), tags(), weights.data(), layout(),
                                              n_vars, alpha.data(), linear_term.data(),
                                              destination, interrupted);
    }
};

TEST(EvaluateGroupedGradient, SubtractsEachProductOfRowKInTurn) {
    const Problem problem;
    std::vector<double> result(kVars, kNaN);
    EXPECT_TRUE(problem.evaluate(kVars, result.data()));

    std::vector<double> expected(kVars), transposed(kVars), summed_apart(kVars);
    for (std::int32_t k = 0; k < kVars; ++k) {
        double acc = problem.linear_term[k];
        double acc_transposed = problem.linear_term[k];
        double products = 0.0;
        for (std::int32_t j = 0; j < kVars; ++j) {
            acc = acc - problem.q(k, j) * problem.alpha[j];
            acc_transposed = acc_transposed - problem.q(j, k) * problem.alpha[j];
            products = products + problem.q(k, j) * problem.alpha[j];
        }
        expected[k] = acc;
        transposed[k] = acc_transposed;
        summed_apart[k] = problem.linear_term[k] - products;
    }
    // Q is not symmetric here, and the order of the subtractions shows.
    ASSERT_NE(bits_of(transposed), bits_of(expected));
    ASSERT_NE(bits_of(summed_apart), bits_of(expected));
    EXPECT_EQ(bits_of(result), bits_of(expected));
}

TEST(EvaluateGroupedGradient, WritesNothingForNoVariables) {
    // Nothing may be read either: every input is null.
    double destination[1] = {kNaN};
    for (const std::int32_t n_vars : {0, -1}) {
        EXPECT_TRUE(smo::evaluate_grouped_gradient(nullptr, {nullptr, nullptr, nullptr}, nullptr,
                                                   {kB, kC, kN}, n_vars, nullptr, nullptr,
                                                   destination));
        EXPECT_TRUE(std::isnan(destination[0])) << n_vars;
    }
}

TEST(EvaluateGroupedGradient, EvaluatesEntriesWhereAlphaIsZero) {
    // An infinite entry times a zero alpha is NaN, and shows.
    Problem problem;
    std::fill(problem.alpha.begin(), problem.alpha.end(), 0.0);
    std::vector<double> result(kVars, kNaN);
    ASSERT_TRUE(problem.evaluate(kVars, result.data()));
    EXPECT_EQ(bits_of(result), bits_of(problem.linear_term));

    std::fill(problem.tensor.begin(), problem.tensor.end(),
              std::numeric_limits<double>::infinity());
    ASSERT_TRUE(problem.evaluate(kVars, result.data()));
    for (std::int32_t k = 0; k < kVars; ++k) {
        EXPECT_TRUE(std::isnan(result[k])) << k;
    }
}

TEST(EvaluateGroupedGradient, StopsBeforeTheRowAtWhichItIsInterrupted) {
    const Problem problem;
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

// The 11 inputs of the entry, built from a problem of n_vars variables.
struct EntryInputs {
    host::ArrayPool pool;
    std::vector<mxArray*> inputs;

    EntryInputs(const Problem& problem, std::int32_t n_vars, double b, double c,
                std::size_t tensor_length) {
        auto first = [n_vars](const std::vector<double>& values) {
            return std::vector<double>(values.begin(), values.begin() + n_vars);
        };
        inputs = {pool.array(tensor_length, 1, problem.tensor),  // padded with zeros
                  pool.column(first(problem.sample)),
                  pool.column(first(problem.label)),
                  pool.column(first(problem.component)),
                  pool.column(first(problem.alpha)),
                  pool.column(first(problem.linear_term)),
                  nullptr,
                  nullptr,
                  pool.column(problem.weights),
                  pool.scalar(b),
                  pool.scalar(c)};
    }
    std::vector<double> run() {
        mxArray* output = host::call(mexFunction, pool, inputs);
        EXPECT_NE(output, nullptr);
        return output ? host::values_of(output) : std::vector<double>{};
    }
};

TEST(GroupedGradientEntry, ReturnsAnNVarsByOneMatrix) {
    const Problem problem;
    for (const std::int32_t n_vars : {0, 1, 5, kVars}) {
        EntryInputs entry(problem, n_vars, kB, kC, problem.tensor.size());
        mxArray* output = host::call(mexFunction, entry.pool, entry.inputs);
        ASSERT_NE(output, nullptr) << n_vars;
        EXPECT_EQ(mxGetM(output), static_cast<mwSize>(n_vars));
        EXPECT_EQ(mxGetN(output), mwSize{1});
        EXPECT_FALSE(mxIsComplex(output));

        std::vector<double> expected(n_vars, kNaN);
        problem.evaluate(n_vars, expected.data());
        EXPECT_EQ(bits_of(host::values_of(output)), bits_of(expected)) << n_vars;
    }
}

TEST(GroupedGradientEntry, NeverLooksAtInputsSixAndSeven) {
    const Problem problem;
    EntryInputs reference(problem, kVars, kB, kC, problem.tensor.size());
    const std::vector<double> expected = reference.run();  // 6 and 7 are null there

    host::ArrayPool pool;
    const std::vector<std::pair<mxArray*, mxArray*>> fillers = {
        {pool.array(0, 0, {}), pool.array(0, 1, {})},
        {pool.array(2, 3, {1, 2, 3, 4, 5, 6}, {host::ArrayClass::char_class}),
         pool.array(1, 4, {kNaN, 1, 2, 3}, {host::ArrayClass::single_class, true})},
        {pool.column(std::vector<double>(kVars, -1.0)), pool.column(std::vector<double>(kVars, 1.0))},
    };
    for (const auto& [six, seven] : fillers) {
        EntryInputs entry(problem, kVars, kB, kC, problem.tensor.size());
        entry.inputs[6] = six;
        entry.inputs[7] = seven;
        EXPECT_EQ(bits_of(entry.run()), bits_of(expected));
    }
}

TEST(GroupedGradientEntry, TruncatesTheLayoutScalars) {
    const Problem problem;
    // Room for a tensor of B = C = 3, so a rounding entry reads in bounds.
    const std::size_t room = 12 * kN * 12;
    EntryInputs exact(problem, kVars, 2.0, 2.0, room);
    const std::vector<double> expected = exact.run();
    EntryInputs rounded(problem, kVars, 3.0, 3.0, room);
    ASSERT_NE(bits_of(rounded.run()), bits_of(expected));

    for (const auto& [b, c] : {std::pair{2.9, 2.0}, std::pair{2.0, 2.9}, std::pair{2.9, 2.9}}) {
        EntryInputs entry(problem, kVars, b, c, room);
        EXPECT_EQ(bits_of(entry.run()), bits_of(expected)) << "B " << b << ", C " << c;
    }
}

TEST(GroupedGradientEntry, LeavesTheCallersArraysAsTheyWere) {
    const Problem problem;
    EntryInputs entry(problem, kVars, kB, kC, problem.tensor.size());
    entry.inputs[6] = entry.pool.column({1, 2, 3});
    entry.inputs[7] = entry.pool.column({4, 5, 6});
    std::vector<std::vector<std::uint64_t>> before;
    for (const mxArray* input : entry.inputs) {
        before.push_back(bits_of(host::values_of(input)));
    }
    entry.run();
    for (std::size_t k = 0; k < entry.inputs.size(); ++k) {
        EXPECT_EQ(bits_of(host::values_of(entry.inputs[k])), before[k]) << "input " << k;
    }
}

TEST(GroupedGradientEntry, PollsForCtrlCOncePerRow) {
    const Problem problem;
    for (const std::int32_t n_vars : {0, 1, kVars}) {
        EntryInputs entry(problem, n_vars, kB, kC, problem.tensor.size());
        EXPECT_EQ(interrupt_checks::polls_of_a_whole_call(mexFunction, entry.inputs),
                  static_cast<std::size_t>(n_vars));
    }
}

TEST(GroupedGradientEntry, StopsOnCtrlCAndLeavesNothing) {
    const Problem problem;
    EntryInputs entry(problem, kVars, kB, kC, problem.tensor.size());
    for (const std::size_t polls : {0, 1, kVars - 1}) {
        interrupt_checks::expect_interrupted_after(mexFunction, entry.inputs, "grouped_gradient",
                                                   polls);
    }
}

}  // namespace
