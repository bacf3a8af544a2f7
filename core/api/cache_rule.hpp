// The kernel cache's budget for 'CacheMB', 'auto': room for everything the
// cache can keep (every column of Q, a row fragment per variable, the
// diagonal, their bookkeeping and the table of decoded tags), so that nothing
// is ever evicted; but never more than the tensors the call gives or
// describes take, nor more than kAutoCacheCapBytes; and columns kept from
// their second use on. Every entry kept has the bits of a fresh one, so
// neither changes a bit, only the time.
#pragma once

#include <cstdint>

#include "api/checked_call.hpp"
#include "base/grouping.hpp"
#include "cache/cache_budget.hpp"
#include "cache/kernel_cache.hpp"
#include "kernel/accessor_protocol.hpp"
#include "kernel/kernel_layout.hpp"

namespace smo::api {

// The most 'auto' takes, whatever the problem: 1 GiB.
inline constexpr double kAutoCacheCapBytes = 1073741824.0;

// The bytes of what the cache can keep for n_vars variables whose largest
// group has largest_group members: cache_sizes_for_budget gives such a
// budget every column, a fragment per variable and the diagonal.
inline double cache_bytes_for_everything(std::int32_t n_vars, std::int32_t largest_group) {
    const double n = n_vars;
    const double columns = n * (n * 8.0 + kCacheSlotBytes);
    const double fragments = n * (largest_group * 8.0 + kCacheSlotBytes);
    return columns + fragments + n * 8.0;
}

// The bytes of the call's tensors, given or described: tensors of S x N x S
// doubles (S = B*(C+1)), two of them for the coupled kernel.
inline double tensor_bytes(const KernelLayout& layout, bool coupled) {
    const double S = static_cast<double>(layout.num_samples) * (layout.num_components + 1.0);
    return (coupled ? 2.0 : 1.0) * S * S * layout.num_base_kernels * 8.0;
}

// The budget 'auto' gives a run of Q over grouping with tensors of
// tensor_bytes in all.
template <class Kernel>
double auto_cache_bytes(const Kernel& Q, const Grouping& grouping, double tensor_bytes) {
    double wanted = cache_bytes_for_everything(grouping.n_vars(), grouping.largest_group());
    if constexpr (smo::detail::decodes_tags<Kernel>::value) {
        wanted += Q.decoded_tag_bytes(grouping.n_vars());
    }
    const double cap = tensor_bytes < kAutoCacheCapBytes ? tensor_bytes : kAutoCacheCapBytes;
    return wanted < cap ? wanted : cap;
}

// How a run of a checked optimizer call with kernel Q over grouping is
// cached: 'auto''s budget, its columns kept from their second use on (so
// that a column used once costs no more than uncached), or the MiB of
// 'CacheMB' (0 by default) with columns kept from their first use.
struct CachePlan {
    double bytes = 0.0;
    ColumnAdmission admission = ColumnAdmission::first_use;
};

template <class Kernel>
CachePlan cache_plan_for_call(const CheckedCall& call, const Kernel& Q, const Grouping& grouping) {
    if (!call.settings.cache_auto) {
        return {call.settings.cache_bytes(), ColumnAdmission::first_use};
    }
    const bool coupled = call.plugin != nullptr && call.plugin->has(Role::secondary_tensor);
    return {auto_cache_bytes(Q, grouping, tensor_bytes(call.layout, coupled)),
            ColumnAdmission::second_use};
}

}  // namespace smo::api
