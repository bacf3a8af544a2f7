// What a caller learns of an optimizer run besides the new alpha, as a list of
// named fields that every host turns into its own form (a struct in MATLAB and
// Octave, attributes of a result object elsewhere), in this order.
#pragma once

#include <array>
#include <cstddef>

#include "run_outcome.hpp"

namespace smo::api {

// The stop reasons a caller sees.
inline const char* stop_name(StopReason stop) {
    switch (stop) {
        case StopReason::tolerance: return "tolerance";
        case StopReason::no_pair: return "no_pair";
        case StopReason::stalled: return "stalled";
        default: return "max_iterations";
    }
}

enum class InfoKind {
    number,    // a double scalar
    text,      // a string
    gradient,  // the gradient array the host handed to the solve, now at the returned alpha
};

struct InfoField {
    const char* name;
    InfoKind kind;
    double number;
    const char* text;
};

inline constexpr std::size_t kInfoFieldCount = 4;

// iterations (steps taken), stop, max_top (of the last step) and gradient.
inline std::array<InfoField, kInfoFieldCount> info_fields(const RunOutcome& outcome) {
    return {{
        {"iterations", InfoKind::number, static_cast<double>(outcome.iterations), nullptr},
        {"stop", InfoKind::text, 0.0, stop_name(outcome.stop)},
        {"max_top", InfoKind::number, outcome.max_top, nullptr},
        {"gradient", InfoKind::gradient, 0.0, nullptr},
    }};
}

}  // namespace smo::api
