// What both optimizer plug-ins do once their inputs are read: run the engine
// on a fresh copy of the caller's alpha, with a working copy of the caller's
// gradient, and hand the copy back, with a struct that says how the run went
// when the caller asks for a second output. No caller array is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grouped_smo.hpp"
#include "host_interface.hpp"
#include "host_interrupt.hpp"
#include "kernel_cache.hpp"
#include "mex.h"
#include "run_outcome.hpp"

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

struct OptimizerOutputs {
    mxArray* alpha;
    mxArray* info;  // null unless asked for
};

[[noreturn]] inline void raise_out_of_memory(const char* plugin, const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "could not allocate %s", what);
    raise_error(plugin, "outOfMemory", text);
}

// The stop reasons a caller can see in info.stop.
inline const char* stop_name(StopReason stop) {
    switch (stop) {
        case StopReason::tolerance: return "tolerance";
        case StopReason::no_pair: return "no_pair";
        case StopReason::stalled: return "stalled";
        default: return "max_iterations";
    }
}

// info: iterations, stop, max_top and the gradient at the returned alpha.
inline mxArray* make_info(const RunOutcome& outcome, const double* gradient, std::int32_t n_vars) {
    const char* names[] = {"iterations", "stop", "max_top", "gradient"};
    mxArray* info = mxCreateStructMatrix(1, 1, 4, names);
    mxSetField(info, 0, "iterations", mxCreateDoubleScalar(outcome.iterations));
    mxSetField(info, 0, "stop", mxCreateString(stop_name(outcome.stop)));
    mxSetField(info, 0, "max_top", mxCreateDoubleScalar(outcome.max_top));
    mxArray* final_gradient = mxCreateDoubleMatrix(n_vars, 1, mxREAL);
    if (n_vars > 0) {
        std::memcpy(mxGetPr(final_gradient), gradient,
                    static_cast<std::size_t>(n_vars) * sizeof(double));
    }
    mxSetField(info, 0, "gradient", final_gradient);
    return info;
}

// Runs the engine; with want_info, also builds info. interrupt_pending() is
// asked before every iteration; an interrupted run and a failed allocation
// free everything first and then raise "<plugin>:interrupted" or
// "<plugin>:outOfMemory".
template <class Kernel, class Interrupt>
OptimizerOutputs optimize_copy_of_alpha(const char* plugin, const OptimizerInputs& in,
                                        const Kernel& Q, bool want_info,
                                        Interrupt&& interrupt_pending) {
    mxArray* result = mxDuplicateArray(in.alpha);

    const std::size_t count = in.n_vars > 0 ? static_cast<std::size_t>(in.n_vars) : 1;
    double* working_gradient = static_cast<double*>(std::malloc(count * sizeof(double)));
    if (working_gradient == nullptr) {
        mxDestroyArray(result);
        raise_out_of_memory(plugin, "the working gradient");
    }
    if (in.n_vars > 0) {
        std::memcpy(working_gradient, in.gradient,
                    static_cast<std::size_t>(in.n_vars) * sizeof(double));
    }

    // The kernel cache, when asked for, lives inside this call and is freed
    // before anything is raised.
    const RunOutcome outcome = run_with_kernel_cache(
        Q, in.n_vars, in.group_of, in.num_groups, in.cache_bytes, [&](const auto& kernel) {
            return run_grouped_smo(in.n_vars, mxGetPr(result), working_gradient, in.lower_bound,
                                   in.upper_bound, in.group_of, in.num_groups, kernel,
                                   in.max_iterations, in.tolerance, in.quiet, HostConsole{},
                                   interrupt_pending);
        });
    if (outcome.stop == StopReason::out_of_memory || outcome.stop == StopReason::interrupted) {
        std::free(working_gradient);
        mxDestroyArray(result);
        if (outcome.stop == StopReason::interrupted) {
            raise_interrupted(plugin);
        }
        raise_out_of_memory(plugin, "the per-group scratch");
    }

    mxArray* info = nullptr;
    if (want_info) {
        // A tolerance stop leaves the last step's gradient update undone; info
        // carries the gradient at the returned alpha, so it is done here, as
        // the engine would have done it.
        if (outcome.stop == StopReason::tolerance) {
            update_gradient(Q, in.n_vars, outcome.last_i, outcome.last_j, outcome.last_d,
                            working_gradient);
        }
        info = make_info(outcome, working_gradient, in.n_vars);
    }
    std::free(working_gradient);
    return {result, info};
}

}  // namespace smo::host
