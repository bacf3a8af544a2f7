// How many threads one solve runs on: what the caller asked for ('Threads';
// 0 for every core), as far as threads pay. Measured (CHANGELOG.md):
//   - below kThreadedVariables variables an iteration's work is too small
//     to share: waking the team costs more than each member's part;
//   - a member needs about kVariablesPerThread variables of its own, or the
//     team's hand-offs outweigh its part of an iteration (a coupled problem
//     of 6828 variables ran 2.4 times faster on 8 threads than on one, and
//     slower on 12 than on one); with a kernel cache, whose iterations cost
//     a third to a quarter as much, kVariablesPerCachedThread (the same
//     problem cached ran no faster on 4 threads than on one);
//   - a team larger than the cores that are free makes every iteration wait
//     for a member the system has descheduled (on 15 cores with two busy,
//     15 threads ran 3.8 times slower than one): the team leaves one core
//     to the rest of the machine and one for each task that is running
//     when the call starts (Linux's procs_running, the caller included).
// The bits are the same for every count. The tests and benchmarks set
// COUPLED_SMO_THREADED_VARIABLES (the first threshold; 0 for every size),
// which also runs exactly the team asked for, up to the usable cores, and
// set the count of a call without 'Threads' with COUPLED_SMO_THREADS, so
// that a whole suite runs threaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/thread_team.hpp"

namespace smo::api {

// The smallest problem that runs on more than one thread.
inline constexpr std::int32_t kThreadedVariables = 4000;
// The variables each member of a team needs.
inline constexpr std::int32_t kVariablesPerThread = 1500;
inline constexpr std::int32_t kVariablesPerCachedThread = 5000;
inline constexpr const char* kThreadedVariablesEnvironmentVariable =
    "COUPLED_SMO_THREADED_VARIABLES";

// The whole number from 0 up that environment variable `name` holds, or -1
// when it holds none.
inline long whole_number_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end != '\0' || value < 0 ? -1 : value;
}

// The environment's threshold: its whole number, or -1 when it sets none.
inline std::int32_t threaded_variables_from_environment() {
    const long value = whole_number_from_environment(kThreadedVariablesEnvironmentVariable);
    return value > INT32_MAX ? -1 : static_cast<std::int32_t>(value);
}

// The count of a call that does not ask with 'Threads': the environment's
// whole number from 0 up (at most 256, as the option) when it sets one,
// else 1, the calling thread alone.
inline constexpr const char* kThreadsEnvironmentVariable = "COUPLED_SMO_THREADS";

inline std::int32_t default_threads_from_environment() {
    const long value = whole_number_from_environment(kThreadsEnvironmentVariable);
    if (value < 0) {
        return 1;
    }
    return value > 256 ? 256 : static_cast<std::int32_t>(value);
}

// The tasks running or ready to run on the machine now, the caller among
// them (Linux's /proc/stat); 1 where it cannot be read.
inline std::int32_t running_tasks() {
#if defined(__linux__)
    std::FILE* stat = std::fopen("/proc/stat", "r");
    if (stat == nullptr) {
        return 1;
    }
    char line[256];
    long running = 1;
    while (std::fgets(line, sizeof line, stat) != nullptr) {
        if (std::strncmp(line, "procs_running ", 14) == 0) {
            running = std::strtol(line + 14, nullptr, 10);
            break;
        }
    }
    std::fclose(stat);
    return running > 0 && running < INT32_MAX ? static_cast<std::int32_t>(running) : 1;
#else
    return 1;
#endif
}

// What the rule gives, from what it reads: a request of `requested` threads
// (0: every core) over n_vars variables, on `cores` usable cores with
// `running` tasks running, the caller among them; cached when the call
// keeps kernel entries.
inline std::int32_t team_size(std::int32_t requested, std::int32_t n_vars, std::int32_t cores,
                              std::int32_t running, bool cached) {
    if (requested == 1 || n_vars < kThreadedVariables) {
        return 1;
    }
    std::int32_t size = requested == 0 || requested > cores ? cores : requested;
    const std::int32_t free = cores - running;  // the caller's core counted in, one kept back
    size = size < free ? size : free;
    const std::int32_t by_work =
        n_vars / (cached ? kVariablesPerCachedThread : kVariablesPerThread);
    size = size < by_work ? size : by_work;
    return size > 1 ? size : 1;
}

// The team size for a call asking for `requested` threads over n_vars
// variables, with a kernel cache or not.
inline std::int32_t threads_for_call(std::int32_t requested, std::int32_t n_vars, bool cached) {
    if (requested == 1) {
        return 1;
    }
    const std::int32_t cores = usable_cores();
    const std::int32_t threshold = threaded_variables_from_environment();
    if (threshold >= 0) {
        if (n_vars < threshold) {
            return 1;
        }
        return requested == 0 || requested > cores ? cores : requested;
    }
    return team_size(requested, n_vars, cores, running_tasks(), cached);
}

}  // namespace smo::api
