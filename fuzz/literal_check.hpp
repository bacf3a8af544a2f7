// The differential check of the fuzzers: on an input list a plug-in accepted,
// its result must have the bits of the literal transcription of the kernel
// and the engine (literal_transcription.hpp), run on the same inputs as the
// plug-in reads them. A mismatch is a finding.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bit_equality.hpp"
#include "fuzz_inputs.hpp"
#include "literal_transcription.hpp"
#include "mex.h"
#include "substitute_host.hpp"

namespace fuzz {

// Input k as the plug-ins read it, on a list they accepted.
inline const double* data_at(const std::vector<mxArray*>& list, std::size_t k) {
    return mxGetPr(list[k]);
}

// Rows cut to their low 32 bits (the checks refuse any count above 2^31 - 1).
inline std::int32_t rows_at(const std::vector<mxArray*>& list, std::size_t k) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(mxGetM(list[k])));
}

// N: 0 for an empty base_weights, otherwise its rows.
inline std::int32_t base_kernels_at(const std::vector<mxArray*>& list, std::size_t k) {
    return mxIsEmpty(list[k]) ? 0 : rows_at(list, k);
}

inline double scalar_at(const std::vector<mxArray*>& list, std::size_t k) {
    return mxGetScalar(list[k]);
}

// B or C, which the checks have found to truncate into 32 bits.
inline std::int32_t truncated_at(const std::vector<mxArray*>& list, std::size_t k) {
    return static_cast<std::int32_t>(scalar_at(list, k));
}

