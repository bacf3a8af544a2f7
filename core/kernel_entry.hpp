// One entry Q(i, j) of the kernel matrix, computed from the structured tensor.
#pragma once

#include <cstdint>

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
                           const double* base_weights, const KernelLayout& layout,
                           std::int32_t i, std::int32_t j) {
    if (truncate_to_int32(tags.block_label[i]) != truncate_to_int32(tags.block_label[j])) {
        return 0.0;
    }
    const std::int32_t b = layout.num_samples;
    const std::int32_t c = layout.num_components;
    const std::int32_t n = layout.num_base_kernels;
    if (n <= 0) {
        return 0.0;  // the empty sum; no element address is formed
    }
    const std::int64_t slice = std::int64_t{b} * (c + 1);  // S
    const std::int64_t column = slice * n;                  // S*N
    const std::int64_t p_i = truncate_to_int32(tags.sample_index[i]) - 1;
    const std::int64_t p_j = truncate_to_int32(tags.sample_index[j]) - 1;
    const std::int64_t sample_rows = std::int64_t{b} * c;   // B*C

    double sum = 0.0;
    if (i < b && j < b) {
        // Diagonal of the block linking sample p_i's components to p_j's.
        const double* block = tensor + c * p_i + column * (c * p_j);
        for (std::int32_t k = 0; k < n; ++k) {
            const double* slice_block = block + slice * k;
            double x = 0.0;
            for (std::int32_t m = 0; m < c; ++m) {
                x = x + slice_block[m + column * m];
            }
            const double term = base_weights[k] * x;
            sum = sum + term;
        }
        return sum;
    }

    std::int64_t row;
    std::int64_t col;
    if (i < b) {
        row = c * p_i + (truncate_to_int32(tags.component_index[j]) - 1);
        col = sample_rows + p_j;
    } else if (j < b) {
        row = c * p_j + (truncate_to_int32(tags.component_index[i]) - 1);
        col = sample_rows + p_i;
    } else {
        if (truncate_to_int32(tags.component_index[i]) !=
            truncate_to_int32(tags.component_index[j])) {
            return 0.0;
        }
        row = sample_rows + p_i;
        col = sample_rows + p_j;
    }
    const double* element = tensor + row + column * col;
    for (std::int32_t k = 0; k < n; ++k) {
        const double term = base_weights[k] * element[slice * k];
        sum = sum + term;
    }
    return sum;
}

}  // namespace smo
