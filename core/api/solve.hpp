// The entry points, one per plug-in, for a call that has passed check_call:
// they bind the checked arrays to the plug-in's kernel and run it. A host
// gives two callbacks, nothing else: the progress sink (progress_lines.hpp)
// and the interrupt check, a bool() that answers true once the user has asked
// to stop. Everything the layer allocates is freed before it returns.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "checked_call.hpp"
#include "diagnostic.hpp"
#include "evaluate_gradient.hpp"
#include "grouped_smo.hpp"
#include "kernel_accessors.hpp"
#include "kernel_cache.hpp"
#include "plugin_inputs.hpp"
#include "progress_lines.hpp"
#include "run_outcome.hpp"

namespace smo::api {

enum class Status { ok, interrupted, out_of_memory };

struct SolveResult {
    Status status = Status::ok;
    // interrupted or outOfMemory, with its message, unless the status is ok.
    Diagnostic failure;
    // How the run went (optimizers only).
    RunOutcome outcome;
};

inline CoupledKernel coupled_kernel(const CheckedCall& call) {
    return CoupledKernel{
        call[Role::primary_tensor],
        call[Role::secondary_tensor],
        {call[Role::sample_index], call[Role::block_label], call[Role::component_index]},
        call[Role::base_weights],
        call.layout,
        call.n_vars,
        call.gamma};
}

inline SingleKernel single_kernel(const CheckedCall& call) {
    return SingleKernel{
        call[Role::tensor],
        {call[Role::sample_index], call[Role::block_label], call[Role::component_index]},
        call[Role::base_weights],
        call.layout};
}

namespace detail {

inline SolveResult interrupted() {
    SolveResult result;
    result.status = Status::interrupted;
    result.failure = make_diagnostic("interrupted", 0, "interrupted by the user (Ctrl-C)");
    return result;
}

inline SolveResult out_of_memory(const char* what) {
    SolveResult result;
    result.status = Status::out_of_memory;
    result.failure = make_diagnostic("outOfMemory", 0, "could not allocate %s", what);
    return result;
}

// The optimizers: the engine on alpha, the host's copy of the caller's alpha
// (n_vars doubles or more), which it changes in place, and a working copy of
// the caller's gradient. With `gradient` (n_vars doubles) the working copy is
// that array, and it ends at the gradient of the returned alpha; without, the
// copy comes from the C allocator and is freed.
template <class Kernel, class Sink, class Interrupt>
SolveResult optimize(const CheckedCall& call, const Kernel& Q, double* alpha, double* gradient,
                     Sink&& progress, Interrupt&& interrupt_pending) {
    const std::int32_t n_vars = call.n_vars;
    const Settings& settings = call.settings;
    double* working = gradient;
    if (working == nullptr) {
        const std::size_t count = n_vars > 0 ? static_cast<std::size_t>(n_vars) : 1;
        working = static_cast<double*>(std::malloc(count * sizeof(double)));
        if (working == nullptr) {
            return out_of_memory("the working gradient");
        }
    }
    if (n_vars > 0) {
        std::memcpy(working, call[Role::gradient],
                    static_cast<std::size_t>(n_vars) * sizeof(double));
    }

    const double* const group_of = call[Role::group_index];
    ProgressLines<std::remove_reference_t<Sink>> console(progress, settings.print_every);
    // The kernel cache, when asked for, lives inside this call.
    const RunOutcome outcome = run_with_kernel_cache(
        Q, n_vars, group_of, call.num_groups, settings.cache_bytes(), [&](const auto& kernel) {
            return run_grouped_smo(n_vars, alpha, working, call[Role::lower_bound],
                                   call[Role::upper_bound], group_of, call.num_groups, kernel,
                                   settings.max_iterations, settings.tolerance, settings.quiet,
                                   console, interrupt_pending);
        });
    if (outcome.stop != StopReason::interrupted) {
        console.finish();
    }
    // A tolerance stop leaves the last step's gradient update undone; the
    // gradient handed back is at the returned alpha, so it is done here, as
    // the engine would have done it.
    if (gradient != nullptr && outcome.stop == StopReason::tolerance) {
        update_gradient(Q, n_vars, outcome.last_i, outcome.last_j, outcome.last_d, working);
    }
    if (working != gradient) {
        std::free(working);
    }

    if (outcome.stop == StopReason::interrupted) {
        return interrupted();
    }
    if (outcome.stop == StopReason::out_of_memory) {
        return out_of_memory("the per-group scratch");
    }
    SolveResult result;
    result.outcome = outcome;
    return result;
}

// The gradients: destination (n_vars doubles) = linear_term - Q*alpha.
template <class Kernel, class Interrupt>
SolveResult gradient(const CheckedCall& call, const Kernel& Q, double* destination,
                     Interrupt&& interrupt_pending) {
    if (!evaluate_gradient(Q, call.n_vars, call[Role::alpha], call[Role::linear_term], destination,
                           interrupt_pending)) {
        return interrupted();
    }
    return {};
}

}  // namespace detail

template <class Sink, class Interrupt>
SolveResult coupled_optimizer(const CheckedCall& call, double* alpha, double* gradient,
                              Sink&& progress, Interrupt&& interrupt_pending) {
    return detail::optimize(call, coupled_kernel(call), alpha, gradient, progress,
                            interrupt_pending);
}

template <class Sink, class Interrupt>
SolveResult grouped_optimizer(const CheckedCall& call, double* alpha, double* gradient,
                              Sink&& progress, Interrupt&& interrupt_pending) {
    return detail::optimize(call, single_kernel(call), alpha, gradient, progress,
                            interrupt_pending);
}

template <class Interrupt>
SolveResult coupled_gradient(const CheckedCall& call, double* destination,
                             Interrupt&& interrupt_pending) {
    return detail::gradient(call, coupled_kernel(call), destination, interrupt_pending);
}

template <class Interrupt>
SolveResult grouped_gradient(const CheckedCall& call, double* destination,
                             Interrupt&& interrupt_pending) {
    return detail::gradient(call, single_kernel(call), destination, interrupt_pending);
}

}  // namespace smo::api
