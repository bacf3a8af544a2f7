// linear_term - Q*alpha over every entry of a kernel accessor: the loop that
// both gradient plug-ins run.
#pragma once

#include <cstdint>

#include "base/never_interrupted.hpp"
#include "kernel/accessor_protocol.hpp"

namespace smo {

// destination[i] = linear_term[i] - sum_j Q(i, j)*alpha[j], with i the row and
// every product subtracted from the running value in turn, j ascending. All
// n_vars^2 entries are evaluated (also where alpha[j] is zero) and Q is not
// taken as symmetric. Writes nothing when n_vars <= 0.
//
// A kernel that offers row_entries (accessor_protocol.hpp) gives its entries
// a stretch of a row at a time, with the same bits.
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
        if constexpr (detail::has_row_entries<Kernel>::value) {
            constexpr std::int32_t kStretch = 256;
            double row[kStretch];
            for (std::int32_t j0 = 0; j0 < n_vars; j0 += kStretch) {
                const std::int32_t j1 = n_vars - j0 < kStretch ? n_vars : j0 + kStretch;
                Q.row_entries(i, j0, j1, row);
                for (std::int32_t j = j0; j < j1; ++j) {
                    const double product = row[j - j0] * alpha[j];
                    acc = acc - product;
                }
            }
        } else {
            for (std::int32_t j = 0; j < n_vars; ++j) {
                const double product = Q(i, j) * alpha[j];
                acc = acc - product;
            }
        }
        destination[i] = acc;
    }
    return true;
}

}  // namespace smo
