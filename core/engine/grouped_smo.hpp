// Sequential minimal optimisation over selection groups, with a kernel that is
// only known entry by entry.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/big.hpp"
#include "base/masked_scan.hpp"
#include "base/never_interrupted.hpp"
#include "base/run_outcome.hpp"
#include "base/simd_variant.hpp"
#include "base/truncation.hpp"
#include "engine/cycle_watch.hpp"
#include "engine/group_scratch.hpp"
#include "engine/vector_selection.hpp"
#include "kernel/accessor_protocol.hpp"

namespace smo {

// The progress line, printed once per iteration that takes a step.
inline constexpr const char* kProgressLineFormat =
    "smo_iter %d: %d %d delta_obj %.20f max_top %f\n";

namespace detail {

// Branch-free selection for the passes, whose outcomes are data-dependent and
// would mispredict often. select(mask, a, b) is a when mask is all ones and b
// when it is zero, copied bit for bit. The empty asm keeps the compiler from
// turning the selection back into a branch.
inline std::uint64_t mask_of(bool condition) {
    std::uint64_t mask = 0 - static_cast<std::uint64_t>(condition);
#if defined(__GNUC__)
    __asm__("" : "+r"(mask));
#endif
    return mask;
}

// The group a pass files variable t under: its own (trunc(group_tag - 1.0))
// when t passes the pass's first test, else the group of the current run, in
// which a failing variable changes nothing. The tag is truncated only for a
// variable that passes, as in the plain loops.
inline std::int32_t group_in_run(bool passes, double group_tag, std::int32_t run_group) {
    const std::int32_t own = truncate_to_int32(passes ? group_tag - 1.0 : 0.0);
    return passes ? own : run_group;
}

inline double select(std::uint64_t mask, double a, double b) {
    std::uint64_t bits_a;
    std::uint64_t bits_b;
    std::memcpy(&bits_a, &a, sizeof a);
    std::memcpy(&bits_b, &b, sizeof b);
    const std::uint64_t bits = (bits_a & mask) | (bits_b & ~mask);
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

inline std::int32_t select(std::uint64_t mask, std::int32_t a, std::int32_t b) {
    const std::uint32_t m = static_cast<std::uint32_t>(mask);
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(a) & m) |
                                     (static_cast<std::uint32_t>(b) & ~m));
}

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The number of groups the per-group arrays must cover: one past the largest
// group a variable belongs to, at most num_groups. A group past every
// variable's never gets an up candidate or a partner, so leaving it out
// changes no result. Worked out on the doubles, so that a tag outside the
// 32-bit range is never converted.
inline std::int32_t groups_in_use(std::int32_t n_vars, const double* group_of,
                                  std::int32_t num_groups) {
    double largest = -1.0;  // trunc(group_of - 1.0) of the largest group so far
    for (std::int32_t t = 0; t < n_vars; ++t) {
        const double zero_based = group_of[t] - 1.0;
        largest = zero_based > largest ? zero_based : largest;
    }
    if (!(largest < static_cast<double>(num_groups))) {
        return num_groups;
    }
    return largest > -1.0 ? truncate_to_int32(largest) + 1 : 0;
}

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

// The down pass collects up to this many variables before it asks the kernel
// for their three entries each in one call.
inline constexpr std::int32_t kPendingCurvatureVariables = 128;

// The up pass of the batched path: for every group g, best_up_gradient[g] and
// best_up_index[g] become the largest gradient among its variables that may
// increase and the lowest index holding it (the arrays hold their reset
// values on entry). It keeps the entries of the group in hand (the group of
// the current run of variables) in registers and stores them back when the
// group changes. A function of its own, so that the loop has the registers to
// itself: inlined into the engine it spilled, and the engine ran measurably
// slower (docs/performance.md).
#if defined(__GNUC__)
__attribute__((noinline))
#elif defined(_MSC_VER)
__declspec(noinline)
#endif
inline void
up_pass_by_runs(std::int32_t n_vars, const double* alpha, const double* upper_bound,
                const double* gradient, const double* group_of, double* best_up_gradient,
                std::int32_t* best_up_index) {
    std::int32_t run_group = -1;  // -1 until the first group is taken up
    double run_up_gradient = -BIG;
    std::int32_t run_up_index = -1;
    for (std::int32_t t = 0; t < n_vars; ++t) {
        const bool may_increase = !(alpha[t] >= upper_bound[t]);
        const std::int32_t g = group_in_run(may_increase, group_of[t], run_group);
        if (g != run_group) {
            if (run_group >= 0) {
                best_up_gradient[run_group] = run_up_gradient;
                best_up_index[run_group] = run_up_index;
            }
            run_group = g;
            run_up_gradient = best_up_gradient[g];
            run_up_index = best_up_index[g];
        }
        // -infinity is never above the best so far, which is -BIG or more.
        // The compiler joins this choice to the test of may_increase above.
        const double candidate = may_increase ? gradient[t] : -kInfinity;
        run_up_index = select(mask_of(candidate > run_up_gradient), t, run_up_index);
        run_up_gradient = candidate > run_up_gradient ? candidate : run_up_gradient;
    }
    if (run_group >= 0) {
        best_up_gradient[run_group] = run_up_gradient;
        best_up_index[run_group] = run_up_index;
    }
}

// The two passes written plainly, entry by entry, for accessors without
// batched evaluations (and for measuring a point, max_top_at.hpp): in every
// group the up candidate, the largest violation and the partner with the
// smallest gain, into scratch, which holds its reset values on entry.
template <class Kernel>
void plain_selection(std::int32_t n_vars, const double* alpha, const double* gradient,
                     const double* lower_bound, const double* upper_bound, const double* group_of,
                     const Kernel& Q, GroupScratch& scratch) {
    double* const best_up_gradient = scratch.best_up_gradient;
    std::int32_t* const best_up_index = scratch.best_up_index;
    double* const best_gain = scratch.best_gain;
    double* const max_violation = scratch.max_violation;
    std::int32_t* const partner_index = scratch.partner_index;
    // Up pass: the largest gradient among the variables that may increase.
    for (std::int32_t t = 0; t < n_vars; ++t) {
        if (!(alpha[t] >= upper_bound[t])) {
            const std::int32_t g = truncate_to_int32(group_of[t] - 1.0);
            if (gradient[t] > best_up_gradient[g]) {
                best_up_gradient[g] = gradient[t];
                best_up_index[g] = t;
            }
        }
    }

    // Down pass: the partner with the smallest second-order gain.
    for (std::int32_t t = 0; t < n_vars; ++t) {
        if (lower_bound[t] >= alpha[t]) {
            continue;
        }
        const std::int32_t g = truncate_to_int32(group_of[t] - 1.0);
        const std::int32_t i = best_up_index[g];
        if (i == -1) {
            continue;
        }
        const double v = best_up_gradient[g] - gradient[t];
        if (0.0 >= v) {
            continue;
        }
        if (v > max_violation[g]) {
            max_violation[g] = v;
        }
        const double q_tt = Q(t, t);
        const double q_ii = Q(i, i);
        const double q_it = Q(i, t);
        const double eta = (q_tt + q_ii) - q_it;
        const double gain = -((v * v) / eta);
        if (best_gain[g] > gain) {
            best_gain[g] = gain;
            partner_index[g] = t;
        }
    }
}

}  // namespace detail

