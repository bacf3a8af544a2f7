// The engine's per-group scratch (group_scratch.hpp), sized by the groups in
// use rather than by the groups allowed.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "bit_equality.hpp"
#include "engine/grouped_smo.hpp"
#include "smo_test_support.hpp"

namespace {

using bit_equality::bits_of;
using smo_test::Access;
using smo_test::kNaN;
using smo_test::kUncachedAccesses;
using smo_test::Outcome;
using smo_test::printed_of;
using smo_test::Problem;
using smo_test::run;

// Groups far past the largest one in use cost nothing: the scratch covers
// groups 1 and 2 only, although 2^31 - 1 are allowed.
TEST(GroupScratch, CoversOnlyTheGroupsInUse) {
    Problem p = smo_test::worked_example();
    p.alpha = {0, 1, 0.5, 0.25};
    p.gradient = {0, -3, 1, 0.5};
    p.lower = {0, 0, 0, 0};
    p.upper = {1, 1, 1, 1};
    p.group_of = {2, 2, 1, 1};
    p.q = {3, 2, 0, 1, 2, 3, 1, 0, 0, 1, 2, 1, 1, 0, 1, 2};
    Problem few = p;
    few.num_groups = 2;
    Problem many = p;
    many.num_groups = std::numeric_limits<std::int32_t>::max();
    for (const Access access : kUncachedAccesses) {
        SCOPED_TRACE(smo_test::access_name(access));
        const Outcome expected = run(few, 20, 0.0, 0, access);
        const Outcome out = run(many, 20, 0.0, 0, access);
        EXPECT_TRUE(out.returned);
        EXPECT_EQ(bits_of(out.alpha), bits_of(expected.alpha));
        EXPECT_EQ(bits_of(out.gradient), bits_of(expected.gradient));
        EXPECT_EQ(printed_of(out), printed_of(expected));
    }
}

TEST(GroupScratch, GroupsInUseIgnoresTagsOutsideTheRange) {
    const double nan = kNaN;
    const double tags[] = {3.0, nan, 1.5, -7.0};
    EXPECT_EQ(smo::detail::groups_in_use(4, tags, 10), 3);
    EXPECT_EQ(smo::detail::groups_in_use(4, tags, 2), 2);
    EXPECT_EQ(smo::detail::groups_in_use(0, tags, 10), 0);
    const double huge[] = {1e300};
    EXPECT_EQ(smo::detail::groups_in_use(1, huge, 5), 5);
}

}  // namespace
