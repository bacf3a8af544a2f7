// The starting gradient of the coupled problem, linear_term - Q*alpha.
#pragma once

#include <cstdint>

#include "base/never_interrupted.hpp"
#include "kernel/evaluate_gradient.hpp"
#include "kernel/kernel_accessors.hpp"
#include "kernel/kernel_layout.hpp"

namespace smo {

// evaluate_gradient (which see) over coupled_kernel_entry: destination[i]
// starts at linear_term[i] and has Q(i, j)*alpha[j] subtracted for
// j = 0 .. n_vars - 1 in turn. False when interrupted() stopped it before a row.
template <class Interrupted = NeverInterrupted>
bool evaluate_coupled_gradient(const double* primary_tensor, const double* secondary_tensor,
                               const VariableTags& tags, const double* base_weights,
                               const KernelLayout& layout, std::int32_t n_vars, double gamma,
                               const double* alpha, const double* linear_term, double* destination,
                               const Interrupted& interrupted = {}) {
    const CoupledKernel Q{primary_tensor, secondary_tensor, tags, base_weights,
                          layout,         n_vars,           gamma};
    return evaluate_gradient(Q, n_vars, alpha, linear_term, destination, interrupted);
}

}  // namespace smo
