// The shape of a kernel tensor and the per-variable tags that address it.
#pragma once

#include <cstdint>

#include "base/truncation.hpp"

namespace smo {

// B samples with C components each, N base kernels. Every slice is
// S x S with S = B*(C+1); the tensor is S x N x S in column-major order, so
// element (r, k, c) lies at r + S*k + S*N*c. S*N must fit in 32 bits; element
// offsets are formed in 64 bits so tensors beyond 2^31 elements are addressed
// exactly.
struct KernelLayout {
    std::int32_t num_samples;       // B
    std::int32_t num_components;    // C
    std::int32_t num_base_kernels;  // N
};

// Three per-variable vectors of doubles, each truncated toward zero before use.
// Row C*p + m of the tensor is component m of sample p; row B*C + p is sample p.
struct VariableTags {
    const double* sample_index;     // 1-based sample number
    const double* block_label;      // variables with different labels never interact
    const double* component_index;  // 1-based component number (component-level only)
};

}  // namespace smo
