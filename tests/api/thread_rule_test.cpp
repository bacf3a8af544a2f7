// How many threads a call runs on: the request, within the cores that are
// free, the size where threads pay and the variables each member needs.
#include <gtest/gtest.h>

#include <cstdint>

#include "api/thread_rule.hpp"

namespace {

// A request of 0 asks for every core that is free.
struct RuleCase {
    const char* name;
    std::int32_t requested, n_vars, cores, running;
    bool cached;
    std::int32_t expected;
};

// With 15 cores, 1 running task leaves 14 and 10 leave 5; 30 would leave fewer than none, so the
// result is held at 1. A cached call needs more variables for each thread: 50000 give 10 threads,
// or 5000 each, while 6828 give 4 threads uncached but 1 cached.
TEST(ThreadRule, TakesTheRequestWithinTheFreeCoresAndTheWork) {
    const RuleCase cases[] = {
        {"one asked", 1, 100000, 15, 1, false, 1},
        {"below the threaded size", 8, 3999, 15, 1, false, 1},
        {"at the threaded size", 8, 4000, 15, 1, false, 2},
        {"every core, one kept back", 0, 100000, 15, 1, false, 14},
        {"more than the cores", 64, 100000, 15, 1, false, 14},
        {"the request", 8, 100000, 15, 1, false, 8},
        {"others running", 8, 100000, 15, 10, false, 5},
        {"a busy machine", 8, 100000, 15, 30, false, 1},
        {"the work of 6828 variables", 8, 6828, 15, 1, false, 4},
        {"two cores", 0, 100000, 2, 1, false, 1},
        {"four cores", 0, 100000, 4, 1, false, 3},
        {"cached: the work of 6828 variables", 8, 6828, 15, 1, true, 1},
        {"cached: the work of 50000 variables", 0, 50000, 15, 1, true, 10},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(smo::api::team_size(c.requested, c.n_vars, c.cores, c.running, c.cached),
                  c.expected)
            << c.name;
    }
}

// The caller is itself a running task, which is why the idle machine in the cases above has
// running = 1.
TEST(ThreadRule, RunningTasksCountsTheCaller) { EXPECT_GE(smo::api::running_tasks(), 1); }

}  // namespace
