// One call of the builder kernel_tensor(K): the S x N x S tensor of a kernel
// description, built by the core (points/point_kernel_tensor.hpp) into a new
// host array. As in plugin_call.hpp, every error is raised from the
// outermost frame with nothing alive that has a destructor, and the block of
// base kernels, from mxMalloc, is freed before it. Ctrl-C stops the build
// between two columns of the tensor, which is destroyed.
#pragma once

#include <cstdint>

#include "api/description_checks.hpp"
#include "host_interface.hpp"
#include "host_interrupt.hpp"
#include "mex.h"
#include "plugin_call.hpp"
#include "points/point_kernel_tensor.hpp"

namespace smo::host {

namespace detail {

// The builder's checked call, and the block of base kernels it read.
struct CheckedBuild {
    api::TensorBuild build;
    BaseKernel* kernels = nullptr;
};

inline CheckedBuild check_builder(int nlhs, int nrhs, const mxArray* const prhs[]) {
    CheckedBuild checked;
    const bool described = host_allocated([&] {
        ViewStorage storage;
        const api::ArrayView view = nrhs > 0 ? view_of(prhs[0], storage) : api::ArrayView{};
        const std::uint64_t count = nrhs > 0 ? api::kernel_slots_of(view) : 0;
        api::KernelSlots slots;
        if (count > 0) {
            checked.kernels = static_cast<BaseKernel*>(
                mxMalloc(static_cast<std::size_t>(count) * sizeof(BaseKernel)));
            if (checked.kernels != nullptr) {
                slots = api::KernelSlots{checked.kernels, count, 0};
            }
        }
        const api::DescriptionChecks checks(&view, api::kernel_tensor_inputs);
        checked.build = checks.builder(nrhs, nlhs, slots);
    });
    if (!described) {
        checked.build = api::TensorBuild{};
        checked.build.error = api::make_diagnostic(
            "outOfMemory", 0, "could not allocate the descriptions of the inputs");
    }
    return checked;
}

}  // namespace detail

inline void call_kernel_tensor(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* const name = api::kKernelTensorName;
    const detail::CheckedBuild checked = detail::check_builder(nlhs, nrhs, prhs);
    const api::TensorBuild& build = checked.build;
    if (build.error) {
        detail::free_kernels(checked.kernels);
        raise_error(name, build.error);
    }
    const mwSize dimensions[3] = {static_cast<mwSize>(build.dimensions[0]),
                                  static_cast<mwSize>(build.dimensions[1]),
                                  static_cast<mwSize>(build.dimensions[2])};
    mxArray* tensor = detail::host_made(
        [&] { return mxCreateNumericArray(3, dimensions, mxDOUBLE_CLASS, mxREAL); });
    if (tensor == nullptr) {
        detail::free_kernels(checked.kernels);
        const api::ArrayView none;
        raise_error(
            name,
            api::DescriptionChecks(&none, api::kernel_tensor_inputs).tensor_out_of_memory(build));
    }
    const bool built =
        build.dimensions[0] == 0 || build.dimensions[1] == 0 ||
        build_point_kernel_tensor(build.description.points, build.description.kernels,
                                  build.description.num_kernels, mxGetPr(tensor), HostInterrupt{});
    detail::free_kernels(checked.kernels);
    if (!built) {
        mxDestroyArray(tensor);
        raise_interrupted(
            name, api::make_diagnostic("interrupted", 0, "interrupted by the user (Ctrl-C)"));
    }
    plhs[0] = tensor;
}

}  // namespace smo::host
