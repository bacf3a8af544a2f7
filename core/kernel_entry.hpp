// One entry Q(i, j) of the kernel matrix, computed from the structured tensor.
#pragma once

#include <cstdint>

#include "entry_address.hpp"
#include "kernel_layout.hpp"

namespace smo {

// Q(i, j) over one tensor.
//
// Variables below B are sample-level, the rest component-level (the index
// decides, not the tags). With p = sample_index - 1 and q = component_index - 1
// (both truncated), the term of base kernel k is w[k] times
//   i <  B, j <  B:  sum_m K(C*p_i + m, k, C*p_j + m), m = 0 .. C-1
//   i <  B, j >= B:  K(C*p_i + q_j, k, B*C + p_j)
//   i >= B, j <  B:  K(C*p_j + q_i, k, B*C + p_i)
//   i >= B, j >= B:  K(B*C + p_i, k, B*C + p_j) when q_i == q_j, else 0
// Different block labels give +0.0 without reading anything else.
//
// The result is fixed to the bit: a single ascending chain over k starting at
// +0.0, each product w[k]*x rounded before it is added, and for two
// sample-level variables x itself an ascending chain over m starting at +0.0.
// Do not reorder, split or fuse these sums.
inline double kernel_entry(const double* tensor, const VariableTags& tags,
                           const double* base_weights, const KernelLayout& layout, std::int32_t i,
                           std::int32_t j) {
    if (truncate_to_int32(tags.block_label[i]) != truncate_to_int32(tags.block_label[j])) {
        return 0.0;
    }
    const std::int32_t b = layout.num_samples;
    const std::int32_t c = layout.num_components;
    const std::int32_t n = layout.num_base_kernels;
    if (n <= 0) {
        return 0.0;  // the empty sum; no element address is formed
    }
    const TensorStrides strides(layout);
    const std::int64_t slice = strides.slice;
    const std::int64_t p_i = truncate_to_int32(tags.sample_index[i]) - 1;
    const std::int64_t p_j = truncate_to_int32(tags.sample_index[j]) - 1;

    double sum = 0.0;
    if (i < b && j < b) {
        // Diagonal of the block linking sample p_i's components to p_j's.
        const double* block = tensor + entry_start<true, true>(strides, p_i, 0, p_j, 0);
        const std::int64_t step = strides.column + 1;
        for (std::int32_t k = 0; k < n; ++k) {
            const double* slice_block = block + slice * k;
            double x = 0.0;
            for (std::int32_t m = 0; m < c; ++m) {
                x = x + slice_block[step * m];
            }
            const double term = base_weights[k] * x;
            sum = sum + term;
        }
        return sum;
    }

    std::int64_t start;
    if (i < b) {
        const std::int64_t q_j = truncate_to_int32(tags.component_index[j]) - 1;
        start = entry_start<true, false>(strides, p_i, 0, p_j, q_j);
    } else if (j < b) {
        const std::int64_t q_i = truncate_to_int32(tags.component_index[i]) - 1;
        start = entry_start<false, true>(strides, p_i, q_i, p_j, 0);
    } else {
        const std::int64_t q_i = truncate_to_int32(tags.component_index[i]) - 1;
        const std::int64_t q_j = truncate_to_int32(tags.component_index[j]) - 1;
        if (q_i != q_j) {
            return 0.0;
        }
        start = entry_start<false, false>(strides, p_i, q_i, p_j, q_j);
    }
    const double* element = tensor + start;
    for (std::int32_t k = 0; k < n; ++k) {
        const double term = base_weights[k] * element[slice * k];
        sum = sum + term;
    }
    return sum;
}

}  // namespace smo