// Improves alpha in place for
//
//     maximise    p'*alpha - 1/2 * alpha'*Q*alpha
//     subject to  lower_bound[t] <= alpha[t] <= upper_bound[t]  for every t,
//                 sum of alpha over each group constant,
//
// where gradient = p - Q*alpha on entry and is kept current, Q(i, j) is the
// kernel accessor and the group of t is trunc(group_of[t] - 1.0), which must
// lie in 0 .. num_groups-1.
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
// The per-group scratch covers the groups up to the largest one a variable
// belongs to. When it cannot be allocated the run reports
// StopReason::out_of_memory, with alpha and gradient untouched.
//
// simd picks the sweeps' vector width (simd_variant.hpp); every variant gives
// the same bits. Only an accessor with batched evaluations has vectorised
// sweeps; the others run the plain passes whatever the variant. The
// vectorised sweeps also take the group-major order of the variables from
// the C allocator (group_lanes.hpp); without it the plain passes run.
template <class Kernel, class Console, class Interrupt>
RunOutcome run_grouped_smo(std::int32_t n_vars, double* alpha, double* gradient,
                           const double* lower_bound, const double* upper_bound,
                           const double* group_of, std::int32_t num_groups, const Kernel& Q,
                           std::int32_t max_iterations, double tolerance, std::int32_t quiet,
                           Console&& console, Interrupt&& interrupt_pending, SimdVariant simd) {
    RunOutcome outcome;
    num_groups = detail::groups_in_use(n_vars, group_of, num_groups);
    detail::GroupScratch scratch(num_groups);
    if (!scratch.allocated()) {
        outcome.stop = StopReason::out_of_memory;
        return outcome;
    }
    double* const best_up_gradient = scratch.best_up_gradient;
    std::int32_t* const best_up_index = scratch.best_up_index;
    double* const best_gain = scratch.best_gain;
    double* const max_violation = scratch.max_violation;
    std::int32_t* const partner_index = scratch.partner_index;
    detail::GradientSnapshot snapshot(n_vars);
    detail::CycleWatch cycle(n_vars);
    detail::VectorSelection vector_selection(
        detail::has_batched_entries<Kernel>::value ? simd : SimdVariant::baseline, n_vars, group_of,
        num_groups);
    if (vector_selection.active()) {
        vector_selection.start(n_vars, alpha, lower_bound, upper_bound);
    }

    // The down-pass variables waiting for their entries (batched accessors).
    std::int32_t pending_t[detail::kPendingCurvatureVariables];
    std::int32_t pending_i[detail::kPendingCurvatureVariables];
    std::int32_t pending_g[detail::kPendingCurvatureVariables];
    double pending_v[detail::kPendingCurvatureVariables];
    double pending_q_tt[detail::kPendingCurvatureVariables];
    double pending_q_ii[detail::kPendingCurvatureVariables];
    double pending_q_it[detail::kPendingCurvatureVariables];

    for (std::int32_t iteration = 0; iteration < max_iterations; ++iteration) {
        if (interrupt_pending()) {
            outcome.stop = StopReason::interrupted;
            return outcome;
        }
        detail::PairChoice choice;
        bool vector_selected = false;
        if constexpr (detail::has_batched_entries<Kernel>::value) {
            if (vector_selection.active()) {
                vector_selection.select(gradient, num_groups, Q, scratch, choice);
                vector_selected = true;
            }
        }
        if (!vector_selected) {
            if constexpr (detail::has_batched_entries<Kernel>::value) {
                scratch.reset(num_groups);
                // The passes keep the entries of the group in hand (the group of
                // the current run of variables) in registers and store them back
                // when the group changes, so that a group's best so far goes from
                // one variable to the next without a round trip through memory.
                // The change of group is a branch, taken once per run of a
                // group's variables; the down pass's other tests are evaluated
                // without branches (as branches they measured slower), and the
                // running best is a plain comparison and selection of doubles (a
                // max or min instruction) so that its chain stays short. A
                // variable that fails its first test stays in the current run and
                // changes nothing; its own group number is not used (selecting
                // the run's group for it without a branch measured slower, even
                // with many variables on their bounds).

                // Up pass: the largest gradient among the variables that may
                // increase.
                detail::up_pass_by_runs(n_vars, alpha, upper_bound, gradient, group_of,
                                        best_up_gradient, best_up_index);

                // Down pass: the partner with the smallest second-order gain.
                // Which variables need their three entries depends only on the up
                // pass, so they are gathered first and evaluated together; the
                // gains are then taken in ascending t, as in the plain loop below.
                std::int32_t pending = 0;
                auto take_gains = [&] {
                    Q.curvature_entries(pending, pending_t, pending_i, pending_q_tt, pending_q_ii,
                                        pending_q_it);
                    std::int32_t gain_group = -1;
                    double run_gain = BIG;
                    std::int32_t run_partner = -1;
                    for (std::int32_t e = 0; e < pending; ++e) {
                        const double eta = (pending_q_tt[e] + pending_q_ii[e]) - pending_q_it[e];
                        const double v = pending_v[e];
                        const double gain = -((v * v) / eta);
                        const std::int32_t g = pending_g[e];
                        if (g != gain_group) {
                            if (gain_group >= 0) {
                                best_gain[gain_group] = run_gain;
                                partner_index[gain_group] = run_partner;
                            }
                            gain_group = g;
                            run_gain = best_gain[g];
                            run_partner = partner_index[g];
                        }
                        run_partner = detail::select(detail::mask_of(gain < run_gain), pending_t[e],
                                                     run_partner);
                        run_gain = gain < run_gain ? gain : run_gain;
                    }
                    if (gain_group >= 0) {
                        best_gain[gain_group] = run_gain;
                        partner_index[gain_group] = run_partner;
                    }
                    pending = 0;
                };
                // A variable is queued by writing it at the end of the queue and
                // counting it only when it passes the tests of the plain loop
                // below.
                std::int32_t run_group = -1;  // -1 until the first group is taken up
                double run_up_gradient = -BIG;
                std::int32_t run_up_index = -1;
                double run_violation = -BIG;
                for (std::int32_t t = 0; t < n_vars; ++t) {
                    const bool may_decrease = !(lower_bound[t] >= alpha[t]);
                    const std::int32_t g =
                        detail::group_in_run(may_decrease, group_of[t], run_group);
                    if (g != run_group) {
                        if (run_group >= 0) {
                            max_violation[run_group] = run_violation;
                        }
                        run_group = g;
                        run_up_gradient = best_up_gradient[g];
                        run_up_index = best_up_index[g];
                        run_violation = max_violation[g];
                    }
                    const double v = run_up_gradient - gradient[t];
                    const bool usable = may_decrease & (run_up_index != -1) & !(0.0 >= v);
                    // -infinity is never above the largest violation so far.
                    const double violation =
                        detail::select(detail::mask_of(usable), v, -detail::kInfinity);
                    run_violation = violation > run_violation ? violation : run_violation;
                    pending_t[pending] = t;
                    pending_i[pending] = run_up_index;
                    pending_g[pending] = g;
                    pending_v[pending] = v;
                    pending += static_cast<std::int32_t>(detail::mask_of(usable) & 1);
                    if (pending == detail::kPendingCurvatureVariables) {
                        take_gains();
                    }
                }
                if (run_group >= 0) {
                    max_violation[run_group] = run_violation;
                }
                take_gains();
            } else {
                scratch.reset(num_groups);
                detail::plain_selection(n_vars, alpha, gradient, lower_bound, upper_bound, group_of,
                                        Q, scratch);
            }
            masked_argmin(best_gain, num_groups, partner_index, choice.group);
            if (choice.group != -1) {
                choice.i = best_up_index[choice.group];
                choice.j = partner_index[choice.group];
                std::int32_t unused_index = -1;
                choice.max_top =
                    masked_argmax(max_violation, num_groups, partner_index, unused_index);
            }
        }

        if (choice.group == -1) {
            outcome.stop = StopReason::no_pair;
            return outcome;
        }
        const std::int32_t i = choice.i;
        const std::int32_t j = choice.j;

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
        const double gap = gradient[j] - gradient[i];
        double d = -(gap / (z * 2.0));
        if (!(hi > d)) {
            d = hi;
        }
        if (!(d > lo)) {
            d = lo;
        }

        const double alpha_i = alpha[i];
        const double alpha_j = alpha[j];
        alpha[i] = alpha_i + d;
        alpha[j] = alpha_j - d;
        if (vector_selection.active()) {
            vector_selection.moved(i, j, alpha, lower_bound, upper_bound);
        }

        const double max_top = choice.max_top;
        if (quiet == 0) {
            const double delta_obj = ((d * d) * z) + (d * gap);
            console(kProgressLineFormat, iteration, i, j, delta_obj, max_top);
        }
        outcome.iterations = iteration + 1;
        outcome.max_top = max_top;
        outcome.last_i = i;
        outcome.last_j = j;
        outcome.last_d = d;

        if (iteration > 0 && tolerance > max_top) {
            // This step stays applied; its gradient update is left undone.
            outcome.stop = StopReason::tolerance;
            return outcome;
        }

        // Only a step that left alpha[i] and alpha[j] as they were can leave
        // the whole state as it was; only then is the update checked.
        const bool alpha_stayed = iteration > 0 && detail::same_bits(alpha[i], alpha_i) &&
                                  detail::same_bits(alpha[j], alpha_j);
        const bool watched = alpha_stayed && snapshot.take(gradient);
        update_gradient(Q, n_vars, i, j, d, gradient);
        if (watched && snapshot.unchanged(gradient)) {
            outcome.stop = StopReason::stalled;
            return outcome;
        }
        if (cycle.repeats(iteration, i, j, d, max_top, alpha, gradient)) {
            // The run to the cap ends in this state when the iterations
            // left are even, else in the one before it.
            if ((max_iterations - outcome.iterations) % 2 != 0) {
                cycle.restore_previous(alpha, gradient);
                outcome.max_top = cycle.previous_max_top();
                outcome.last_i = cycle.previous_i();
                outcome.last_j = cycle.previous_j();
                outcome.last_d = cycle.previous_d();
            }
            outcome.stop = StopReason::cycled;
            return outcome;
        }
    }
    outcome.stop = StopReason::max_iterations;
    return outcome;
}

