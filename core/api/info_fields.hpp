// What a caller learns of an optimizer run besides the new alpha, as a list of
// named fields that every host turns into its own form (a struct in MATLAB and
// Octave, attributes of a result object elsewhere), in this order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "checked_call.hpp"
#include "run_outcome.hpp"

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
};

enum class InfoKind { number, text, array };

struct InfoField {
    const char* name;
    InfoKind kind;
    double number;
    const char* text;
    InfoArray array;
};

inline constexpr std::size_t kInfoFieldCount = 6;

// iterations (steps taken), stop, max_top (measured before the last step),
// gradient, violation (the returned point's max_top) and group_multiplier.
inline std::array<InfoField, kInfoFieldCount> info_fields(const RunReport& report) {
    const RunOutcome& outcome = report.outcome;
    return {{
        {"iterations", InfoKind::number, static_cast<double>(outcome.iterations), nullptr,
         InfoArray::gradient},
        {"stop", InfoKind::text, 0.0, stop_name(outcome.stop), InfoArray::gradient},
        {"max_top", InfoKind::number, outcome.max_top, nullptr, InfoArray::gradient},
        {"gradient", InfoKind::array, 0.0, nullptr, InfoArray::gradient},
        {"violation", InfoKind::number, report.violation, nullptr, InfoArray::gradient},
        {"group_multiplier", InfoKind::array, 0.0, nullptr, InfoArray::group_multiplier},
    }};
}

}  // namespace smo::api
