// What a run that ended at a fixed point prints, against what the run of the
// same problem to its iteration cap prints: the same lines up to the fixed
// point, and after it only repeats of the last one, which the shorter run
// leaves out.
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

// True when `printed` is `to_cap` with, at most, its trailing repeats of the
// last line of `printed` left out.
inline ::testing::AssertionResult printed_as_run_to_cap(const std::string& printed,
                                                        const std::string& to_cap) {
    const std::vector<std::string> short_lines = lines_of(printed);
    const std::vector<std::string> cap_lines = lines_of(to_cap);
    if (short_lines.size() > cap_lines.size()) {
        return ::testing::AssertionFailure() << "printed more lines than the run to the cap";
    }
    for (std::size_t k = 0; k < cap_lines.size(); ++k) {
        if (k < short_lines.size()) {
            if (short_lines[k] != cap_lines[k]) {
                return ::testing::AssertionFailure()
                       << "line " << k << " is \"" << short_lines[k]
                       << "\", the run to the cap printed \"" << cap_lines[k] << "\"";
            }
        } else if (short_lines.empty() ||
                   without_iteration(cap_lines[k]) != without_iteration(short_lines.back())) {
            return ::testing::AssertionFailure()
                   << "left out line " << k << " \"" << cap_lines[k]
                   << "\", which does not repeat the last line printed";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace printed_to_cap
