// The sweeps' vector width for an optimizer call: COUPLED_SMO_SIMD as the
// call starts, and the warning when what it names cannot run.
#pragma once

#include <cstdlib>

#include "api/diagnostic.hpp"
#include "base/simd_variant.hpp"

namespace smo::api {

inline constexpr const char* kSimdEnvironmentVariable = "COUPLED_SMO_SIMD";

// The choice COUPLED_SMO_SIMD makes now: the one place the variable is read.
inline SimdChoice simd_choice_from_environment() {
    return choose_simd_variant(std::getenv(kSimdEnvironmentVariable));
}

// Empty when the variable is unset or names a variant that runs.
inline Diagnostic simd_fallback_warning(const SimdChoice& choice, const char* requested) {
    if (choice.unsupported) {
        return make_warning("simdUnavailable", 0,
                            "%s=%.32s: this processor cannot run that variant; running %s",
                            kSimdEnvironmentVariable, requested, simd_variant_name(choice.variant));
    }
    if (choice.unknown) {
        return make_warning("simdUnavailable", 0,
                            "%s=%.32s is not one of baseline, avx2, avx512; running %s",
                            kSimdEnvironmentVariable, requested, simd_variant_name(choice.variant));
    }
    return Diagnostic{};
}

}  // namespace smo::api
