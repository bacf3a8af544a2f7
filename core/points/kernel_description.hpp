// A kernel given by its points and base kernels in place of its tensor: the
// tensor it stands for is the one build_point_kernel_tensor makes from it
// (point_kernel_tensor.hpp), and every entry read from it has that tensor's
// bits.
#pragma once

#include <cstdint>

#include "points/point_kernel_elements.hpp"

namespace smo {

struct KernelDescription {
    PointMatrix points{};                 // S x d, one point per tensor row
    const BaseKernel* kernels = nullptr;  // the N base kernels, in slice order
    std::int32_t num_kernels = 0;

    // Whether a description was given (a call may give a tensor instead).
    bool given() const { return points.values != nullptr; }
};

}  // namespace smo
