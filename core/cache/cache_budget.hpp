// How a kernel cache's byte budget is shared between the diagonal, row
// fragments and columns (kernel_cache.hpp says what each holds).
#pragma once

#include <cstdint>

namespace smo {

// How much of each kind a cache holds.
struct CacheSizes {
    bool diagonal = false;
    std::int32_t row_fragments = 0;  // each as long as the largest group
    std::int32_t columns = 0;        // each n_vars long; none, or at least two
};

// The bookkeeping of each fragment and column, besides its 8-byte
// entries.
inline constexpr double kCacheSlotBytes = 12.0;

// What a budget of budget_bytes holds, for n_vars variables in
// num_groups groups of at most fragment_length: the diagonal first. Then
// row fragments, but only with the diagonal and only when one per group
// fits: the down pass needs Q(t, t) with Q(i, t), a variable missing
// either is evaluated whole, and a pass takes the groups in turn, so
// fewer fragments than groups would each be evicted before their next
// use. They get a quarter of the rest, or the minimum when a quarter is
// less; the rest goes to columns (at most n_vars, and none unless two
// fit, since every update needs two), and what the columns cannot use
// to further fragments (at most one per variable).
inline CacheSizes cache_sizes_for_budget(std::int32_t n_vars, std::int32_t num_groups,
                                         std::int32_t fragment_length, double budget_bytes) {
    CacheSizes sizes;
    if (n_vars <= 0 || !(budget_bytes > 0.0)) {
        return sizes;
    }
    double left = budget_bytes;
    const double n = n_vars;
    if (n * 8.0 <= left) {
        sizes.diagonal = true;
        left -= n * 8.0;
    }
    const double fragment_bytes = fragment_length * 8.0 + kCacheSlotBytes;
    const double column_bytes = n * 8.0 + kCacheSlotBytes;
    auto fit = [n](double bytes, double each) {
        const double count = bytes / each;
        return static_cast<std::int32_t>(count < n ? count : n);
    };
    const std::int32_t fewest_fragments = num_groups < n_vars ? num_groups : n_vars;
    const bool fragments = sizes.diagonal && fewest_fragments * fragment_bytes <= left;
    if (fragments) {
        sizes.row_fragments = fit(left / 4.0, fragment_bytes);
        if (sizes.row_fragments < fewest_fragments) {
            sizes.row_fragments = fewest_fragments;
        }
    }
    sizes.columns = fit(left - sizes.row_fragments * fragment_bytes, column_bytes);
    if (sizes.columns < 2) {
        sizes.columns = 0;
    }
    if (fragments) {
        sizes.row_fragments = fit(left - sizes.columns * column_bytes, fragment_bytes);
    }
    return sizes;
}

}  // namespace smo
