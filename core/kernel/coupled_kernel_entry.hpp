// One entry of the coupled two-tensor kernel.
#pragma once

#include <cstdint>

#include "kernel/kernel_layout.hpp"
#include "kernel/kernel_rule.hpp"
#include "kernel/single_kernel_entry.hpp"

namespace smo {

// Q(i, j) of the coupled kernel over n_vars variables, whose rule (the two
// halves, their shared tags and the scale 1/gamma rounded) CoupledRule
// states.
inline double coupled_kernel_entry(const double* primary_tensor, const double* secondary_tensor,
                                   const VariableTags& tags, const double* base_weights,
                                   const KernelLayout& layout, std::int32_t n_vars, double gamma,
                                   std::int32_t i, std::int32_t j) {
    return rule_entry(CoupledRule<>(primary_tensor, secondary_tensor, n_vars, gamma), tags,
                      base_weights, layout, i, j);
}

}  // namespace smo
