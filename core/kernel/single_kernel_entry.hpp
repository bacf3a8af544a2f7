// One entry Q(i, j) of the kernel matrix, computed from the structured tensor.
#pragma once

#include <cstdint>

#include "kernel/kernel_layout.hpp"
#include "kernel/kernel_rule.hpp"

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
// (Which entries are read, and where, is the rule of kernel_rule.hpp.)
//
// The result is fixed to the bit: a single ascending chain over k starting at
// +0.0, each product w[k]*x rounded before it is added, and for two
// sample-level variables x itself an ascending chain over m starting at +0.0
// (entry_sum, kernel_rule.hpp). Order says how the tensor lies
// in memory (kernel_rule.hpp); the bits do not depend on it.
template <TensorOrder Order = TensorOrder::column_major>
inline double single_kernel_entry(const double* tensor, const VariableTags& tags,
                                  const double* base_weights, const KernelLayout& layout,
                                  std::int32_t i, std::int32_t j) {
    // The labels first: the other tags of an entry that is +0.0 by its labels
    // are never converted.
    if (truncate_to_int32(tags.block_label[i]) != truncate_to_int32(tags.block_label[j])) {
        return 0.0;
    }
    const std::int32_t n = layout.num_base_kernels;
    if (n <= 0) {
        return 0.0;  // the empty sum; no element address is formed
    }
    const TensorStrides strides(layout);
    const DecodedVariable a = decode_variable(tags, i, layout.num_samples);
    const DecodedVariable b = decode_variable(tags, j, layout.num_samples);
    std::int64_t start;
    bool diagonal;
    if (!locate_entry<Order>(strides, n, a, b, start, diagonal)) {
        return 0.0;
    }
    // Element m of base kernel k's part lies slice*k on, and column + 1
    // further per step along a diagonal.
    const double* first = tensor + start;
    const std::int64_t slice = strides.slice;
    const std::int64_t step = strides.column + 1;
    return entry_sum(base_weights, n, layout.num_components, diagonal,
                     [&](std::int32_t k, std::int32_t m) { return first[slice * k + step * m]; });
}

// Q(i, j) of the kernel that `rule` describes (kernel_rule.hpp): the entry of
// its tensor at the variables' tag indices, combined with the primary
// tensor's entry where the rule asks for it.
template <class Rule>
inline double rule_entry(const Rule& rule, const VariableTags& tags, const double* base_weights,
                         const KernelLayout& layout, std::int32_t i, std::int32_t j) {
    constexpr TensorOrder kOrder = Rule::kOrder;
    const double s = single_kernel_entry<kOrder>(rule.tensor, tags, base_weights, layout,
                                                 rule.tag_index(i), rule.tag_index(j));
    if (!Rule::kPrimary) {
        return rule.combine(s, 0.0, false);
    }
    const bool with_primary = rule.in_primary_part(i) && rule.in_primary_part(j);
    const double p =
        with_primary ? single_kernel_entry<kOrder>(rule.primary(), tags, base_weights, layout, i, j)
                     : 0.0;
    return rule.combine(s, p, with_primary);
}

}  // namespace smo
