// Sequential minimal optimisation over selection groups, with a kernel that is
// only known entry by entry. The run reads as its steps: select the pair
// (select_pair: the plain, batched or vectorised passes), take the step
// (take_step: clip and move), update the gradient and decide the stop
// (after_step: tolerance, fixed point, cycle; the caps in the loop).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/grouping.hpp"
#include "base/never_interrupted.hpp"
#include "base/run_outcome.hpp"
#include "base/simd_variant.hpp"
#include "base/thread_team.hpp"
#include "engine/cycle_watch.hpp"
#include "engine/group_scratch.hpp"
#include "engine/selection_passes.hpp"
#include "engine/shared_update.hpp"
#include "engine/vector_selection.hpp"
#include "kernel/accessor_protocol.hpp"

namespace smo {

// The progress line, printed once per iteration that takes a step.
inline constexpr const char* kProgressLineFormat =
    "smo_iter %d: %d %d delta_obj %.20f max_top %f\n";

// What a run improves: alpha and the gradient, in place, within the bounds,
// over the variables of grouping (whose tags give each variable's group).
struct SmoProblem {
    std::int32_t n_vars;
    double* alpha;
    double* gradient;
    const double* lower_bound;
    const double* upper_bound;
    const Grouping& grouping;
};

// When a run stops, and whether it prints.
struct RunLimits {
    std::int32_t max_iterations;
    double tolerance;
    std::int32_t quiet;  // non-zero: no progress lines
};

namespace detail {

// A copy of the gradient, taken only before an update that may change
// nothing (a step that left alpha[i] and alpha[j] as they were), so that the
// run can tell a fixed point. Allocated the first time it is needed; if that
// fails the run simply goes on without the check.
class GradientSnapshot {
public:
    explicit GradientSnapshot(std::int32_t n_vars)
        : bytes_(n_vars > 0 ? static_cast<std::size_t>(n_vars) * sizeof(double) : 0) {}
    ~GradientSnapshot() { std::free(copy_); }
    GradientSnapshot(const GradientSnapshot&) = delete;
    GradientSnapshot& operator=(const GradientSnapshot&) = delete;

    bool take(const double* gradient) {
        if (copy_ == nullptr && bytes_ > 0) {
            copy_ = static_cast<double*>(std::malloc(bytes_));
        }
        if (copy_ != nullptr) {
            std::memcpy(copy_, gradient, bytes_);
        }
        return copy_ != nullptr || bytes_ == 0;
    }
    bool unchanged(const double* gradient) const {
        return bytes_ == 0 || std::memcmp(copy_, gradient, bytes_) == 0;
    }

private:
    std::size_t bytes_;
    double* copy_ = nullptr;
};

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline PassInputs pass_inputs(const SmoProblem& problem) {
    return {problem.n_vars,      problem.alpha,       problem.gradient,
            problem.lower_bound, problem.upper_bound, problem.grouping.tags()};
}

// What one run's selection keeps from iteration to iteration: the per-group
// scratch (one entry per group in use), the vectorised sweeps' lanes and the
// batched down pass's queue.
class PairSelection {
public:
    // vectorised: the variant of the sweeps, or the baseline for the passes
    // by runs or entry by entry. The lanes are laid out only once the
    // scratch is had.
    // With a team (null: none), the vectorised sweeps are shared among its
    // members when there is scratch for them.
    PairSelection(const SmoProblem& problem, SimdVariant vectorised, ThreadTeam* team)
        : scratch_(problem.grouping.groups_in_use()), vector_(vectorised) {
        if (scratch_.allocated()) {
            vector_.start(problem.grouping, problem.alpha, problem.lower_bound,
                          problem.upper_bound);
            if (team != nullptr && vector_.share_with(team->size())) {
                team_ = team;
            }
        }
    }

    bool allocated() const { return scratch_.allocated(); }

    // The iteration's pair and max_top at the current alpha and gradient.
    template <class Kernel>
    PairChoice select_pair(const SmoProblem& problem, const Kernel& Q) {
        const std::int32_t num_groups = problem.grouping.groups_in_use();
        if constexpr (has_batched_entries<Kernel>::value) {
            if (team_ != nullptr) {
                return vector_.select_shared(problem.grouping, problem.gradient, Q, scratch_,
                                             *team_);
            }
            if (vector_.active()) {
                return vector_.select(problem.grouping, problem.gradient, Q, scratch_);
            }
            scratch_.reset(num_groups);
            batched_selection(pass_inputs(problem), Q, scratch_, queue_);
        } else {
            scratch_.reset(num_groups);
            plain_selection(pass_inputs(problem), Q, scratch_);
        }
        return scratch_.choice(num_groups);
    }