// The same run with the variant COUPLED_SMO_SIMD picks (the best the
// processor supports when it is unset or names one it cannot run).
template <class Kernel, class Console, class Interrupt>
RunOutcome run_grouped_smo(std::int32_t n_vars, double* alpha, double* gradient,
                           const double* lower_bound, const double* upper_bound,
                           const double* group_of, std::int32_t num_groups, const Kernel& Q,
                           std::int32_t max_iterations, double tolerance, std::int32_t quiet,
                           Console&& console, Interrupt&& interrupt_pending) {
    return run_grouped_smo(n_vars, alpha, gradient, lower_bound, upper_bound, group_of, num_groups,
                           Q, max_iterations, tolerance, quiet, std::forward<Console>(console),
                           std::forward<Interrupt>(interrupt_pending),
                           simd_choice_from_environment().variant);
}

// The same run with no interrupt check.
template <class Kernel, class Console>
RunOutcome run_grouped_smo(std::int32_t n_vars, double* alpha, double* gradient,
                           const double* lower_bound, const double* upper_bound,
                           const double* group_of, std::int32_t num_groups, const Kernel& Q,
                           std::int32_t max_iterations, double tolerance, std::int32_t quiet,
                           Console&& console) {
    return run_grouped_smo(n_vars, alpha, gradient, lower_bound, upper_bound, group_of, num_groups,
                           Q, max_iterations, tolerance, quiet, std::forward<Console>(console),
                           NeverInterrupted{});
}

}  // namespace smo
