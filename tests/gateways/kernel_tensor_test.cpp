// The builder kernel_tensor run through the substitute host: the tensor of a
// description has the core's bits, and every error, the failed allocations
// included, is raised with the block of base kernels already freed and no
// array left behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bit_equality.hpp"
#include "interrupt_checks.hpp"
#include "mex.h"
#include "points/point_kernel_tensor.hpp"
#include "substitute_host.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

namespace host = substitute_host;

constexpr std::size_t kS = 4;
const std::vector<double> kPoints = {0.5, -1.0, 2.0, 0.25, 1.0, 3.0, -0.5, 1.5};  // 4 x 2

// struct('points', X, 'kernels', {{'rbf', 0.5; 'poly', [0.5, 1, 3]; 'linear', []}}),
// with the rbf's parameter `gamma`.
mxArray* description(double gamma) {
    mxArray* kernels =
        host::make_cell(3, 2,
                        {host::make_text("rbf"), host::make_text("poly"), host::make_text("linear"),
                         host::make_scalar(gamma), host::make_array(1, 3, {0.5, 1.0, 3.0}),
                         host::make_array(0, 0, {})});
    return host::make_struct({{"points", host::make_array(kS, 2, kPoints)}, {"kernels", kernels}});
}

// The call's error, or "" when it raised none; out takes output 0.
std::string raised(host::ArrayPool& pool, const std::vector<mxArray*>& inputs,
                   mxArray** out = nullptr) {
    try {
        mxArray* made = host::call(mexFunction, pool, inputs);
        if (out != nullptr) *out = made;
    } catch (const host::HostError& error) {
        return error.identifier;
    }
    return "";
}

TEST(KernelTensorGateway, TheTensorHasTheCoresBits) {
    host::ArrayPool pool;
    mxArray* tensor = nullptr;
    ASSERT_EQ(raised(pool, {pool.keep(description(0.5))}, &tensor), "");
    ASSERT_EQ(mxGetNumberOfDimensions(tensor), 3U);
    EXPECT_EQ(std::vector<mwSize>(mxGetDimensions(tensor), mxGetDimensions(tensor) + 3),
              (std::vector<mwSize>{kS, 3, kS}));
    const smo::BaseKernel kernels[] = {smo::rbf_kernel(0.5), smo::poly_kernel(0.5, 1.0, 3),
                                       smo::linear_kernel()};
    std::vector<double> expected(kS * 3 * kS);
    smo::build_point_kernel_tensor(smo::PointMatrix{kPoints.data(), kS, 2}, kernels, 3,
                                   expected.data());
    EXPECT_TRUE(bit_equality::same_bits(host::values_of(tensor), expected));
    EXPECT_EQ(host::blocks_left_by_last_call(), 0U);
}

TEST(KernelTensorGateway, ErrorsLeaveNothingBehind) {
    host::ArrayPool pool;
    mxArray* good = pool.keep(description(0.5));
    struct Case {
        std::vector<mxArray*> inputs;
        std::size_t allocations;  // the plug-in's allocations that succeed
        const char* identifier;
    };
    const Case cases[] = {
        // Read after the block of base kernels was taken.
        {{pool.keep(description(-1.0))}, 10, "kernel_tensor:badKernelParameters"},
        {{good, good}, 10, "kernel_tensor:tooManyInputs"},
        // The block, then the tensor, cannot be allocated.
        {{good}, 0, "kernel_tensor:outOfMemory"},
        {{good}, 1, "kernel_tensor:outOfMemory"},
    };
    for (const Case& c : cases) {
        const std::size_t before = host::live_arrays();
        host::fail_allocations_after(c.allocations);
        EXPECT_EQ(raised(pool, c.inputs), c.identifier) << c.allocations;
        host::allocations_succeed();
        EXPECT_EQ(host::blocks_left_by_last_call(), 0U) << c.identifier;
        EXPECT_EQ(host::live_arrays(), before) << c.identifier;
    }
}

// Ctrl-C between two columns: kernel_tensor:interrupted, the tensor
// destroyed, the block of base kernels freed, the host's flag cleared; a call
// polls once per column of the tensor.
TEST(KernelTensorGateway, CtrlCStopsTheBuildBetweenColumns) {
    host::ArrayPool pool;
    const std::vector<mxArray*> inputs = {pool.keep(description(0.5))};
    EXPECT_EQ(interrupt_checks::polls_of_a_whole_call(mexFunction, inputs), kS);
    for (const std::size_t polls : {std::size_t{0}, std::size_t{2}, kS - 1}) {
        interrupt_checks::expect_interrupted_after(mexFunction, inputs, "kernel_tensor", polls);
        EXPECT_EQ(host::blocks_left_by_last_call(), 0U) << polls;
    }
}

}  // namespace
