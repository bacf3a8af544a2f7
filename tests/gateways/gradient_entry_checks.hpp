// What both gradient entries (coupled_gradient, grouped_gradient) promise,
// checked through the substitute host on a problem each suite describes as a
// GradientEntry.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "allocation_checks.hpp"
#include "bit_equality.hpp"
#include "interrupt_checks.hpp"
#include "mex.h"
#include "substitute_host.hpp"

namespace gradient_entry_checks {

namespace sh = substitute_host;

using bit_equality::bits_of;

// Describes one gradient plug-in by its entry point, a builder of inputs and a reference
// evaluation, and checks the plug-in's promises against that description. The expect_ functions
// get their arrays through inputs, call the entry through the substitute host and compare values
// as bit patterns, so that even a change in the last bit fails. Arrays live in an ArrayPool that
// must outlast the call using them. The problem needs at least 3 variables, because one check runs
// n_vars - 3 of them.
struct GradientEntry {
    sh::MexFunction mex_function;
    const char* plugin;
    // The inputs for the problem's first n_vars variables, with the layout
    // scalars b and c and tensors of `slice` rows (slice x N*slice, padded
    // with zeros), made in pool; the two never-read inputs are null.
    std::function<std::vector<mxArray*>(sh::ArrayPool& pool, std::int32_t n_vars, double b,
                                        double c, std::size_t slice)>
        inputs;
    // The evaluation routine on the same plain arrays.
    std::function<std::vector<double>(std::int32_t n_vars)> expected;
    std::int32_t n_vars;   // the problem's variables
    std::int32_t b, c, n;  // its layout
    int first_unread;      // inputs first_unread and first_unread + 1 are never read

