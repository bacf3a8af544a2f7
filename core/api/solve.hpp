// The entry points, one per plug-in, for a call that has passed check_call:
// they bind the checked arrays to the plug-in's kernel and run it. A host
// gives two callbacks, nothing else: the progress sink (progress_lines.hpp)
// and the interrupt check, a bool() that answers true once the user has asked
// to stop. Everything the layer allocates is freed before it returns.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "api/cache_rule.hpp"
#include "api/checked_call.hpp"
#include "api/diagnostic.hpp"
#include "api/group_multipliers.hpp"
#include "api/info_fields.hpp"
#include "api/plugin_inputs.hpp"
#include "api/progress_lines.hpp"
#include "api/thread_rule.hpp"
#include "base/grouping.hpp"
#include "base/run_outcome.hpp"
#include "cache/cached_kernel.hpp"
#include "engine/grouped_smo.hpp"
#include "engine/max_top_at.hpp"
#include "engine/no_pair_check.hpp"
#include "kernel/evaluate_gradient.hpp"
#include "kernel/kernel_accessors.hpp"
#include "kernel/source_kernel.hpp"
#include "points/point_elements.hpp"

namespace smo::api {

enum class Status { ok, interrupted, out_of_memory };

struct SolveResult {
    Status status = Status::ok;
    // interrupted or outOfMemory, with its message, unless the status is ok.
    Diagnostic failure;
    // How the run went (optimizers only).
    RunReport report;
    // A warning about the run for the host to show once the results are
    // made (nonFinitePair), or empty.
    Diagnostic warning;
};

// The kernels of a checked call, over tensors in memory order Order, which
// must be the call's tensor_order.
template <TensorOrder Order = TensorOrder::column_major>
CoupledKernelIn<Order> coupled_kernel(const CheckedCall& call) {
    return CoupledKernelIn<Order>{
        call[Role::primary_tensor],
        call[Role::secondary_tensor],
        {call[Role::sample_index], call[Role::block_label], call[Role::component_index]},
        call[Role::base_weights],
        call.layout,
        call.n_vars,
        call.gamma};
}

template <TensorOrder Order = TensorOrder::column_major>
SingleKernelIn<Order> single_kernel(const CheckedCall& call) {
    return SingleKernelIn<Order>{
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
    result.failure = api::out_of_memory(what);
    return result;
}

// body(elements) with the element source of a tensor role: the tensor in
// memory, or the description's points, copied row by row for the call.
template <TensorOrder Order, class Body>
SolveResult with_elements(const CheckedCall& call, Role role, Body&& body) {
    const KernelDescription& description = call.description(role);
    if (!description.given()) {
        return body(TensorElements<Order>(call[role], call.layout));
    }
    const PointRowsCopy rows(description.points);
    if (!rows.ok()) {
        return out_of_memory("the points of a kernel description");
    }
    return body(PointElements(rows.rows(), description.kernels, description.num_kernels,
                              call.settings.simd));
}

inline VariableTags tags_of(const CheckedCall& call) {
    return {call[Role::sample_index], call[Role::block_label], call[Role::component_index]};
}

// body(Q) with the call's single kernel: over its tensor, or computed from
// its description.
template <TensorOrder Order, class Body>
SolveResult with_single_kernel(const CheckedCall& call, Body&& body) {
    if (!call.description(Role::tensor).given()) {
        return body(single_kernel<Order>(call));
    }
    return with_elements<Order>(call, Role::tensor, [&](const auto& elements) {
        using Rule = SingleSourceRule<std::decay_t<decltype(elements)>>;
        return body(SourceKernel<Rule>(Rule(elements), tags_of(call), call[Role::base_weights],
                                       call.layout));
    });
}

// body(Q) with the call's coupled kernel: over its two tensors, or with
// either or both computed from their descriptions.
template <TensorOrder Order, class Body>
SolveResult with_coupled_kernel(const CheckedCall& call, Body&& body) {
    if (!call.description(Role::primary_tensor).given() &&
        !call.description(Role::secondary_tensor).given()) {
        return body(coupled_kernel<Order>(call));
    }
    return with_elements<Order>(call, Role::primary_tensor, [&](const auto& primary) {
        return with_elements<Order>(call, Role::secondary_tensor, [&](const auto& secondary) {
            using Primary = std::decay_t<decltype(primary)>;
            using Secondary = std::decay_t<decltype(secondary)>;
            if constexpr (std::is_same_v<Primary, TensorElements<Order>> &&
                          std::is_same_v<Secondary, TensorElements<Order>>) {
                return body(coupled_kernel<Order>(call));  // not reached: one is described
            } else {
                using Rule = CoupledSourceRule<Secondary, Primary>;
                return body(SourceKernel<Rule>(Rule(primary, secondary, call.n_vars, call.gamma),
                                               tags_of(call), call[Role::base_weights],
                                               call.layout));
            }
        });
    });
}

// The interrupt check of a run with a time limit: the host's check, and the
// clock once the limit is finite. A run stopped by the clock stops where an
// interrupt would, before an iteration, with every step before it complete.
template <class Interrupt>
class TimedInterrupt {
public:
    TimedInterrupt(Interrupt& interrupt_pending, double seconds)
        : interrupt_pending_(interrupt_pending), limited_(!(seconds >= kNoLimit)) {
        if (limited_) {
            const auto limit = std::chrono::duration<double>(seconds);
            deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
        }
    }

    bool operator()() {
        if (interrupt_pending_()) {
            return true;
        }
        timed_out_ = limited_ && !(Clock::now() < deadline_);
        return timed_out_;
    }
    bool timed_out() const { return timed_out_; }

private:
    using Clock = std::chrono::steady_clock;
    // Beyond about 292 years the deadline would not fit the clock.
    static constexpr double kNoLimit = 9e9;

    Interrupt& interrupt_pending_;
    bool limited_;
    bool timed_out_ = false;
    Clock::time_point deadline_{};
};

inline const char* non_finite_name(double value, bool python) {
    if (std::isnan(value)) {
        return python ? "nan" : "NaN";
    }
    return value > 0.0 ? (python ? "inf" : "Inf") : (python ? "-inf" : "-Inf");
}

// The warning of a no_pair stop at which a value that is not finite stood in
// the way (no_pair_check.hpp), naming it; empty when none did. Variables
// count from 1 as Octave counts them, from 0 in the Python dialect.
inline Diagnostic non_finite_pair(const CheckedCall& call, const NoPairFinding& finding) {
    const bool python = call.dialect == Dialect::python;
    const std::int32_t base = python ? 0 : 1;
    const char* const value = non_finite_name(finding.value, python);
    switch (finding.kind) {
        case NoPairFinding::Kind::gradient:
            if (python) {
                return make_warning("nonFinitePair", 0,
                                    "the run ended with no pair that could move ('no_pair'): "
                                    "variable %d has the gradient %s, and a pair with a gradient "
                                    "that is not finite cannot be weighed",
                                    finding.row + base, value);
            }
            return make_warning(
                "nonFinitePair", 0,
                "the run ended with no pair that could move ('no_pair'): variable %d has the "
                "gradient %s, and a pair with a gradient that is not finite cannot be weighed "
                "(argument %d is the starting gradient)",
                finding.row + base, value, call.plugin->position_of(Role::gradient) + 1);
        case NoPairFinding::Kind::kernel_entry: {
            // A kernel given by points can overflow too (a poly or linear
            // base kernel of large points).
            bool described = false;
            for (const Role role : {Role::tensor, Role::primary_tensor, Role::secondary_tensor}) {
                described = described || call.description(role).given();
            }
            const char* const source = described
                                           ? "the kernels' points and base kernels and base_weights"
                                           : "the tensors and base_weights";
            return make_warning(
                "nonFinitePair", 0,
                python ? "the run ended with no pair that could move ('no_pair'): the kernel entry "
                         "Q[%d, %d] is %s, so the pair of variable %d (to increase) and variable "
                         "%d (to decrease) cannot be weighed (the entry comes from %s)"
                       : "the run ended with no pair that could move ('no_pair'): the kernel entry "
                         "Q(%d,%d) is %s, so the pair of variable %d (to increase) and variable "
                         "%d (to decrease) cannot be weighed (the entry comes from %s)",
                finding.row + base, finding.column + base, value, finding.up + base,
                finding.down + base, source);
        }
        default: return {};
    }
}

// What the caller asked for besides alpha: the gradient at the returned
// alpha (a tolerance stop leaves the last step's update undone, so it is done
// here, as the engine would have done it), the point's own max_top, the
// group multipliers and the objective's change over the call. False when the
// scratch for them cannot be allocated.
template <class Kernel>
bool finish_info(const CheckedCall& call, const Grouping& grouping, const Kernel& Q,
                 double* gradient, const OptimizerOutputs& outputs, RunReport& report) {
    const std::int32_t n_vars = call.n_vars;
    const RunOutcome& outcome = report.outcome;
    if (outcome.stop == StopReason::tolerance) {
        update_gradient(Q, n_vars, outcome.last_i, outcome.last_j, outcome.last_d, gradient);
    }
    if (!max_top_at(n_vars, outputs.alpha, gradient, call[Role::lower_bound],
                    call[Role::upper_bound], grouping, Q, report.violation)) {
        return false;
    }
    const std::int32_t groups = call.groups_in_use;
    const std::size_t count = groups > 0 ? 3 * static_cast<std::size_t>(groups) : 1;
    double* const scratch = static_cast<double*>(std::malloc(count * sizeof(double)));
    if (scratch == nullptr) {
        return false;
    }
    group_multipliers(n_vars, outputs.alpha, gradient, call[Role::lower_bound],
                      call[Role::upper_bound], grouping.tags(), groups,
                      outputs[InfoArray::group_multiplier], scratch);
    std::free(scratch);
    report.objective_change =
        objective_change(n_vars, call[Role::alpha], call[Role::gradient], outputs.alpha, gradient);
    return true;
}

// The optimizers: the engine on outputs.alpha with a working copy of the
// caller's gradient. With info the working copy is the gradient array of
// outputs, and it ends at the gradient of the returned alpha; without, the
// copy comes from the C allocator and is freed.
template <class Kernel, class Sink, class Interrupt>
SolveResult optimize(const CheckedCall& call, const Kernel& Q, const OptimizerOutputs& outputs,
                     Sink&& progress, Interrupt&& interrupt_pending) {
    const std::int32_t n_vars = call.n_vars;
    const Settings& settings = call.settings;
    double* const alpha = outputs.alpha;
    double* working = outputs.info ? outputs[InfoArray::gradient] : nullptr;
    const bool owned = working == nullptr;
    if (owned) {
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

    // The grouping of the variables, worked out once for the whole call: the
    // engine, its lanes, the kernel cache and the checks of the returned
    // point share it.
    const Grouping grouping(n_vars, call[Role::group_index], call.num_groups);
    ProgressLines<std::remove_reference_t<Sink>> console(progress, settings.print_every);
    TimedInterrupt<std::remove_reference_t<Interrupt>> interrupt(interrupt_pending,
                                                                 settings.time_limit);
    const SmoProblem problem{
        n_vars, alpha, working, call[Role::lower_bound], call[Role::upper_bound], grouping};
    const RunLimits limits{settings.max_iterations, settings.tolerance, settings.quiet};
    // The team of threads and the kernel cache, when asked for, live inside
    // this call. A team that cannot be had leaves the run on this thread.
    const CachePlan cache = cache_plan_for_call(call, Q, grouping);
    const std::int32_t members = threads_for_call(settings.threads, n_vars, cache.bytes > 0.0);
    std::unique_ptr<ThreadTeam> team;
    if (members > 1) {
        try {
            team = std::make_unique<ThreadTeam>(members);
        } catch (...) {
            team.reset();
        }
    }
    RunReport report;
    report.outcome = run_with_kernel_cache(
        Q, grouping, cache.bytes, settings.simd, cache.admission, [&](const auto& kernel) {
            return run_grouped_smo(problem, limits, kernel, console, interrupt, settings.simd,
                                   team.get());
        });
    RunOutcome& outcome = report.outcome;
    if (outcome.stop == StopReason::interrupted && interrupt.timed_out()) {
        outcome.stop = StopReason::time_limit;
    }
    bool complete = true;
    if (outcome.stop != StopReason::interrupted && outcome.stop != StopReason::out_of_memory) {
        console.finish();
        // At a no_pair stop nothing moved after the last selection: its point
        // is the one returned, with the working gradient as it is.
        if (outcome.stop == StopReason::no_pair) {
            complete = no_pair_check(n_vars, alpha, working, call[Role::lower_bound],
                                     call[Role::upper_bound], grouping, Q, report.no_pair);
        }
        complete =
            complete && (!outputs.info || finish_info(call, grouping, Q, working, outputs, report));
    }
    if (owned) {
        std::free(working);
    }

    if (outcome.stop == StopReason::interrupted) {
        return interrupted();
    }
    if (outcome.stop == StopReason::out_of_memory || !complete) {
        return out_of_memory("the per-group scratch");
    }
    SolveResult result;
    result.report = report;
    result.warning = non_finite_pair(call, report.no_pair);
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

// Each entry point is compiled for one memory order of the tensors, the
// column-major order of the MEX hosts unless the host asks for another; it
// must be the call's tensor_order (a host that passes row-major tensors picks
// by it).
template <TensorOrder Order = TensorOrder::column_major, class Sink, class Interrupt>
SolveResult coupled_optimizer(const CheckedCall& call, const OptimizerOutputs& outputs,
                              Sink&& progress, Interrupt&& interrupt_pending) {
    return detail::with_coupled_kernel<Order>(call, [&](const auto& Q) {
        return detail::optimize(call, Q, outputs, progress, interrupt_pending);
    });
}

template <TensorOrder Order = TensorOrder::column_major, class Sink, class Interrupt>
SolveResult grouped_optimizer(const CheckedCall& call, const OptimizerOutputs& outputs,
                              Sink&& progress, Interrupt&& interrupt_pending) {
    return detail::with_single_kernel<Order>(call, [&](const auto& Q) {
        return detail::optimize(call, Q, outputs, progress, interrupt_pending);
    });
}

template <TensorOrder Order = TensorOrder::column_major, class Interrupt>
SolveResult coupled_gradient(const CheckedCall& call, double* destination,
                             Interrupt&& interrupt_pending) {
    return detail::with_coupled_kernel<Order>(call, [&](const auto& Q) {
        return detail::gradient(call, Q, destination, interrupt_pending);
    });
}

template <TensorOrder Order = TensorOrder::column_major, class Interrupt>
SolveResult grouped_gradient(const CheckedCall& call, double* destination,
                             Interrupt&& interrupt_pending) {
    return detail::with_single_kernel<Order>(call, [&](const auto& Q) {
        return detail::gradient(call, Q, destination, interrupt_pending);
    });
}

}  // namespace smo::api
