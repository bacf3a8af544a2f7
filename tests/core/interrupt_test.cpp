// The engine's interrupt check: asked once per iteration, and an interrupt
// pending for an iteration stops the run before it, with the state of the
// run capped there.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "base/run_outcome.hpp"
#include "bit_equality.hpp"
#include "engine/grouped_smo.hpp"
#include "smo_test_support.hpp"

namespace {

using bit_equality::bits_of;
using smo::StopReason;
using smo_test::Access;
using smo_test::kUncachedAccesses;
using smo_test::Outcome;
using smo_test::Problem;
using smo_test::run;

TEST(Interrupt, StopsBeforeTheIterationItIsPendingFor) {
    const Problem p = smo_test::stalling_problem();
    for (const Access access : kUncachedAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        for (const std::int64_t poll : {0, 1, 2}) {
            const Outcome out = run(p, 100000, 0.0, 0, access, poll);
            const Outcome capped = run(p, static_cast<std::int32_t>(poll), 0.0, 0, access);
            EXPECT_EQ(out.run.stop, StopReason::interrupted);
            EXPECT_EQ(out.interrupt_polls, poll + 1);
            EXPECT_EQ(out.lines.size(), static_cast<std::size_t>(poll));
            EXPECT_EQ(bits_of(out.alpha), bits_of(capped.alpha));
            EXPECT_EQ(bits_of(out.gradient), bits_of(capped.gradient));
        }
    }
}

TEST(Interrupt, IsAskedOncePerIteration) {
    const Outcome out = run(smo_test::worked_example(), 10, 0.5, 0, Access::Batched);
    // Two steps, then the iteration that finds no pair.
    EXPECT_EQ(out.interrupt_polls, 3);
}

}  // namespace
