// The console of the tests and the benchmark: it formats each progress line
// the engine reports as the host prints it, and appends it to a string.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace recording_console {

// One progress line, formatted with the engine's format.
inline std::string format_line(const char* format, std::int32_t iteration, std::int32_t i,
                               std::int32_t j, double delta_obj, double max_top) {
    const int length = std::snprintf(nullptr, 0, format, iteration, i, j, delta_obj, max_top);
    if (length <= 0) return {};
    std::string line(static_cast<std::size_t>(length), '\0');
    std::snprintf(line.data(), line.size() + 1, format, iteration, i, j, delta_obj, max_top);
    return line;
}

// Appends every line to *text; with no text (a run whose lines nobody
// reads) it drops them.
struct RecordingConsole {
    std::string* text;

    void operator()(const char* format, std::int32_t iteration, std::int32_t i, std::int32_t j,
                    double delta_obj, double max_top) const {
        if (text != nullptr) *text += format_line(format, iteration, i, j, delta_obj, max_top);
    }
};

}  // namespace recording_console
