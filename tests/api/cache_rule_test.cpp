// 'CacheMB', 'auto': a budget that holds everything the cache can keep, but
// no more than the call's tensors take and no more than 1 GiB, with columns
// kept from their second use; a number of MiB, or no option, as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/cache_rule.hpp"
#include "api/call_checks.hpp"
#include "api/solve.hpp"
#include "cache/kernel_cache.hpp"
#include "call_builder.hpp"

namespace {

using namespace smo::api;
using call_builder::Call;
using call_builder::scalar;
using call_builder::text;
using call_builder::valid_call;

// The budget a checked call of the grouped optimizer, with these trailing
// inputs, gives its run; `everything` the bytes that hold all its entries.
struct Budget {
    double bytes = 0;
    double everything = 0;
    double tensors = 0;
    bool second_use = false;
    smo::CacheSizes sizes;
    std::int32_t n_vars = 0;
};

Budget budget_of(std::int32_t N, std::vector<call_builder::Input> trailing) {
    Call call = valid_call(kGroupedOptimizer, 3, 2, N, 9);
    call.inputs.insert(call.inputs.end(), trailing.begin(), trailing.end());
    const CheckResult checked = check_call(*call.plugin, call.describe(), call.count(), 1);
    EXPECT_FALSE(checked.error) << checked.error.message;
    const CheckedCall& c = checked.call;
    const smo::Grouping grouping(c.n_vars, c[Role::group_index], c.num_groups);
    const auto Q = single_kernel(c);
    Budget b;
    const CachePlan plan = cache_plan_for_call(c, Q, grouping);
    b.bytes = plan.bytes;
    b.second_use = plan.admission == smo::ColumnAdmission::second_use;
    b.everything = cache_bytes_for_everything(c.n_vars, grouping.largest_group());
    b.tensors = tensor_bytes(c.layout, false);
    const smo::KernelCache cache(grouping, b.bytes, Q.decoded_tag_bytes(c.n_vars));
    b.sizes = cache.sizes();
    b.n_vars = c.n_vars;
    return b;
}

TEST(CacheRule, AutoHoldsEveryEntryWhenTheTensorsAreLarger) {
    const Budget b = budget_of(4, {text("CacheMB"), text("auto")});
    ASSERT_LT(b.everything, b.tensors);
    EXPECT_GT(b.bytes, b.everything);  // and the table of decoded tags
    EXPECT_TRUE(b.second_use);
    EXPECT_TRUE(b.sizes.diagonal);
    EXPECT_EQ(b.sizes.row_fragments, b.n_vars);
    EXPECT_EQ(b.sizes.columns, b.n_vars);
}

TEST(CacheRule, AutoTakesNoMoreThanTheTensors) {
    const Budget b = budget_of(1, {text("CacheMB"), text("AUTO")});
    ASSERT_GT(b.everything, b.tensors);
    EXPECT_EQ(b.bytes, b.tensors);
    EXPECT_GT(b.sizes.columns, 0);
    EXPECT_LT(b.sizes.columns, b.n_vars);
}

struct NoTags {};

TEST(CacheRule, AutoTakesNoMoreThanOneGiB) {
    const std::int32_t n = 12000;  // 8 n^2 bytes: 1.07 GiB
    const std::vector<double> groups(n, 1.0);
    const smo::Grouping grouping(n, groups.data(), 1);
    EXPECT_EQ(auto_cache_bytes(NoTags{}, grouping, 1e15), 1073741824.0);
    EXPECT_EQ(auto_cache_bytes(NoTags{}, grouping, 1e6), 1e6);
    const smo::Grouping small(100, groups.data(), 1);
    EXPECT_EQ(auto_cache_bytes(NoTags{}, small, 1e15), cache_bytes_for_everything(100, 100));
}

TEST(CacheRule, ANumberOfMiBOrNoneIsTakenAsItIs) {
    EXPECT_EQ(budget_of(4, {}).bytes, 0.0);
    const Budget half = budget_of(4, {text("CacheMB"), scalar(0.5)});
    EXPECT_EQ(half.bytes, 524288.0);
    EXPECT_FALSE(half.second_use);
    EXPECT_EQ(budget_of(4, {text("CacheMB"), text("auto"), text("CacheMB"), scalar(0)}).bytes, 0.0);
}

}  // namespace
