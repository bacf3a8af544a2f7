// linear_term - Q*alpha over every entry of a kernel accessor: the loop that
// both gradient plug-ins run.
#pragma once

#include <cstdint>

#include "base/never_interrupted.hpp"

namespace smo {

// destination[i] = linear_term[i] - sum_j Q(i, j)*alpha[j], with i the row and
// every product subtracted from the running value in turn, j ascending. All
// n_vars^2 entries are evaluated (also where alpha[j] is zero) and Q is not
// taken as symmetric. Writes nothing when n_vars <= 0.
//
// interrupted() is asked once before each row; when it answers true the loop
// stops there and returns false, with only the rows before it written.
// Otherwise it returns true.
template <class Kernel, class Interrupted = NeverInterrupted>
bool evaluate_gradient(const Kernel& Q, std::int32_t n_vars, const double* alpha,
                       const double* linear_term, double* destination,
                       const Interrupted& interrupted = {}) {
    for (std::int32_t i = 0; i < n_vars; ++i) {
        if (interrupted()) {
            return false;
        }
        double acc = linear_term[i];
        for (std::int32_t j = 0; j < n_vars; ++j) {
            const double product = Q(i, j) * alpha[j];
            acc = acc - product;
        }
        destination[i] = acc;
    }
    return true;
}

}  // namespace smo