// max_iterations or quiet: truncated, saturating outside the 32-bit range
// (the checks refuse NaN).
inline std::int32_t saturated_at(const std::vector<mxArray*>& list, std::size_t k) {
    const double value = scalar_at(list, k);
    if (value >= 2147483648.0) {
        return INT32_MAX;
    }
    if (value <= -2147483649.0) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

// Which of two NaN operands an addition or a product passes on depends on the
// order the compiler puts the operands in, which C++ leaves open: the same
// input gave alpha -NaN in the plug-in and NaN in the literal run. Against a
// separately written and compiled transcription, then, and only here, a NaN
// matches any NaN (also in the progress lines, "-nan" as "nan"); every other
// double must have the same bits.
inline bool same_bits_or_both_nan(double a, double b) {
    return bit_equality::same_bits(a, b) || (std::isnan(a) && std::isnan(b));
}

inline void expect_same_bits(const char* plugin, const char* what,
                             const std::vector<double>& actual,
                             const std::vector<double>& literal) {
    if (actual.size() != literal.size()) {
        finding(plugin, what, "not as many elements as the literal run's");
    }
    for (std::size_t k = 0; k < actual.size(); ++k) {
        if (!same_bits_or_both_nan(actual[k], literal[k])) {
            char detail[160];
            std::snprintf(detail, sizeof detail, "element %zu is %a, the literal run's %a", k,
                          actual[k], literal[k]);
            finding(plugin, what, detail);
        }
    }
}

// The lines of a text, each with its newline.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// A line as the literal engine records it: formatted into 256 characters,
// so a line longer than 255 (a delta_obj or a max_top near 1e300) loses its
// end, newline included.
inline std::string as_recorded(const std::string& line) { return line.substr(0, 255); }

// Every "-nan" read as "nan".
inline std::string unsigned_nans(std::string text) {
    for (std::size_t at = text.find("-nan"); at != std::string::npos; at = text.find("-nan", at)) {
        text.erase(at, 1);
    }
    return text;
}

// The plug-in's progress lines against the literal run's. Where the engine
// stops at a fixed point, or in a cycle of two states, the literal run goes
// on to the iteration cap, repeating the last step (or the last two in
// turn): after the plug-in's lines the literal run may only print those
// steps' lines again, for the iterations that follow.
inline void expect_same_lines(const char* plugin, const std::string& printed,
                              const std::string& literal_printed) {
    const std::vector<std::string> lines = lines_of(printed);
    std::string expected;
    for (const std::string& line : lines) {
        expected += as_recorded(line);
    }
    expected = unsigned_nans(expected);
    const std::string literal = unsigned_nans(literal_printed);
    if (literal.compare(0, expected.size(), expected) != 0) {
        finding(plugin, "progress lines",
                "printed\n" + printed + "the literal run\n" + literal_printed);
    }
    if (expected.size() < literal.size() && lines.empty()) {
        finding(plugin, "progress lines", "none printed, the literal run\n" + literal_printed);
    }
    const auto repeats_with_period = [&](std::size_t period) {
        if (lines.size() < period) {
            return false;
        }
        std::size_t at = expected.size();
        for (std::size_t iteration = lines.size(); at < literal.size(); ++iteration) {
            const std::string& source =
                lines[lines.size() - period + (iteration - lines.size()) % period];
            const std::string repeat = unsigned_nans(as_recorded(
                "smo_iter " + std::to_string(iteration) + source.substr(source.find(':'))));
            if (literal.compare(at, repeat.size(), repeat) != 0) {
                return false;
            }
            at += repeat.size();
        }
        return true;
    };
    if (expected.size() < literal.size() && !repeats_with_period(1) && !repeats_with_period(2)) {
        finding(plugin, "progress lines",
                "printed\n" + printed +
                    "the literal run, beyond repeats of the last line or the last two\n" +
                    literal_printed);
    }
}

// linear_term - Q*alpha as the gradient plug-ins compute it, with Q the
// literal entry(i, j): each row's products subtracted in turn, j ascending.
template <class Entry>
std::vector<double> literal_gradient(std::int32_t n_vars, const double* alpha,
                                     const double* linear_term, const Entry& entry) {
    std::vector<double> gradient(static_cast<std::size_t>(n_vars > 0 ? n_vars : 0));
    for (std::int32_t i = 0; i < n_vars; ++i) {
        double acc = linear_term[i];
        for (std::int32_t j = 0; j < n_vars; ++j) {
            const double product = entry(i, j) * alpha[j];
            acc = acc - product;
        }
        gradient[static_cast<std::size_t>(i)] = acc;
    }
    return gradient;
}

// The literal engine's alpha and progress lines for an accepted list; the
// engine's other inputs come from the caller, as each plug-in passes them.
struct LiteralRun {
    std::vector<double> alpha;
    std::vector<double> gradient;  // the working gradient where the run ended
    std::string printed;
};

inline LiteralRun run_literal_engine(std::int32_t n_vars, const mxArray* alpha,
                                     const double* gradient, const double* lower_bound,
                                     const double* upper_bound, const double* group_of,
                                     std::int32_t num_groups, literal::Accessor accessor,
                                     const void* context, std::int32_t max_iterations,
                                     double tolerance, std::int32_t quiet) {
    LiteralRun run{substitute_host::values_of(alpha),
                   std::vector<double>(gradient, gradient + (n_vars > 0 ? n_vars : 0)),
                   {}};
    literal::run_with_accessor(n_vars, run.alpha.data(), run.gradient.data(), lower_bound,
                               upper_bound, group_of, num_groups, accessor, context, max_iterations,
                               tolerance, quiet, &run.printed);
    return run;
}

// Output 0 of an optimizer and what it printed, against the literal run.
inline void expect_literal_run(const char* plugin, const mxArray* result,
                               const LiteralRun& literal) {
    expect_same_bits(plugin, "alpha", substitute_host::values_of(result), literal.alpha);
    expect_same_lines(plugin, substitute_host::console_text(), literal.printed);
}

// A literal run's progress lines, one record per iteration: each from its
// "smo_iter " to the next (a line cut at 255 characters lost its newline).
inline std::vector<std::string> records_of(const std::string& printed) {
    std::vector<std::string> records;
    for (std::size_t at = printed.find("smo_iter "); at != std::string::npos;) {
        const std::size_t next = printed.find("smo_iter ", at + 1);
        records.push_back(printed.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    return records;
}

inline const mxArray* info_field(const char* plugin, const mxArray* info, const char* name) {
    const mxArray* field = substitute_host::field_of(info, name);
    if (field == nullptr) {
        finding(plugin, "info without a field", name);
    }
    return field;
}

// Output 0 of an optimizer, what it printed and, with info, how the run ended
// and info.gradient, against the literal engine: literal_engine(cap,
// tolerance, quiet) runs it on the call's inputs. Without info, as
// expect_literal_run. With info, the literal run prints every line, and
// info.iterations (the plug-in's steps) tells where its run ended:
//  - alpha has the bits of the literal run to max_iterations, or to
//    info.iterations when the stop is 'time_limit';
//  - the stop agrees with the literal run's steps: as many for 'tolerance'
//    and 'no_pair', and the cap for 'max_iterations'; after 'stalled' and
//    'cycled' the literal run goes on to the cap; 'time_limit' only under a
//    limit shorter than any call takes, before an iteration the cap allows,
//    and always before the first step under a limit of 0;
//  - the printed lines are the literal run's up to the plug-in's end, only
//    those of iterations that are multiples of 'PrintEvery' and the last;
//  - info.gradient is the literal run's gradient, after a tolerance stop
//    with the last step's update, which the engine leaves undone (the
//    literal run to info.iterations that never stops on the tolerance).
template <class LiteralEngine>
void expect_optimizer_run(const char* plugin, const mxArray* result, const mxArray* info,
                          const Options& options, std::int32_t max_iterations, double tolerance,
                          std::int32_t quiet, const LiteralEngine& literal_engine) {
    if (info == nullptr) {
        expect_literal_run(plugin, result, literal_engine(max_iterations, tolerance, quiet));
        return;
    }
    const std::int32_t cap = max_iterations > 0 ? max_iterations : 0;
    const std::string stop = substitute_host::text_of(info_field(plugin, info, "stop"));
    const std::vector<double> counted =
        substitute_host::values_of(info_field(plugin, info, "iterations"));
    if (counted.size() != 1 || !(counted[0] >= 0.0 && counted[0] <= cap) ||
        counted[0] != std::floor(counted[0])) {
        finding(plugin, "info.iterations", "not a count up to the cap");
    }
    const std::int32_t steps = static_cast<std::int32_t>(counted[0]);
    const bool timed = stop == "time_limit";
    const LiteralRun literal = literal_engine(timed ? steps : max_iterations, tolerance, 0);
    expect_same_bits(plugin, "alpha", substitute_host::values_of(result), literal.alpha);

    const std::vector<std::string> records = records_of(literal.printed);
    const std::size_t literal_steps = records.size();
    const std::size_t taken = static_cast<std::size_t>(steps);
    bool agrees = false;
    if (stop == "tolerance" || stop == "no_pair") {
        agrees = taken == literal_steps;
    } else if (stop == "max_iterations") {
        agrees = taken == literal_steps && steps == cap;
    } else if (stop == "stalled" || stop == "cycled") {
        agrees =
            steps >= 2 && taken <= literal_steps && literal_steps == static_cast<std::size_t>(cap);
    } else if (timed) {
        agrees = options.time_limit < 1e3 && steps < cap && taken == literal_steps;
    }
    if (options.time_limit == 0.0 && cap > 0) {
        agrees = agrees && timed && steps == 0;
    }
    if (!agrees) {
        finding(plugin, "info.stop and info.iterations against the literal run",
                stop + " after " + std::to_string(steps) + " steps; the literal run took " +
                    std::to_string(literal_steps) + ", the cap " + std::to_string(cap));
    }

    const std::int32_t every = options.print_every >= 2147483647.0
                                   ? INT32_MAX
                                   : static_cast<std::int32_t>(options.print_every);
    std::string expected;
    for (std::int32_t r = 0; quiet == 0 && r < steps; ++r) {
        if (r % every == 0 || r == steps - 1) {
            expected += records[static_cast<std::size_t>(r)];
        }
    }
    const std::string printed = substitute_host::console_text();
    std::string recorded;
    for (const std::string& line : lines_of(printed)) {
        recorded += as_recorded(line);
    }
    if (unsigned_nans(recorded) != unsigned_nans(expected)) {
        finding(plugin, "progress lines",
                "printed\n" + printed + "the literal run's lines to the plug-in's end, " +
                    std::to_string(every) + " apart\n" + expected);
    }

    const std::vector<double> gradient =
        substitute_host::values_of(info_field(plugin, info, "gradient"));
    if (stop == "tolerance") {
        expect_same_bits(plugin, "info.gradient", gradient,
                         literal_engine(steps, -INFINITY, 1).gradient);
    } else {
        expect_same_bits(plugin, "info.gradient", gradient, literal.gradient);
    }
}

}  // namespace fuzz
