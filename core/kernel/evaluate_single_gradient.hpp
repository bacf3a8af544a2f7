// The starting gradient of the single-tensor problem, linear_term - Q*alpha
// with Q(k, j) the tensor's single_kernel_entry.
#pragma once

#include <cstdint>

#include "base/never_interrupted.hpp"
#include "kernel/evaluate_gradient.hpp"
#include "kernel/kernel_accessors.hpp"
#include "kernel/kernel_layout.hpp"

namespace smo {

// evaluate_gradient (which see) over single_kernel_entry: destination[k] starts at
// linear_term[k] and has Q(k, j)*alpha[j] subtracted for j = 0 .. n_vars - 1
// in turn. False when interrupted() stopped it before a row.
template <class Interrupted = NeverInterrupted>
bool evaluate_single_gradient(const double* tensor, const VariableTags& tags,
                              const double* base_weights, const KernelLayout& layout,
                              std::int32_t n_vars, const double* alpha, const double* linear_term,
                              double* destination, const Interrupted& interrupted = {}) {
    const SingleKernel Q{tensor, tags, base_weights, layout};
    return evaluate_gradient(Q, n_vars, alpha, linear_term, destination, interrupted);
}

}  // namespace smo
