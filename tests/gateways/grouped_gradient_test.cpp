// evaluate_grouped_gradient on plain arrays, and the grouped_gradient entry
// run through the substitute host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bit_equality.hpp"
#include "evaluate_grouped_gradient.hpp"
#include "gradient_entry_checks.hpp"
#include "gradient_gateway_suite.hpp"
#include "input_shape_checks.hpp"
#include "kernel_entry.hpp"
#include "mex.h"
#include "substitute_host.hpp"

// Checks the evaluation routine first on plain arrays, then behind mexFunction, with the same
// Problem serving both. The direct tests cover the arithmetic, empty input, zero alphas and
// interruption. After them, grouped_entry wraps Problem::evaluate as the reference for the shared
// suite GradientGateway, which therefore tests the gateway against the routine and not the
// arithmetic itself. Output buffers start as NaN, so an element that was never written can be told
// from a computed one.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

namespace host = substitute_host;

using bit_equality::bits_of;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// B = 2, C = 2, N = 2 (S = 6, 72 tensor elements), every element different
// and no slice symmetric. Eight variables: 0 and 1 sample-level, the rest
// component-level; variable 6 has a label of its own.
constexpr std::int32_t kB = 2, kC = 2, kN = 2, kS = kB * (kC + 1), kVars = 8;

// The values in sample and component count from 1, up to kB and kC. The per-variable vectors hold
// kVars elements and weights holds kN, so a change to those constants must be carried into these
// lists.
struct Problem {
    std::vector<double> tensor;
    std::vector<double> sample = {2, 1, 2, 1, 2, 1, 2, 1};
    std::vector<double> label = {1, 1, 1, 1, 1, 1, 2, 1};
    std::vector<double> component = {1, 2, 1, 2, 2, 1, 1, 2};
    // Magnitudes from 1e-5 to 1250 and both signs let rounding depend on the order of the
    // subtractions, so a reordered sum can show in the bits.
    std::vector<double> alpha = {0.5, -1250.0, 0.037, 2.0, 0.0, 1e-5, 7.5, -4.25};
    std::vector<double> linear_term = {1.1, -0.37, 3.3e4, 0.3, -2.9, 1e-7, 55.5, 1e5};
    std::vector<double> weights = {0.75, 1.5};

    Problem() {
        // Pushes in column-major order for an S x N*S array: r runs fastest, then k, then c.
        // Element (r, k, c) lands at r + kS * (k + kN * c), so (1, 1, 2) is at 1 + 6 * 5 = 31.
        for (int c = 0; c < kS; ++c) {
            for (int k = 0; k < kN; ++k) {
                for (int r = 0; r < kS; ++r) {
                    // The factor on r and the weight 7 on c break the symmetry: in slice 0, row 1
                    // of column 0 is sqrt(3) * 1.01, about 1.75, while row 0 of column 1 is
                    // sqrt(9) = 3. Swapped indices therefore change the result.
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
    // Returns true when all rows were written and false when interrupted asked for a stop; the
    // default never asks.
    template <class Interrupted = smo::NeverInterrupted>
    bool evaluate(std::int32_t n_vars, double* destination,
                  const Interrupted& interrupted = {}) const {
        return smo::evaluate_grouped_gradient(tensor.data(), tags(), weights.data(), layout(),
                                              n_vars, alpha.data(), linear_term.data(), destination,
                                              interrupted);
    }
};

TEST(EvaluateGroupedGradient, SubtractsEachProductOfRowKInTurn) {
    const Problem problem;
    std::vector<double> result(kVars, kNaN);
    EXPECT_TRUE(problem.evaluate(kVars, result.data()));

    // The check receives q, a single kernel entry for a row and a column, so its reference does
    // not come from the routine under test.
    gradient_entry_checks::expect_products_subtracted_in_turn(
        result, problem.linear_term, problem.alpha,
        [&problem](std::int32_t row, std::int32_t column) { return problem.q(row, column); });
}

TEST(EvaluateGroupedGradient, WritesNothingForNoVariables) {
    // Nothing may be read either: every input is null.
    double destination[1] = {kNaN};
    // A negative count must behave like 0: return true and leave the destination alone.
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
    // With finite entries each product is zero, and subtracting zero leaves a nonzero linear term
    // the same bit for bit.
    EXPECT_EQ(bits_of(result), bits_of(problem.linear_term));

    // result holds finite values at this point, so a NaN found below must come from the second
    // evaluation. A shortcut that skipped zero alphas would give linear_term again.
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
        // Answers true on the question numbered rows, counting from 0. For rows = 3 it says false
        // three times, then true, so asked ends at 4; a larger count would mean the routine went
        // on asking after the stop.
        const auto interrupted = [&asked, rows] { return asked++ == rows; };
        std::vector<double> result(kVars, kNaN);
        EXPECT_FALSE(problem.evaluate(kVars, result.data(), interrupted));
        EXPECT_EQ(asked, rows + 1);
        // Rows before the stop must match the whole run and the rest must still be NaN. The
        // comparison uses bits because NaN never equals itself.
        std::vector<double> expected(kVars, kNaN);
        std::copy(whole.begin(), whole.begin() + rows, expected.begin());
        EXPECT_EQ(bits_of(result), bits_of(expected)) << rows << " rows";
    }
}

// The entry on the problem above; its inputs 6 and 7 are never read.
gradient_entry_checks::GradientEntry grouped_entry() {
    const Problem problem;
    gradient_entry_checks::GradientEntry entry{};
    entry.mex_function = mexFunction;
    entry.plugin = "grouped_gradient";
    // Holds its own copy of problem, since the entry is used after this function has returned. The
    // order of this list is what first_unread and positions() index into.
    entry.inputs = [problem](host::ArrayPool& pool, std::int32_t n_vars, double b, double c,
                             std::size_t slice) {
        // Valid for n_vars from 0 to kVars; a larger count would run past the end of the vectors.
        auto first = [n_vars](const std::vector<double>& values) {
            return std::vector<double>(values.begin(), values.begin() + n_vars);
        };
        return std::vector<mxArray*>{pool.array(slice, kN * slice, problem.tensor),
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
    };
    entry.expected = [problem](std::int32_t n_vars) {
        std::vector<double> result(n_vars, kNaN);
        // The returned flag can be ignored: without an interrupt argument the evaluation is never
        // stopped.
        problem.evaluate(n_vars, result.data());
        return result;
    };
    entry.n_vars = kVars;
    entry.b = kB;
    entry.c = kC;
    entry.n = kN;
    entry.first_unread = 6;
    return entry;
}

}  // namespace

// The plug-in as the shared suite (gradient_gateway_suite.hpp) takes it.
struct GroupedGradient {
    static constexpr const char* plugin = "grouped_gradient";
    static constexpr substitute_host::MexFunction mex_function = mexFunction;
    static gradient_entry_checks::GradientEntry entry() { return grouped_entry(); }
    // The tensor is at 0, sample at 1, weights at 8, and b and c at 9 and 10.
    static input_shape_checks::Positions positions() { return {{0}, 1, 8, {9, 10}, kS, kN, kVars}; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(GroupedGradient, GradientGateway, ::GroupedGradient);
