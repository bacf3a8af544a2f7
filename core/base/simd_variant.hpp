// Which vector width the engine's sweeps run at. One build carries every
// variant; the processor says which ones can run, and the caller names the
// one that does (the layer reads the environment variable COUPLED_SMO_SIMD
// for it, api/simd_setting.hpp; nothing in the core reads the environment).
// Every variant gives the same bits: the choice is speed only.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The vectorised sweeps are compiled per function with target attributes,
// which GCC and Clang offer on x86; elsewhere only the baseline exists.
#define SMO_HAS_X86_VARIANTS 1
#else
#define SMO_HAS_X86_VARIANTS 0
#endif

namespace smo {

enum class SimdVariant : std::int32_t { baseline = 0, avx2 = 1, avx512 = 2 };

inline const char* simd_variant_name(SimdVariant variant) {
    switch (variant) {
        case SimdVariant::avx2: return "avx2";
        case SimdVariant::avx512: return "avx512";
        case SimdVariant::baseline: break;
    }
    return "baseline";
}

// Whether this processor (and this build) can run the variant.
inline bool simd_variant_supported(SimdVariant variant) {
#if SMO_HAS_X86_VARIANTS
    switch (variant) {
        case SimdVariant::baseline: return true;
        case SimdVariant::avx2: return __builtin_cpu_supports("avx2") != 0;
        case SimdVariant::avx512:
            return __builtin_cpu_supports("avx512f") != 0 &&
                   __builtin_cpu_supports("avx512dq") != 0 &&
                   __builtin_cpu_supports("avx512vl") != 0 &&
                   __builtin_cpu_supports("avx512bw") != 0;
    }
    return false;
#else
    return variant == SimdVariant::baseline;
#endif
}

// The widest variant the processor runs.
inline SimdVariant best_simd_variant() {
    if (simd_variant_supported(SimdVariant::avx512)) return SimdVariant::avx512;
    if (simd_variant_supported(SimdVariant::avx2)) return SimdVariant::avx2;
    return SimdVariant::baseline;
}

struct SimdChoice {
    SimdVariant variant = SimdVariant::baseline;
    // What was asked for when it is not what runs: a name this build does not
    // know (unknown), or a variant the processor cannot run (unsupported).
    bool unknown = false;
    bool unsupported = false;
};

// The variant for a request: nullptr or "" means the best the processor
// supports; a known name runs when the processor can run it; anything else
// falls back to the best supported, and says why.
inline SimdChoice choose_simd_variant(const char* requested) {
    SimdChoice choice;
    choice.variant = best_simd_variant();
    if (requested == nullptr || requested[0] == '\0') {
        return choice;
    }
    const SimdVariant known[] = {SimdVariant::baseline, SimdVariant::avx2, SimdVariant::avx512};
    for (const SimdVariant variant : known) {
        if (std::strcmp(requested, simd_variant_name(variant)) == 0) {
            if (simd_variant_supported(variant)) {
                choice.variant = variant;
            } else {
                choice.unsupported = true;
            }
            return choice;
        }
    }
    choice.unknown = true;
    return choice;
}

}  // namespace smo
