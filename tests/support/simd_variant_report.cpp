// Linked into every GoogleTest suite: says which variant of the sweeps the
// suite runs (COUPLED_SMO_SIMD, or the best this processor supports), and
// skips the whole suite when the variable names one this processor cannot
// run, rather than let it fall back and pass for a variant it never ran.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "api/simd_setting.hpp"
#include "base/simd_variant.hpp"

namespace {

class SimdVariantReport : public ::testing::Environment {
public:
    void SetUp() override {
        const char* requested = std::getenv(smo::api::kSimdEnvironmentVariable);
        const smo::SimdChoice choice = smo::choose_simd_variant(requested);
        if (choice.unsupported || choice.unknown) {
            std::printf("[sweeps] %s=%s cannot run on this processor: suite skipped\n",
                        smo::api::kSimdEnvironmentVariable, requested);
            GTEST_SKIP();
        }
        std::printf("[sweeps] running the %s variant\n", smo::simd_variant_name(choice.variant));
    }
};

::testing::Environment* const kReport = ::testing::AddGlobalTestEnvironment(new SimdVariantReport);

}  // namespace
