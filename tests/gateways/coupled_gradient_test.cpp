// The coupled_gradient entry run through the substitute host, on the small
// problem of gradient_problems.hpp.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "gradient_entry_checks.hpp"
#include "gradient_gateway_suite.hpp"
#include "gradient_problems.hpp"
#include "input_shape_checks.hpp"
#include "mex.h"
#include "substitute_host.hpp"

// Turns one CoupledProblem into a GradientEntry and instantiates the typed suite GradientGateway
// with it. The suite's tests call CoupledGradient::entry(), build inputs in a pool, run
// mexFunction through the host and, where values matter, compare the output with a reference. The
// input order is set by the list in coupled_entry; first_unread and positions() repeat indices
// into that list, so moving an input means changing all three.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

namespace host = substitute_host;

using gradient_problems::kB;
using gradient_problems::kC;
using gradient_problems::kN;
using gradient_problems::kS;
using gradient_problems::kVars;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The entry on the coupled problem; its inputs 7 and 8 are never read.
gradient_entry_checks::GradientEntry coupled_entry() {
    const gradient_problems::CoupledProblem problem;
    gradient_entry_checks::GradientEntry entry{};
    entry.mex_function = mexFunction;
    entry.plugin = "coupled_gradient";
    // Captures problem by value because the entry outlives this function's local. The scalars b
    // and c are passed apart from slice so that a check can send a fractional scalar with
    // unchanged tensors.
    entry.inputs = [problem](host::ArrayPool& pool, std::int32_t n_vars, double b, double c,
                             std::size_t slice) {
        // n_vars may not exceed the length of the problem's vectors; 0 gives empty columns.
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
        // Starting from NaN makes an element that evaluate leaves unwritten show up in the
        // comparison.
        std::vector<double> result(n_vars, kNaN);
        problem.evaluate(n_vars, result.data());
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
    // Counted from 0 in the list of coupled_entry: tensors at 0 and 1, sample at 2, weights at 9,
    // and b, c and gamma at 10 to 12.
    static input_shape_checks::Positions positions() {
        return {{0, 1}, 2, 9, {10, 11, 12}, kS, kN, kVars};
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(CoupledGradient, GradientGateway, ::CoupledGradient);
