// The starting gradient of the coupled problem, linear_term - Q*alpha.
#pragma once

#include <cstdint>

#include "coupled_kernel_entry.hpp"
#include "kernel_layout.hpp"

namespace smo {

// destination[i] = linear_term[i] - sum_j Q(i, j)*alpha[j], with i the row and
// every product subtracted from the running value in turn, j ascending. All
// n_vars^2 entries are evaluated (also where alpha[j] is zero) and Q is not
// taken as symmetric. Writes nothing when n_vars <= 0.
inline void evaluate_coupled_gradient(const double* primary_tensor, const double* secondary_tensor,
                                      const VariableTags& tags, const double* base_weights,
                                      const KernelLayout& layout, std::int32_t n_vars,
                                      double gamma, const double* alpha,
                                      const double* linear_term, double* destination) {
    for (std::int32_t i = 0; i < n_vars; ++i) {
        double acc = linear_term[i];
        for (std::int32_t j = 0; j < n_vars; ++j) {
            const double q = coupled_kernel_entry(primary_tensor, secondary_tensor, tags,
                                                  base_weights, layout, n_vars, gamma, i, j);
            const double product = q * alpha[j];
            acc = acc - product;
        }
        destination[i] = acc;
    }
}

}  // namespace smo
