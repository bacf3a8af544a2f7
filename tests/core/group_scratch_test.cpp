// The engine's per-group scratch (group_scratch.hpp), sized by the groups in
// use rather than by the groups allowed, and the grouping of a run's
// variables (grouping.hpp) that every part of the run shares.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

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

// Groups 2, 1, 3, 1, 2, 1 (tags): each variable's group and rank in
// ascending index, the members by group and then by index, the largest
// group; 5 groups allowed, 3 in use.
TEST(Grouping, RanksEachVariableWithinItsGroup) {
    const double tags[] = {2.0, 1.0, 3.5, 1.0, 2.0, 1.25};
    const smo::Grouping grouping(6, tags, 5);
    ASSERT_TRUE(grouping.ranked());
    EXPECT_EQ(grouping.groups_in_use(), 3);
    EXPECT_EQ(grouping.num_groups(), 5);
    EXPECT_EQ(grouping.largest_group(), 3);
    const std::vector<std::int32_t> group(grouping.group(), grouping.group() + 6);
    const std::vector<std::int32_t> rank(grouping.rank(), grouping.rank() + 6);
    const std::vector<std::int32_t> members(grouping.members(), grouping.members() + 6);
    const std::vector<std::int32_t> first(grouping.first_member(), grouping.first_member() + 6);
    EXPECT_EQ(group, (std::vector<std::int32_t>{1, 0, 2, 0, 1, 0}));
    EXPECT_EQ(rank, (std::vector<std::int32_t>{0, 0, 0, 1, 1, 2}));
    EXPECT_EQ(members, (std::vector<std::int32_t>{1, 3, 5, 0, 4, 2}));
    EXPECT_EQ(first, (std::vector<std::int32_t>{3, 0, 5, 0, 3, 0}));
    const std::vector<std::int32_t> sizes(grouping.group_size(), grouping.group_size() + 6);
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{2, 3, 1, 3, 2, 3}));
}

// Outside the engine's precondition, or with nothing to rank, the grouping
// keeps no tables (the lanes and the cache then stay off) but still gives
// the groups in use.
TEST(Grouping, KeepsNoTablesOutsideThePrecondition) {
    const double nan = kNaN;
    const struct {
        std::vector<double> tags;
        std::int32_t num_groups;
        std::int32_t in_use;
    } cases[] = {
        {{1.0, 0.0}, 3, 1},  // 0 gives group -1
        {{1.0, 4.0}, 3, 3},  // 4 gives group 3 of 0 .. 2
        {{1.0, nan}, 3, 1},  // NaN gives no group
        {{}, 3, 0},          // no variable
        {{1.0, 2.0}, 0, 0},  // no group allowed
    };
    for (const auto& c : cases) {
        const smo::Grouping grouping(static_cast<std::int32_t>(c.tags.size()), c.tags.data(),
                                     c.num_groups);
        EXPECT_FALSE(grouping.ranked()) << c.tags.size() << " tags, " << c.num_groups;
        EXPECT_EQ(grouping.groups_in_use(), c.in_use) << c.tags.size() << " tags, " << c.num_groups;
    }
}

}  // namespace