    // After a step moved alpha[i] and alpha[j].
    void moved(const SmoProblem& problem, std::int32_t i, std::int32_t j) {
        if (vector_.active()) {
            vector_.moved(i, j, problem.alpha, problem.lower_bound, problem.upper_bound);
        }
    }

private:
    GroupScratch scratch_;
    VectorSelection vector_;
    CurvatureQueue queue_;
    ThreadTeam* team_ = nullptr;  // set only when the sweeps are shared
};

// A step taken: the pair, the move d, the halved curvature z and the
// gradient gap of the Newton step, alpha[i] and alpha[j] before the move,
// and the iteration's max_top.
struct Step {
    std::int32_t i;
    std::int32_t j;
    double d;
    double z;
    double gap;
    double alpha_i;
    double alpha_j;
    double max_top;
};

// The clipped Newton step of the chosen pair, applied: alpha[i] += d,
// alpha[j] -= d, d within the bounds of both.
template <class Kernel>
Step take_step(const SmoProblem& problem, const Kernel& Q, const PairChoice& choice) {
    const std::int32_t i = choice.i;
    const std::int32_t j = choice.j;
    double* const alpha = problem.alpha;
    const double* const lower_bound = problem.lower_bound;
    const double* const upper_bound = problem.upper_bound;

    const double l1 = lower_bound[i] - alpha[i];
    const double l2 = -(upper_bound[j] - alpha[j]);
    const double lo = l1 > l2 ? l1 : l2;
    const double h1 = upper_bound[i] - alpha[i];
    const double h2 = -(lower_bound[j] - alpha[j]);
    const double hi = h2 > h1 ? h1 : h2;

    const double q_jj = Q(j, j);
    const double q_ii = Q(i, i);
    const double q_ij = Q(i, j);
    const double z = ((q_jj + q_ii) - q_ij) * 0.5;
    const double gap = problem.gradient[j] - problem.gradient[i];
    double d = -(gap / (z * 2.0));
    if (!(hi > d)) {
        d = hi;
    }
    if (!(d > lo)) {
        d = lo;
    }

    const Step step{i, j, d, z, gap, alpha[i], alpha[j], choice.max_top};
    alpha[i] = step.alpha_i + d;
    alpha[j] = step.alpha_j - d;
    return step;
}

// The progress line of a step (unless quiet), and the step as the run's
// last.
template <class Console>
void report_step(const Step& step, std::int32_t iteration, std::int32_t quiet, Console& console,
                 RunOutcome& outcome) {
    if (quiet == 0) {
        const double delta_obj = ((step.d * step.d) * step.z) + (step.d * step.gap);
        console(kProgressLineFormat, iteration, step.i, step.j, delta_obj, step.max_top);
    }
    outcome.iterations = iteration + 1;
    outcome.max_top = step.max_top;
    outcome.last_i = step.i;
    outcome.last_j = step.j;
    outcome.last_d = step.d;
}

// The checks of a run's end after a step: the tolerance, before the
// gradient update, and the fixed point and the cycle, after it.
class StopChecks {
public:
    explicit StopChecks(std::int32_t n_vars) : snapshot_(n_vars), cycle_(n_vars) {}

