// The kernel tensor built from a description (points and base kernels): the
// S x N x S column-major tensor whose element (r, k, c), at r + S*k + S*N*c,
// is base_kernel_element(kernel k, point r, point c). It holds exactly the
// bits that reading the elements straight from the description gives.
#pragma once

#include <cstdint>

#include "base/never_interrupted.hpp"
#include "points/point_kernel_elements.hpp"

namespace smo {

// Fills `tensor` (S*N*S doubles, S = points.rows, N = num_kernels), column by
// column, asking interrupt_pending() before each column of S*N elements; false,
// with the tensor partly filled, once it answers true. Offsets are formed in
// 64 bits.
template <class Interrupt>
bool build_point_kernel_tensor(const PointMatrix& points, const BaseKernel* kernels,
                               std::int32_t num_kernels, double* tensor,
                               Interrupt&& interrupt_pending) {
    const std::int64_t s = points.rows;
    const std::int64_t column = s * static_cast<std::int64_t>(num_kernels);
    for (std::int64_t c = 0; c < s; ++c) {
        if (interrupt_pending()) {
            return false;
        }
        for (std::int32_t k = 0; k < num_kernels; ++k) {
            double* slice_column = tensor + column * c + s * static_cast<std::int64_t>(k);
            for (std::int64_t r = 0; r < s; ++r) {
                slice_column[r] = base_kernel_element(kernels[k], points, r, c);
            }
        }
    }
    return true;
}

// The same, never interrupted.
inline void build_point_kernel_tensor(const PointMatrix& points, const BaseKernel* kernels,
                                      std::int32_t num_kernels, double* tensor) {
    build_point_kernel_tensor(points, kernels, num_kernels, tensor, NeverInterrupted{});
}

}  // namespace smo