    // Rows of one tensor slice: b = 2 and c = 2 give 2 * 3 = 6. The cast comes first, so the
    // product is computed in std::size_t.
    std::size_t slice() const { return static_cast<std::size_t>(b) * (c + 1); }
    std::vector<double> run(const std::vector<mxArray*>& list, sh::ArrayPool& pool) const {
        const mxArray* output = sh::call(mex_function, pool, list);
        // A null output fails here without ending the test, and the empty vector returned next
        // keeps values_of from being called on it.
        EXPECT_NE(output, nullptr);
        return output ? sh::values_of(output) : std::vector<double>{};
    }
    // Takes the scalars as double so that fractional values can reach the entry. The result is a
    // vector of its own, so it outlives the local pool.
    std::vector<double> run(double b_value, double c_value, std::size_t slice_rows) const {
        sh::ArrayPool pool;
        return run(inputs(pool, n_vars, b_value, c_value, slice_rows), pool);
    }
    std::vector<mxArray*> valid_inputs(sh::ArrayPool& pool, std::int32_t count) const {
        return inputs(pool, count, b, c, slice());
    }
};

inline void expect_an_n_vars_by_one_matrix(const GradientEntry& entry) {
    // With 8 variables this runs 0, 1, 5 and 8. The output length must follow the inputs, and 0
    // variables must still give an array, of size 0 x 1.
    for (const std::int32_t n_vars : {0, 1, entry.n_vars - 3, entry.n_vars}) {
        sh::ArrayPool pool;
        const mxArray* output =
            sh::call(entry.mex_function, pool, entry.valid_inputs(pool, n_vars));
        ASSERT_NE(output, nullptr) << n_vars;
        EXPECT_EQ(mxGetM(output), static_cast<mwSize>(n_vars));
        EXPECT_EQ(mxGetN(output), mwSize{1});
        EXPECT_FALSE(mxIsComplex(output));
        EXPECT_EQ(bits_of(sh::values_of(output)), bits_of(entry.expected(n_vars))) << n_vars;
    }
}

inline void expect_the_unread_inputs_ignored(const GradientEntry& entry) {
    const std::vector<double> expected = entry.run(entry.b, entry.c, entry.slice());

    sh::ArrayPool pool;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The pairs vary shape, class and content: empty arrays, a char matrix beside a single-class
    // row holding NaN, and full-length columns that look like real bounds. Each result must equal
    // the reference run, which had null in both places.
    const std::vector<std::pair<mxArray*, mxArray*>> fillers = {
        {pool.array(0, 0, {}), pool.array(0, 1, {})},
        {pool.array(2, 3, {1, 2, 3, 4, 5, 6}, {sh::ArrayClass::char_class}),
         pool.array(1, 4, {nan, 1, 2, 3}, {sh::ArrayClass::single_class, true})},
        {pool.column(std::vector<double>(entry.n_vars, -1.0)),
         pool.column(std::vector<double>(entry.n_vars, 1.0))},
    };
    for (const auto& [first, second] : fillers) {
        std::vector<mxArray*> list = entry.valid_inputs(pool, entry.n_vars);
        list[entry.first_unread] = first;
        list[entry.first_unread + 1] = second;
        EXPECT_EQ(bits_of(entry.run(list, pool)), bits_of(expected));
    }
}

// A rounding entry would need tensors for B + 1 and C + 1 and refuse these.
inline void expect_the_layout_scalars_truncated(const GradientEntry& entry) {
    const std::vector<double> expected = entry.run(entry.b, entry.c, entry.slice());
    // The slice a rounding entry would expect for 0.9 added to both scalars: b = 2 and c = 2
    // become 3 and 3, so 3 * 4 = 12 rows instead of 6.
    const std::size_t rounded_slice = static_cast<std::size_t>(entry.b + 1) * (entry.c + 2);
    // Guards the loop below: if B + 1 and C + 1 gave the same result as B and C, equality there
    // would prove nothing about truncation.
    ASSERT_NE(bits_of(entry.run(entry.b + 1, entry.c + 1, rounded_slice)), bits_of(expected));
    // Truncation drops the 0.9 while rounding would go up: 2.9 must count as 2. B and C are
    // changed separately and then together.
    for (const auto& [db, dc] : {std::pair{0.9, 0.0}, std::pair{0.0, 0.9}, std::pair{0.9, 0.9}}) {
        EXPECT_EQ(bits_of(entry.run(entry.b + db, entry.c + dc, entry.slice())), bits_of(expected))
            << "B " << entry.b + db << ", C " << entry.c + dc;
    }
}

inline void expect_the_callers_arrays_unchanged(const GradientEntry& entry) {
    sh::ArrayPool pool;
    std::vector<mxArray*> list = entry.valid_inputs(pool, entry.n_vars);
    // Real columns replace the two null inputs, so the loop below has values to record at every
    // position.
    list[entry.first_unread] = pool.column({1, 2, 3});
    list[entry.first_unread + 1] = pool.column({4, 5, 6});
    std::vector<std::vector<bit_equality::BitPattern>> before;
    for (const mxArray* input : list) {
        before.push_back(bits_of(sh::values_of(input)));
    }
    entry.run(list, pool);
    for (std::size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(bits_of(sh::values_of(list[k])), before[k]) << "input " << k;
    }
}

inline void expect_one_poll_per_row(const GradientEntry& entry) {
    // No variables must mean no polls, which rules out an extra poll before or after the rows.
    for (const std::int32_t n_vars : {0, 1, entry.n_vars}) {
        sh::ArrayPool pool;
        const std::vector<mxArray*> list = entry.valid_inputs(pool, n_vars);
        EXPECT_EQ(interrupt_checks::polls_of_a_whole_call(entry.mex_function, list),
                  static_cast<std::size_t>(n_vars));
    }
}

inline void expect_out_of_memory_for_every_failed_allocation(const GradientEntry& entry) {
    sh::ArrayPool pool;
    // The final 1 is the number of outputs. It makes the helper demand at least one failed
    // allocation before the call succeeds, so a run in which no failure was ever raised does not
    // pass.
    allocation_checks::expect_every_failed_allocation_raised(
        entry.mex_function, entry.valid_inputs(pool, entry.n_vars), entry.plugin, 1);
}

inline void expect_a_clean_stop_on_ctrl_c(const GradientEntry& entry) {
    sh::ArrayPool pool;
    const std::vector<mxArray*> list = entry.valid_inputs(pool, entry.n_vars);
    // For 8 variables the counts are 0, 1 and 7. At one poll per row they reach the first, second
    // and last row, and a count of 8 would go past the last poll.
    for (const std::size_t polls :
         {std::size_t{0}, std::size_t{1}, static_cast<std::size_t>(entry.n_vars - 1)}) {
        interrupt_checks::expect_interrupted_after(entry.mex_function, list, entry.plugin, polls);
    }
}

}  // namespace gradient_entry_checks
