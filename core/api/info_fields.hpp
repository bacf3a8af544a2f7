// What a caller learns of an optimizer run besides the new alpha, as a list of
// named fields that every host turns into its own form (a struct in MATLAB and
// Octave, attributes of a result object elsewhere), in this order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "api/checked_call.hpp"
#include "base/run_outcome.hpp"
#include "engine/grouped_smo.hpp"
#include "engine/no_pair_check.hpp"

namespace smo::api {

// The stop reasons a caller sees.
inline const char* stop_name(StopReason stop) {
    switch (stop) {
        case StopReason::tolerance: return "tolerance";
        case StopReason::no_pair: return "no_pair";
        case StopReason::stalled: return "stalled";
        case StopReason::time_limit: return "time_limit";
        case StopReason::cycled: return "cycled";
        default: return "max_iterations";
    }
}

// The arrays among the fields. A host makes each (a column of
// info_array_length doubles) before the solve and hands it over in
// OptimizerOutputs; the solve fills it.
enum class InfoArray : std::int32_t {
    gradient,          // the gradient p - Q*alpha at the returned alpha
    group_multiplier,  // each group's multiplier (group_multipliers.hpp)
};
inline constexpr std::size_t kInfoArrayCount = 2;

inline std::int32_t info_array_length(const CheckedCall& call, InfoArray array) {
    return array == InfoArray::gradient ? call.n_vars : call.groups_in_use;
}

// Where an optimizer's results go: the host's copy of the caller's alpha
// (n_vars doubles or more), which the run changes in place, and, when the
// caller asked for info, the info arrays (an empty one may be null).
struct OptimizerOutputs {
    double* alpha = nullptr;
    bool info = false;
    double* arrays[kInfoArrayCount] = {};

    double* operator[](InfoArray array) const { return arrays[static_cast<std::size_t>(array)]; }
};

// How the run went, as the solve reports it.
struct RunReport {
    RunOutcome outcome;
    // The returned point's own max_top (max_top_at.hpp); NaN without info.
    double violation = 0.0;
    // The objective's change over the call (objective_change below); NaN
    // without info.
    double objective_change = std::numeric_limits<double>::quiet_NaN();
    // What the returned point holds when the stop is no_pair (no_pair_check.hpp).
    NoPairFinding no_pair;
};

// The change of the objective p'*alpha - 1/2*alpha'*Q*alpha from the
// caller's alpha0 (gradient g0 = p - Q*alpha0) to the returned alpha
// (gradient g = p - Q*alpha), for a symmetric Q:
//
//     1/2 * (alpha - alpha0)' * (g0 + g),
//
// which needs no entry of Q. Each term (alpha[t] - alpha0[t]) * (g0[t] + g[t])
// is rounded on its own and added in ascending t to a sum from 0; the sum is
// then halved. A variable the call left with the bits it had adds nothing,
// whatever its gradients.
inline double objective_change(std::int32_t n_vars, const double* alpha0, const double* g0,
                               const double* alpha, const double* g) {
    double sum = 0.0;
    for (std::int32_t t = 0; t < n_vars; ++t) {
        if (smo::detail::same_bits(alpha[t], alpha0[t])) {
            continue;
        }
        const double term = (alpha[t] - alpha0[t]) * (g0[t] + g[t]);
        sum = sum + term;
    }
    return sum * 0.5;
}

// A count is a double in MATLAB and Octave and an integer where the host
// has one.
enum class InfoKind { number, count, text, array };

struct InfoField {
    const char* name;
    InfoKind kind;
    double number;
    const char* text;
    InfoArray array;
};

inline constexpr std::size_t kInfoFieldCount = 7;

// iterations (steps taken), stop, max_top (measured before the last step),
// gradient, violation (the returned point's max_top), group_multiplier and
// objective_change.
inline std::array<InfoField, kInfoFieldCount> info_fields(const RunReport& report) {
    const RunOutcome& outcome = report.outcome;
    return {{
        {"iterations", InfoKind::count, static_cast<double>(outcome.iterations), nullptr,
         InfoArray::gradient},
        {"stop", InfoKind::text, 0.0, stop_name(outcome.stop), InfoArray::gradient},
        {"max_top", InfoKind::number, outcome.max_top, nullptr, InfoArray::gradient},
        {"gradient", InfoKind::array, 0.0, nullptr, InfoArray::gradient},
        {"violation", InfoKind::number, report.violation, nullptr, InfoArray::gradient},
        {"group_multiplier", InfoKind::array, 0.0, nullptr, InfoArray::group_multiplier},
        {"objective_change", InfoKind::number, report.objective_change, nullptr,
         InfoArray::gradient},
    }};
}

// How a run ended, in the terms of a host whose results carry a status
// code, a success flag and a sentence (SciPy's OptimizeResult).
struct StopSummary {
    std::int32_t status;
    // The run ended by its tolerance, or with no pair at a point that meets
    // the optimality conditions (NoPairFinding::stationary).
    bool success;
    const char* message;
};

// The status codes: 0 tolerance, 1 max_iterations, 2 no_pair, 3 stalled,
// 4 cycled, 5 time_limit.
inline StopSummary stop_summary(const RunReport& report) {
    switch (report.outcome.stop) {
        case StopReason::tolerance:
            return {0, true,
                    "The largest violation before the last step fell below the tolerance."};
        case StopReason::no_pair:
            if (report.no_pair.kind != NoPairFinding::Kind::none) {
                return {2, false,
                        "No pair could move, because a gradient or a kernel entry is not finite."};
            }
            if (report.no_pair.stationary) {
                return {2, true, "No pair could move: the point meets the optimality conditions."};
            }
            return {2, false,
                    "No pair could move, though the point violates the optimality conditions: "
                    "no pair had a usable gain."};
        case StopReason::stalled:
            return {3, false, "A step changed no bit of alpha or the gradient: the run stalled."};
        case StopReason::cycled:
            return {4, false, "The run alternated between two states for ever."};
        case StopReason::time_limit: return {5, false, "The time limit passed."};
        default: return {1, false, "The run took max_iterations steps, its cap."};
    }
}

}  // namespace smo::api
