// What a run that ended at a fixed point or in a two-state cycle prints,
// against what the run of the same problem to its iteration cap prints: the
// same lines up to the end, and after it only repeats of the last one (or
// the last two), which the shorter run leaves out.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace printed_to_cap {

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A progress line without its "smo_iter N:" prefix.
inline std::string without_iteration(const std::string& line) {
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? line : line.substr(colon);
}

// True when `printed` is `to_cap` with, at most, its trailing repeats left
// out: of the last line of `printed` (a fixed point), or of its last two
// lines in turn (a run that alternates between two states).
inline ::testing::AssertionResult printed_as_run_to_cap(const std::string& printed,
                                                        const std::string& to_cap) {
    const std::vector<std::string> short_lines = lines_of(printed);
    const std::vector<std::string> cap_lines = lines_of(to_cap);
    if (short_lines.size() > cap_lines.size()) {
        return ::testing::AssertionFailure() << "printed more lines than the run to the cap";
    }
    for (std::size_t k = 0; k < short_lines.size(); ++k) {
        if (short_lines[k] != cap_lines[k]) {
            return ::testing::AssertionFailure()
                   << "line " << k << " is \"" << short_lines[k]
                   << "\", the run to the cap printed \"" << cap_lines[k] << "\"";
        }
    }
    const std::size_t printed_count = short_lines.size();
    const auto repeats_with_period = [&](std::size_t period) {
        if (printed_count < period) {
            return printed_count == cap_lines.size();
        }
        for (std::size_t k = printed_count; k < cap_lines.size(); ++k) {
            const std::size_t source = printed_count - period + (k - printed_count) % period;
            if (without_iteration(cap_lines[k]) != without_iteration(short_lines[source])) {
                return false;
            }
        }
        return true;
    };
    if (!repeats_with_period(1) && !repeats_with_period(2)) {
        return ::testing::AssertionFailure()
               << "left out lines from " << printed_count
               << " on, which do not repeat the last line printed or the last two in turn";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace printed_to_cap
