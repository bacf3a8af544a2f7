// The two passes of an iteration's selection over the variables in index
// order, into the per-group arrays (group_scratch.hpp): the up pass (in every
// group, the variable that may increase with the largest gradient) and the
// down pass (its partner with the smallest second-order gain, and the
// group's largest violation). Written plainly, entry by entry
// (plain_selection), and by runs of a group's variables with the kernel
// entries asked for in batches (batched_selection), for accessors that offer
// them. Both give the same bits; the vectorised sweeps (vector_selection.hpp)
// give them too.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "base/big.hpp"
#include "base/inline_hints.hpp"
#include "base/truncation.hpp"
#include "engine/group_scratch.hpp"

namespace smo::detail {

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

// The variables, bounds and group tags the passes read (the group of t is
// trunc(group_of[t] - 1.0)), with the gradient of the iteration.
struct PassInputs {
    std::int32_t n_vars;
    const double* alpha;
    const double* gradient;
    const double* lower_bound;
    const double* upper_bound;
    const double* group_of;
};

// The two passes written plainly, entry by entry, for accessors without
// batched evaluations (and for measuring a point, max_top_at.hpp): in every
// group the up candidate, the largest violation and the partner with the
// smallest gain, into scratch, which holds its reset values on entry.
template <class Kernel>
void plain_selection(const PassInputs& in, const Kernel& Q, GroupScratch& scratch) {
    const double* const alpha = in.alpha;
    const double* const gradient = in.gradient;
    double* const best_up_gradient = scratch.best_up_gradient;
    std::int32_t* const best_up_index = scratch.best_up_index;
    double* const best_gain = scratch.best_gain;
    double* const max_violation = scratch.max_violation;
    std::int32_t* const partner_index = scratch.partner_index;
    // Up pass: the largest gradient among the variables that may increase.
    for (std::int32_t t = 0; t < in.n_vars; ++t) {
        if (!(alpha[t] >= in.upper_bound[t])) {
            const std::int32_t g = truncate_to_int32(in.group_of[t] - 1.0);
            if (gradient[t] > best_up_gradient[g]) {
                best_up_gradient[g] = gradient[t];
                best_up_index[g] = t;
            }
        }
    }

    // Down pass: the partner with the smallest second-order gain.
    for (std::int32_t t = 0; t < in.n_vars; ++t) {
        if (in.lower_bound[t] >= alpha[t]) {
            continue;
        }
        const std::int32_t g = truncate_to_int32(in.group_of[t] - 1.0);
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

// The batched passes keep the entries of the group in hand (the group of the
// current run of variables) in registers and store them back when the group
// changes, so that a group's best so far goes from one variable to the next
// without a round trip through memory. The change of group is a branch,
// taken once per run of a group's variables; the down pass's other tests are
// evaluated without branches (as branches they measured slower), and the
// running best is a plain comparison and selection of doubles (a max or min
// instruction) so that its chain stays short. A variable that fails its
// first test stays in the current run and changes nothing; its own group
// number is not used (selecting the run's group for it without a branch
// measured slower, even with many variables on their bounds).

// The up pass by runs: for every group g, best_up_gradient[g] and
// best_up_index[g] become the largest gradient among its variables that may
// increase and the lowest index holding it (the arrays hold their reset
// values on entry). A function of its own, so that the loop has the
// registers to itself: inlined into the engine it spilled, and the engine
// ran measurably slower (docs/performance.md, "Tried and dropped").
SMO_NOINLINE inline void up_pass_by_runs(std::int32_t n_vars, const double* alpha,
                                         const double* upper_bound, const double* gradient,
                                         const double* group_of, double* best_up_gradient,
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

// The down-pass variables waiting for their entries, with room for the
// entries: which variables need their three entries depends only on the up
// pass, so they are gathered first and evaluated together, up to kCapacity
// at a time (here and in the vectorised sweeps' queue, vector_selection.hpp).
struct CurvatureQueue {
    static constexpr std::int32_t kCapacity = 128;

    std::int32_t t[kCapacity];
    std::int32_t i[kCapacity];
    std::int32_t g[kCapacity];
    double v[kCapacity];
    double q_tt[kCapacity];
    double q_ii[kCapacity];
    double q_it[kCapacity];

    // The gains of the first count variables queued, in ascending t as in
    // the plain loop, into best_gain and partner_index.
    template <class Kernel>
    void take_gains(std::int32_t count, const Kernel& Q, GroupScratch& scratch) {
        Q.curvature_entries(count, t, i, q_tt, q_ii, q_it);
        double* const best_gain = scratch.best_gain;
        std::int32_t* const partner_index = scratch.partner_index;
        std::int32_t gain_group = -1;
        double run_gain = BIG;
        std::int32_t run_partner = -1;
        for (std::int32_t e = 0; e < count; ++e) {
            const double eta = (q_tt[e] + q_ii[e]) - q_it[e];
            const double gain = -((v[e] * v[e]) / eta);
            if (g[e] != gain_group) {
                if (gain_group >= 0) {
                    best_gain[gain_group] = run_gain;
                    partner_index[gain_group] = run_partner;
                }
                gain_group = g[e];
                run_gain = best_gain[gain_group];
                run_partner = partner_index[gain_group];
            }
            run_partner = select(mask_of(gain < run_gain), t[e], run_partner);
            run_gain = gain < run_gain ? gain : run_gain;
        }
        if (gain_group >= 0) {
            best_gain[gain_group] = run_gain;
            partner_index[gain_group] = run_partner;
        }
    }
};

// The down pass by runs: the largest violation of every group and, through
// the queue, the partner with the smallest second-order gain. A variable is
// queued by writing it at the end of the queue and counting it only when it
// passes the tests of the plain loop.
template <class Kernel>
void down_pass_by_runs(const PassInputs& in, const Kernel& Q, GroupScratch& scratch,
                       CurvatureQueue& queue) {
    const double* const best_up_gradient = scratch.best_up_gradient;
    const std::int32_t* const best_up_index = scratch.best_up_index;
    double* const max_violation = scratch.max_violation;
    std::int32_t run_group = -1;  // -1 until the first group is taken up
    double run_up_gradient = -BIG;
    std::int32_t run_up_index = -1;
    double run_violation = -BIG;
    std::int32_t pending = 0;
    for (std::int32_t t = 0; t < in.n_vars; ++t) {
        const bool may_decrease = !(in.lower_bound[t] >= in.alpha[t]);
        const std::int32_t g = group_in_run(may_decrease, in.group_of[t], run_group);
        if (g != run_group) {
            if (run_group >= 0) {
                max_violation[run_group] = run_violation;
            }
            run_group = g;
            run_up_gradient = best_up_gradient[g];
            run_up_index = best_up_index[g];
            run_violation = max_violation[g];
        }
        const double v = run_up_gradient - in.gradient[t];
        const bool usable = may_decrease & (run_up_index != -1) & !(0.0 >= v);
        // -infinity is never above the largest violation so far.
        const double violation = select(mask_of(usable), v, -kInfinity);
        run_violation = violation > run_violation ? violation : run_violation;
        queue.t[pending] = t;
        queue.i[pending] = run_up_index;
        queue.g[pending] = g;
        queue.v[pending] = v;
        pending += static_cast<std::int32_t>(mask_of(usable) & 1);
        if (pending == CurvatureQueue::kCapacity) {
            queue.take_gains(pending, Q, scratch);
            pending = 0;
        }
    }
    if (run_group >= 0) {
        max_violation[run_group] = run_violation;
    }
    queue.take_gains(pending, Q, scratch);
}

// Both passes by runs, into scratch, which holds its reset values on entry.
template <class Kernel>
void batched_selection(const PassInputs& in, const Kernel& Q, GroupScratch& scratch,
                       CurvatureQueue& queue) {
    up_pass_by_runs(in.n_vars, in.alpha, in.upper_bound, in.gradient, in.group_of,
                    scratch.best_up_gradient, scratch.best_up_index);
    down_pass_by_runs(in, Q, scratch, queue);
}

}  // namespace smo::detail
