// What both optimizer gateways promise, checked through the substitute host.
// A Problem provides inputs(pool, alpha_rows, alpha_columns) (all inputs in
// order, alpha shaped as asked; alpha_rows 0 means a column), alpha,
// alpha_input (alpha's position), max_iterations, tolerance, and
// run_directly(text): the engine on plain arrays, returning alpha and
// appending its progress lines to text.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mex.h"
#include "substitute_host.hpp"

namespace optimizer_gateway_checks {

namespace sh = substitute_host;

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Appends each progress line, formatted as the host would print it, to text.
struct TextConsole {
    std::string& text;
    void operator()(const char* format, std::int32_t iteration, std::int32_t i, std::int32_t j,
                    double delta_obj, double max_top) const {
        char line[512];
        std::snprintf(line, sizeof line, format, iteration, i, j, delta_obj, max_top);
        text += line;
    }
};

template <class Problem>
void expect_new_array_shaped_like_alpha(sh::MexFunction mex_function, const Problem& problem,
                                        std::size_t rows, std::size_t columns) {
    sh::ArrayPool pool;
    const std::vector<mxArray*> inputs = problem.inputs(pool, rows, columns);
    const mxArray* result = sh::call(mex_function, pool, inputs);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, inputs[Problem::alpha_input]);
    EXPECT_EQ(mxGetM(result), rows);
    EXPECT_EQ(mxGetN(result), columns);
    EXPECT_NE(sh::values_of(result), problem.alpha);  // it was optimised
}

template <class Problem>
void expect_every_input_unchanged(sh::MexFunction mex_function, const Problem& problem) {
    sh::ArrayPool pool;
    const std::vector<mxArray*> inputs = problem.inputs(pool, 0, 1);
    std::vector<std::vector<double>> before;
    for (const mxArray* input : inputs) before.push_back(sh::values_of(input));
    sh::call(mex_function, pool, inputs);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        EXPECT_TRUE(same_bits(sh::values_of(inputs[k]), before[k])) << "input " << k;
    }
}

template <class Problem>
void expect_only_the_result_is_created(sh::MexFunction mex_function, const Problem& problem) {
    const std::size_t at_start = sh::live_arrays();
    {
        sh::ArrayPool pool;
        const std::vector<mxArray*> inputs = problem.inputs(pool, 0, 1);
        const std::size_t before_call = sh::live_arrays();
        sh::call(mex_function, pool, inputs);
        EXPECT_EQ(sh::live_arrays(), before_call + 1);
    }
    EXPECT_EQ(sh::live_arrays(), at_start);
}

template <class Problem>
void expect_output_zero_without_outputs(sh::MexFunction mex_function, const Problem& problem) {
    sh::ArrayPool pool;
    const std::vector<mxArray*> inputs = problem.inputs(pool, 0, 1);
    std::vector<const mxArray*> prhs(inputs.begin(), inputs.end());
    mxArray* plhs[1] = {nullptr};
    mex_function(0, plhs, static_cast<int>(prhs.size()), prhs.data());
    ASSERT_NE(plhs[0], nullptr);
    pool.keep(plhs[0]);
    EXPECT_EQ(mxGetM(plhs[0]), problem.alpha.size());
}

// The gateway's result and console text equal the engine's on plain arrays,
// bit for bit; the run must print at least three lines.
template <class Problem>
void expect_same_as_the_engine(sh::MexFunction mex_function, const Problem& problem) {
    std::string expected_text;
    const std::vector<double> expected = problem.run_directly(expected_text);
    ASSERT_NE(expected_text.find("smo_iter 2:"), std::string::npos);

    sh::ArrayPool pool;
    sh::clear_console();
    const mxArray* result = sh::call(mex_function, pool, problem.inputs(pool, 0, 1));
    EXPECT_TRUE(same_bits(sh::values_of(result), expected))
        << "cap " << problem.max_iterations << ", tolerance " << problem.tolerance;
    EXPECT_EQ(sh::console_text(), expected_text);
}

}  // namespace optimizer_gateway_checks
