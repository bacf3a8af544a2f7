// How many threads one solve runs on: what the caller asked for ('Threads';
// 0 for every core the process may use), and only where threads pay. Below
// kThreadedVariables variables an iteration's work is too small to share:
// waking the team costs more than the part of a sweep each member would
// take. The bits are the same for every count. The tests and benchmarks
// move the threshold with COUPLED_SMO_THREADED_VARIABLES, so that small
// problems run threaded too.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "base/thread_team.hpp"

namespace smo::api {

// The smallest problem that runs on more than one thread.
inline constexpr std::int32_t kThreadedVariables = 4000;
inline constexpr const char* kThreadedVariablesEnvironmentVariable =
    "COUPLED_SMO_THREADED_VARIABLES";

// The threshold in force: the environment's whole number when it sets one,
// else kThreadedVariables.
inline std::int32_t threaded_variables_from_environment() {
    const char* text = std::getenv(kThreadedVariablesEnvironmentVariable);
    if (text == nullptr || *text == '\0') {
        return kThreadedVariables;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > INT32_MAX) {
        return kThreadedVariables;
    }
    return static_cast<std::int32_t>(value);
}

// The team size for a call asking for `requested` threads over n_vars
// variables: 1 below the size where threads pay, else the request, never
// more than the cores the process may use (0: all of them). More threads
// than cores only wait for one another.
inline std::int32_t threads_for_call(std::int32_t requested, std::int32_t n_vars) {
    if (requested == 1 || n_vars < threaded_variables_from_environment()) {
        return 1;
    }
    const std::int32_t cores = usable_cores();
    return requested == 0 || requested > cores ? cores : requested;
}

}  // namespace smo::api
