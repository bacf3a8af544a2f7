// Where an entry of the kernel starts in the tensor: the one address rule that
// kernel_entry and every batched evaluation use.
#pragma once

#include <cstdint>

#include "kernel_layout.hpp"

namespace smo {

// The distances the address rule needs, formed once per layout in 64 bits.
struct TensorStrides {
    std::int32_t num_components;  // C
    std::int64_t slice;           // S = B*(C+1), the distance between base kernels
    std::int64_t column;          // S*N, the distance between columns
    std::int64_t sample_rows;     // B*C, the first sample row

    explicit TensorStrides(const KernelLayout& layout)
        : num_components(layout.num_components),
          slice(std::int64_t{layout.num_samples} * (layout.num_components + 1)),
          column(slice * layout.num_base_kernels),
          sample_rows(std::int64_t{layout.num_samples} * layout.num_components) {}
};

// The offset of entry (a, b)'s element for base kernel 0, for variables of
// known levels (ASample: a is sample-level), from their samples p and, for a
// component-level variable, its component q (ignored for a sample-level one).
// Base kernel k's element lies slice*k further on. Two sample-level variables
// start the diagonal of the block linking p_a's components to p_b's, whose
// elements lie column + 1 apart. An entry of two component-level variables
// is only read when q_a == q_b.
template <bool ASample, bool BSample>
inline std::int64_t entry_start(const TensorStrides& s, std::int64_t p_a, std::int64_t q_a,
                                std::int64_t p_b, std::int64_t q_b) {
    const std::int64_t c = s.num_components;
    if (ASample && BSample) {
        return c * p_a + s.column * (c * p_b);
    } else if (ASample) {
        return c * p_a + q_b + s.column * (s.sample_rows + p_b);
    } else if (BSample) {
        return c * p_b + q_a + s.column * (s.sample_rows + p_a);
    }
    return s.sample_rows + p_a + s.column * (s.sample_rows + p_b);
}

}  // namespace smo
