// The sweep kernels of each vector variant.
#pragma once

#include "simd_variant.hpp"
#include "sweep_kernels.hpp"
#include "sweeps_avx2.hpp"
#include "sweeps_avx512.hpp"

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
