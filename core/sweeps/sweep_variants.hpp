// The sweep kernels of each vector variant: sweeps_vector.hpp read once per
// instruction set, over that set's packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/big.hpp"
#include "base/simd_variant.hpp"
#include "sweeps/group_lanes.hpp"
#include "sweeps/sweep_kernels.hpp"

#if SMO_HAS_X86_VARIANTS
#include "sweeps/packets_avx2.hpp"
#include "sweeps/packets_avx512.hpp"

#define SMO_SWEEP_NAMESPACE avx2
#define SMO_SWEEP_TARGET SMO_TARGET_AVX2
#include "sweeps/sweeps_vector.hpp"

#define SMO_SWEEP_NAMESPACE avx512
#define SMO_SWEEP_TARGET SMO_TARGET_AVX512
#include "sweeps/sweeps_vector.hpp"
#endif

namespace smo::detail {

// The kernels of a variant; nullptr for the baseline, which runs the plain
// passes.
inline const SweepKernels* sweep_kernels_for(SimdVariant variant) {
#if SMO_HAS_X86_VARIANTS
    switch (variant) {
        case SimdVariant::avx512: return &avx512::kKernels;
        case SimdVariant::avx2: return &avx2::kKernels;
        case SimdVariant::baseline: break;
    }
#else
    (void)variant;
#endif
    return nullptr;
}

}  // namespace smo::detail
