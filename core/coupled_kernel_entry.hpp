// One entry of the coupled two-tensor kernel.
#pragma once

#include <cstdint>

#include "kernel_entry.hpp"
#include "kernel_layout.hpp"

namespace smo {

// The variables form two halves: the first h = n_vars/2 and the rest. Both
// halves read their tags at the half-local index (v, or v - h), so variables
// v and v + h share their tags. With r = 1/gamma rounded:
//   both in the first half:  sec(i, j)*r + prim(i, j)
//   otherwise:               sec(i', j')*r
// The secondary entry is multiplied by the rounded reciprocal, never divided
// by gamma; the two differ in the last bit for many values.
inline double coupled_kernel_entry(const double* primary_tensor, const double* secondary_tensor,
                                   const VariableTags& tags, const double* base_weights,
                                   const KernelLayout& layout, std::int32_t n_vars, double gamma,
                                   std::int32_t i, std::int32_t j) {
    const std::int32_t h = n_vars / 2;
    const std::int32_t local_i = i >= h ? i - h : i;
    const std::int32_t local_j = j >= h ? j - h : j;
    const double s = kernel_entry(secondary_tensor, tags, base_weights, layout, local_i, local_j);
    const double r = 1.0 / gamma;
    const double scaled = s * r;
    if (i < h && j < h) {
        const double p = kernel_entry(primary_tensor, tags, base_weights, layout, i, j);
        return scaled + p;
    }
    return scaled;
}

}  // namespace smo
