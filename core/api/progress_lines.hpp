// The progress sink: a host's callback that receives each progress line as
// finished text, "smo_iter ...\n", and shows it (mexPrintf, sys.stdout).
// ProgressLines formats what the engine reports into that text.
#pragma once

#include <cstdint>
#include <cstdio>

namespace smo::api {

template <class Sink>
struct ProgressLines {
    Sink& sink;

    void operator()(const char* format, std::int32_t iteration, std::int32_t i, std::int32_t j,
                    double delta_obj, double max_top) const {
        // Two %.20f numbers of at most 309 integer digits each, and the rest:
        // the line always fits.
        char line[1024];
        std::snprintf(line, sizeof line, format, iteration, i, j, delta_obj, max_top);
        sink(static_cast<const char*>(line));
    }
};

}  // namespace smo::api
