// What both optimizer plug-ins do once their inputs are read: run the engine
// on a fresh copy of the caller's alpha, with a working copy of the caller's
// gradient, and hand the copy back. No caller array is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grouped_smo.hpp"
#include "host_interface.hpp"
#include "kernel_cache.hpp"
#include "mex.h"

namespace smo::host {

// Everything the engine needs besides the kernel, already read from the inputs.
struct OptimizerInputs {
    const mxArray* alpha;  // duplicated; the copy is the result
    const double* gradient;
    const double* lower_bound;
    const double* upper_bound;
    const double* group_of;
    std::int32_t n_vars;
    std::int32_t num_groups;
    std::int32_t max_iterations;
    double tolerance;
    std::int32_t quiet;
    double cache_bytes;  // the 'CacheMB' option in bytes; 0 runs uncached
};

[[noreturn]] inline void raise_out_of_memory(const char* plugin, const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "could not allocate %s", what);
    raise_error(plugin, "outOfMemory", text);
}

template <class Kernel>
mxArray* optimize_copy_of_alpha(const char* plugin, const OptimizerInputs& in, const Kernel& Q) {
    mxArray* result = mxDuplicateArray(in.alpha);

    const std::size_t count = in.n_vars > 0 ? static_cast<std::size_t>(in.n_vars) : 1;
    double* working_gradient = static_cast<double*>(std::malloc(count * sizeof(double)));
    if (working_gradient == nullptr) {
        raise_out_of_memory(plugin, "the working gradient");  // the host reclaims result
    }
    if (in.n_vars > 0) {
        std::memcpy(working_gradient, in.gradient, static_cast<std::size_t>(in.n_vars) * sizeof(double));
    }

    // The kernel cache, when asked for, lives inside this call and is freed
    // before anything is raised.
    const bool ran = run_with_kernel_cache(
        Q, in.n_vars, in.group_of, in.num_groups, in.cache_bytes, [&](const auto& kernel) {
            return run_grouped_smo(in.n_vars, mxGetPr(result), working_gradient, in.lower_bound,
                                   in.upper_bound, in.group_of, in.num_groups, kernel,
                                   in.max_iterations, in.tolerance, in.quiet, HostConsole{});
        });
    std::free(working_gradient);
    if (!ran) {
        raise_out_of_memory(plugin, "the per-group scratch");
    }
    return result;
}

}  // namespace smo::host