    // Updates the gradient for the step of iteration `iteration`, unless the
    // run ends before that; true, with outcome.stop set, when it ends.
    template <class Kernel>
    bool after_step(const SmoProblem& problem, const RunLimits& limits, const Kernel& Q,
                    const Step& step, std::int32_t iteration, RunOutcome& outcome,
                    const SharedUpdate& shared) {
        if (iteration > 0 && limits.tolerance > step.max_top) {
            // This step stays applied; its gradient update is left undone.
            outcome.stop = StopReason::tolerance;
            return true;
        }
        double* const alpha = problem.alpha;
        double* const gradient = problem.gradient;
        // Only a step that left alpha[i] and alpha[j] as they were can leave
        // the whole state as it was; only then is the update checked.
        const bool alpha_stayed = iteration > 0 && same_bits(alpha[step.i], step.alpha_i) &&
                                  same_bits(alpha[step.j], step.alpha_j);
        const bool watched = alpha_stayed && snapshot_.take(gradient);
        shared.update_gradient(Q, problem.n_vars, step.i, step.j, step.d, gradient);
        if (watched && snapshot_.unchanged(gradient)) {
            outcome.stop = StopReason::stalled;
            return true;
        }
        if (cycle_.repeats(iteration, step.i, step.j, step.d, step.max_top, alpha, gradient)) {
            // The run to the cap ends in this state when the iterations
            // left are even, else in the one before it.
            if ((limits.max_iterations - outcome.iterations) % 2 != 0) {
                cycle_.restore_previous(alpha, gradient);
                outcome.max_top = cycle_.previous_max_top();
                outcome.last_i = cycle_.previous_i();
                outcome.last_j = cycle_.previous_j();
                outcome.last_d = cycle_.previous_d();
            }
            outcome.stop = StopReason::cycled;
            return true;
        }
        return false;
    }

private:
    GradientSnapshot snapshot_;
    CycleWatch cycle_;
};

}  // namespace detail

// Improves alpha in place for
//
//     maximise    p'*alpha - 1/2 * alpha'*Q*alpha
//     subject to  lower_bound[t] <= alpha[t] <= upper_bound[t]  for every t,
//                 sum of alpha over each group constant,
//
// where gradient = p - Q*alpha on entry and is kept current, Q(i, j) is the
// kernel accessor and the group of t is trunc(group_of[t] - 1.0) (the
// grouping's tags), which must lie in 0 .. num_groups-1.
//
// Each iteration: in every group, the variable that may increase with the
// largest gradient (up candidate i) is paired with the variable that may
// decrease with the smallest gain -v^2/eta, v = gradient[i] - gradient[t],
// eta = Q(t,t) + Q(i,i) - Q(i,t); the group with the smallest gain is moved by
// a clipped Newton step d (alpha[i] += d, alpha[j] -= d), one progress line is
// printed unless quiet is non-zero, the run stops when tolerance > max_top
// (never in iteration 0, leaving that step's gradient update undone), and the
// whole gradient is updated. The run also ends at max_iterations or when no
// group has a pair. Every comparison is strict and ties go to the lowest
// index; NaN follows IEEE comparisons. The engine asks Q afresh for every
// entry it uses, in a fixed order, and keeps none itself; an accessor may
// keep entries (cached_kernel.hpp), each with the bits of a fresh one.
//
// console(format, iteration, i, j, delta_obj, max_top) receives the progress
// line as a printf format and its arguments.
//
// The run also ends at a fixed point: after a step other than the first that
// changed no bit of alpha or of the gradient, every later iteration would
// repeat it exactly (alpha, the gradient and whether the iteration is the
// first are all the state an iteration reads), so the result is the one the
// run to max_iterations would give, without its repeated progress lines.
//
// interrupt_pending() is asked before every iteration; when it answers true
// the run stops there, leaving alpha and gradient as they are, and reports
// StopReason::interrupted.
//
// The per-group scratch covers the groups in use (grouping.hpp). When it
// cannot be allocated the run reports StopReason::out_of_memory, with alpha
// and gradient untouched.
//
// simd picks the sweeps' vector width (simd_variant.hpp); every variant gives
// the same bits. Only an accessor with batched evaluations has vectorised
// sweeps; the others run the plain passes whatever the variant. The
// vectorised sweeps also need the grouping ranked and take the group-major
// order of the variables from the C allocator (group_lanes.hpp); without
// either the plain passes run.
//
// team, when given, shares each iteration's vectorised sweeps
// (vector_selection.hpp) and gradient update (shared_update.hpp) among its
// members, as far as Q allows (prepare_for_team, accessor_protocol.hpp); the
// calling thread does everything else (the step, the console,
// interrupt_pending), and the bits are those of the run without it.
template <class Kernel, class Console, class Interrupt>
RunOutcome run_grouped_smo(const SmoProblem& problem, const RunLimits& limits, const Kernel& Q,
                           Console&& console, Interrupt&& interrupt_pending, SimdVariant simd,
                           ThreadTeam* team = nullptr) {
    RunOutcome outcome;
    const detail::SharedUpdate shared(team, Q);
    detail::PairSelection selection(
        problem, detail::has_batched_entries<Kernel>::value ? simd : SimdVariant::baseline,
        shared.selection_team());
    if (!selection.allocated()) {
        outcome.stop = StopReason::out_of_memory;
        return outcome;
    }
    detail::StopChecks stops(problem.n_vars);
    for (std::int32_t iteration = 0; iteration < limits.max_iterations; ++iteration) {
        if (interrupt_pending()) {
            outcome.stop = StopReason::interrupted;
            return outcome;
        }
        const detail::PairChoice choice = selection.select_pair(problem, Q);
        if (choice.group == -1) {
            outcome.stop = StopReason::no_pair;
            return outcome;
        }
        const detail::Step step = detail::take_step(problem, Q, choice);
        selection.moved(problem, step.i, step.j);
        detail::report_step(step, iteration, limits.quiet, console, outcome);
        if (stops.after_step(problem, limits, Q, step, iteration, outcome, shared)) {
            return outcome;
        }
    }
    outcome.stop = StopReason::max_iterations;
    return outcome;
}

// The same run with no interrupt check.
template <class Kernel, class Console>
RunOutcome run_grouped_smo(const SmoProblem& problem, const RunLimits& limits, const Kernel& Q,
                           Console&& console, SimdVariant simd, ThreadTeam* team = nullptr) {
    return run_grouped_smo(problem, limits, Q, std::forward<Console>(console), NeverInterrupted{},
                           simd, team);
}

}  // namespace smo
