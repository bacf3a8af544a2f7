// The progress sink: a host's callback that receives each progress line as
// finished text, "smo_iter ...\n", and shows it (mexPrintf, sys.stdout).
// ProgressLines formats what the engine reports into that text, and with
// 'PrintEvery', k passes on only the lines whose iteration number is a
// multiple of k, and the run's last line.
#pragma once

#include <cstdint>
#include <cstdio>

namespace smo::api {

template <class Sink>
class ProgressLines {
public:
    ProgressLines(Sink& sink, std::int32_t every) : sink_(sink), every_(every > 0 ? every : 1) {}

    void operator()(const char* format, std::int32_t iteration, std::int32_t i, std::int32_t j,
                    double delta_obj, double max_top) {
        if (iteration % every_ == 0) {
            print(format, iteration, i, j, delta_obj, max_top);
            held_ = false;
        } else {
            // Kept as numbers, formatted only if it turns out to be the last.
            held_ = true;
            held_line_ = {format, iteration, i, j, delta_obj, max_top};
        }
    }

    // At the end of the run: the last line, if it was held back.
    void finish() {
        if (held_) {
            const Line& l = held_line_;
            print(l.format, l.iteration, l.i, l.j, l.delta_obj, l.max_top);
            held_ = false;
        }
    }

private:
    struct Line {
        const char* format;
        std::int32_t iteration, i, j;
        double delta_obj, max_top;
    };

    void print(const char* format, std::int32_t iteration, std::int32_t i, std::int32_t j,
               double delta_obj, double max_top) {
        // Two %.20f numbers of at most 309 integer digits each, and the rest:
        // the line always fits.
        char line[1024];
        std::snprintf(line, sizeof line, format, iteration, i, j, delta_obj, max_top);
        sink_(static_cast<const char*>(line));
    }

    Sink& sink_;
    std::int32_t every_;
    bool held_ = false;
    Line held_line_{};
};

}  // namespace smo::api
