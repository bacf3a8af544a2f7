// The optimizers' trailing name-value options, after their last documented
// input, the MATLAB way: coupled_optimizer(..., quiet, 'CacheMB', 256).
//
// The trailing inputs are options only when the first of them is an option
// name (in any case). Callers that pass other extra inputs keep working: a
// first extra input that is text but no option name gives the warning
// "unknownOption" and, like any other extra inputs, is ignored. Once the
// trailing inputs are options, every name must be known and have a valid
// value, or the call fails with "badOption" before anything is allocated.
// Octave's messages number the inputs from 1, as the caller counts them;
// Python's name them as the function's *trailing inputs (trailing[0], ...),
// or by the keyword of an option given as one (wording.hpp).
//
// The options may also come as one struct, the way MATLAB users pass
// optimiser settings (opts.CacheMB = 64; coupled_optimizer(..., quiet,
// opts)), with name-value pairs after it if any; a field that is no option
// name gives unknownOption and is ignored.
#pragma once

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "api/array_view.hpp"
#include "api/diagnostic.hpp"
#include "api/settings.hpp"
#include "api/wording.hpp"

namespace smo::api {

// One option: a real double scalar that `accepts` admits, or the option's
// word, when it has one.
struct OptionSpec {
    const char* name;     // as the caller writes it, in any case
    const char* keyword;  // the keyword argument of hosts that have them
    const char* needs;    // what the value must be, for the messages
    bool (*accepts)(double value);
    void (*store)(Settings& settings, double value);
    // A text value the option also takes, in any case (null: none), and what
    // it sets.
    const char* word = nullptr;
    void (*store_word)(Settings& settings) = nullptr;
};

inline constexpr OptionSpec kOptimizerOptions[] = {
    // 'auto': the budget of cache_rule.hpp, worked out per call.
    {"CacheMB", "cache_mb", "a non-negative number of MiB, or 'auto'",
     [](double mib) { return !std::isnan(mib) && mib >= 0.0; },
     [](Settings& settings, double mib) {
         settings.cache_mib = mib;
         settings.cache_auto = false;
     },
     "auto", [](Settings& settings) { settings.cache_auto = true; }},
    // Inf, or anything past 32 bits, prints the first and the last line only.
    {"PrintEvery", "print_every", "a whole number from 1 up (Inf: the first and last lines only)",
     [](double k) { return k >= 1.0 && (std::isinf(k) || k == std::floor(k)); },
     [](Settings& settings, double k) {
         settings.print_every = k >= 2147483647.0 ? INT32_MAX : static_cast<std::int32_t>(k);
     }},
    {"Threads", "threads", "a whole number from 0 up (0: every core the process may use)",
     [](double k) { return k >= 0.0 && !std::isinf(k) && k == std::floor(k); },
     [](Settings& settings, double k) {
         settings.threads = k >= 256.0 ? 256 : static_cast<std::int32_t>(k);
     }},
    {"TimeLimit", "time_limit", "a non-negative number of seconds (Inf: no limit)",
     [](double seconds) { return !std::isnan(seconds) && seconds >= 0.0; },
     [](Settings& settings, double seconds) { settings.time_limit = seconds; }},
};

namespace detail {

// Text as far as a host's 64-character name buffer holds it, which is what
// the messages quote; `whole` when nothing was cut.
struct OptionText {
    char text[64] = "";
    bool whole = false;
};

inline OptionText option_text(const ArrayView& input) {
    OptionText result;
    if (input.element != ElementClass::text || input.text == nullptr) {
        return result;
    }
    std::snprintf(result.text, sizeof result.text, "%s", input.text);
    result.whole = input.element_count < sizeof result.text;
    return result;
}

// Whether text is word, in any case.
inline bool same_in_any_case(const char* text, const char* word) {
    std::size_t k = 0;
    while (word[k] != '\0' && std::tolower(static_cast<unsigned char>(text[k])) ==
                                  std::tolower(static_cast<unsigned char>(word[k]))) {
        ++k;
    }
    return word[k] == '\0' && text[k] == '\0';
}

// The option of this name, in any case; null when there is none.
inline const OptionSpec* option_by_name(const char* name) {
    for (const OptionSpec& option : kOptimizerOptions) {
        if (same_in_any_case(name, option.name)) {
            return &option;
        }
    }
    return nullptr;
}

// The option whose name the input is, in any case; null when it is none.
inline const OptionSpec* option_named(const ArrayView& input, OptionText& text) {
    text = option_text(input);
    if (input.element != ElementClass::text || !text.whole) {
        return nullptr;
    }
    return option_by_name(text.text);
}

inline void describe_value(char (&text)[48], const ArrayView& value, bool python) {
    if (!value.is_real_number() || value.element_count != 1) {
        std::snprintf(text, sizeof text, "%s",
                      python ? "not a real number" : "not a real double scalar");
    } else if (std::isnan(value.number())) {
        std::snprintf(text, sizeof text, "%s", python ? "nan" : "NaN");
    } else if (std::isinf(value.number())) {
        std::snprintf(text, sizeof text, "%s",
                      value.number() > 0 ? (python ? "inf" : "Inf") : (python ? "-inf" : "-Inf"));
    } else {
        std::snprintf(text, sizeof text, "%.16g", value.number());
    }
}

// The value of an option, or why it is none: a real double scalar that the
// option accepts, or the option's word as one row of text.
inline bool read_value(const OptionSpec& option, const ArrayView& value, Settings& settings,
                       char (&got)[48], bool python) {
    if (option.word != nullptr && value.element == ElementClass::text && value.text != nullptr &&
        value.rows() <= 1 && same_in_any_case(value.text, option.word)) {
        option.store_word(settings);
        return true;
    }
    const bool real_scalar = value.is_real_number() && value.element_count == 1;
    if (!real_scalar || !option.accepts(value.number())) {
        describe_value(got, value, python);
        return false;
    }
    option.store(settings, value.number());
    return true;
}

// "'CacheMB'", or "'A', 'B'" once there are more; with keywords, then
// ", or the keywords cache_mb, ...".
inline void option_names(char (&text)[192], bool keywords = false) {
    std::size_t used = 0;
    text[0] = '\0';
    const auto append = [&text, &used](const char* format, const char* name) {
        if (used < sizeof text) {
            const int written = std::snprintf(text + used, sizeof text - used, format, name);
            used += written > 0 ? static_cast<std::size_t>(written) : 0;
        }
    };
    for (const OptionSpec& option : kOptimizerOptions) {
        append(used == 0 ? "'%s'" : ", '%s'", option.name);
    }
    if (keywords) {
        bool first = true;
        for (const OptionSpec& option : kOptimizerOptions) {
            append(first ? ", or the keywords %s" : ", %s", option.keyword);
            first = false;
        }
    }
}

// How a Python message names trailing input `position` (from 0 in the
// call's list, whose trailing inputs start at `first`): "trailing[j]", its
// place among the inputs after the last parameter that came by position.
struct TrailingName {
    char text[32] = "";
};
inline TrailingName trailing_name(const Wording& words, std::int32_t first, std::int32_t position) {
    std::int32_t j = 0;
    for (std::int32_t k = first; k < position; ++k) {
        j += words.keyword(k) ? 0 : 1;
    }
    TrailingName name;
    std::snprintf(name.text, sizeof name.text, "trailing[%d]", j);
    return name;
}

}  // namespace detail

struct OptionsRead {
    Diagnostic error;  // badOption: the call must fail
    // unknownOption: the call goes on.
    Diagnostic warnings[2];
    std::size_t warning_count = 0;
};

namespace detail {

// The options of a 1x1 struct, one field each (opts.CacheMB = 64), the field
// names in any case. An unknown field is ignored with the warning
// unknownOption, which names the first and counts the others.
inline void read_options_struct(const ArrayView& options, std::int32_t number, const char* names,
                                Settings& settings, OptionsRead& read, const Wording& words,
                                const char* python_name) {
    const bool python = words.python();
    if (options.element_count != 1 || options.fields == nullptr) {
        const auto elements = static_cast<unsigned long long>(options.element_count);
        read.error = python ? make_diagnostic("badOption", number,
                                              "%s is a list of %llu dicts; the options come "
                                              "as one dict or as name-value pairs",
                                              python_name, elements)
                            : make_diagnostic("badOption", number,
                                              "argument %d is a struct array of %llu elements; "
                                              "the options come as one struct (1x1) or as "
                                              "name-value pairs",
                                              number, elements);
        return;
    }
    const char* unknown = nullptr;
    std::uint64_t unknown_count = 0;
    for (std::uint64_t f = 0; f < options.field_count; ++f) {
        const OptionSpec* option = option_by_name(options.field_names[f]);
        if (option == nullptr) {
            unknown = unknown == nullptr ? options.field_names[f] : unknown;
            ++unknown_count;
            continue;
        }
        char got[48];
        if (!read_value(*option, options.fields[f], settings, got, python)) {
            read.error =
                python
                    ? make_diagnostic("badOption", number, "%s (its key '%s') is %s; it needs %s",
                                      python_name, options.field_names[f], got, option->needs)
                    : make_diagnostic("badOption", number,
                                      "argument %d (its field '%s') is %s; it needs %s", number,
                                      options.field_names[f], got, option->needs);
            return;
        }
    }
    if (unknown != nullptr) {
        char others[64] = "";
        if (unknown_count > 1) {
            std::snprintf(others, sizeof others, " (and %llu more)",
                          static_cast<unsigned long long>(unknown_count - 1));
        }
        read.warnings[read.warning_count++] =
            python ? make_warning("unknownOption", number,
                                  "%s has the key '%s'%s, which is no option name (the options "
                                  "are %s); it is ignored",
                                  python_name, unknown, others, names)
                   : make_warning("unknownOption", number,
                                  "argument %d has the field '%s'%s, which is no option name "
                                  "(the options are %s); it is ignored",
                                  number, unknown, others, names);
    }
}

}  // namespace detail

// Reads the options from inputs[first] (0-based) on, of count inputs in all,
// into settings: name-value pairs, or one options struct and then, if any,
// name-value pairs, which override its fields. The messages are worded as
// `words` says.
inline OptionsRead read_optimizer_options(const ArrayView* inputs, std::int32_t first,
                                          std::int32_t count, Settings& settings,
                                          const Wording& words = {}) {
    OptionsRead read;
    if (count <= first) {
        return read;
    }
    const bool python = words.python();
    const auto python_name = [&words, first](std::int32_t position) {
        return detail::trailing_name(words, first, position);
    };
    char names[192];
    detail::option_names(names);
    // Python's messages name the keywords too.
    char names_and_keywords[192] = "";
    if (python) detail::option_names(names_and_keywords, true);
    detail::OptionText name;
    std::int32_t pairs_from = first;
    if (inputs[first].element == ElementClass::structure) {
        detail::read_options_struct(inputs[first], first + 1, names, settings, read, words,
                                    python_name(first).text);
        if (read.error) {
            return read;
        }
        pairs_from = first + 1;
    } else if (detail::option_named(inputs[first], name) == nullptr) {
        if (inputs[first].element == ElementClass::text && python) {
            read.warnings[read.warning_count++] = make_warning(
                "unknownOption", first + 1,
                "%s ('%s') is not an option name (the options are %s); it and the inputs after "
                "it are ignored",
                python_name(first).text, name.text, names_and_keywords);
        } else if (inputs[first].element == ElementClass::text) {
            read.warnings[read.warning_count++] = make_warning(
                "unknownOption", first + 1,
                "argument %d ('%s') is not an option name (the options are %s); it and the "
                "inputs after it are ignored",
                first + 1, name.text, names);
        }
        return read;
    }
    for (std::int32_t position = pairs_from; position < count; position += 2) {
        const std::int32_t number = position + 1;
        const OptionSpec* option = detail::option_named(inputs[position], name);
        if (option == nullptr) {
            const bool text = inputs[position].element == ElementClass::text;
            char quoted[72];
            std::snprintf(quoted, sizeof quoted, text ? "'%s'" : "%s",
                          text     ? name.text
                          : python ? "not a str"
                                   : "not text");
            if (python) {
                read.error = make_diagnostic(
                    "badOption", number,
                    "%s (%s) is not an option name; from %s on the inputs are name-value pairs "
                    "with the names %s",
                    python_name(position).text, quoted, python_name(pairs_from).text,
                    names_and_keywords);
                return read;
            }
            read.error = make_diagnostic("badOption", number,
                                         "argument %d (%s) is not an option name; after "
                                         "argument %d the inputs are name-value pairs with the "
                                         "names %s",
                                         number, quoted, pairs_from, names);
            return read;
        }
        if (position + 1 >= count) {
            read.error =
                python ? make_diagnostic("badOption", number, "%s ('%s') has no value after it",
                                         python_name(position).text, name.text)
                       : make_diagnostic("badOption", number,
                                         "argument %d ('%s') has no value after it", number,
                                         name.text);
            return read;
        }
        char got[48];
        if (!detail::read_value(*option, inputs[position + 1], settings, got, python)) {
            const bool real =
                inputs[position + 1].is_real_number() && inputs[position + 1].element_count == 1;
            if (python && words.keyword(position)) {
                read.error = real
                                 ? make_diagnostic("badOption", number + 1,
                                                   "%s=%s is not allowed; it needs %s",
                                                   option->keyword, got, option->needs)
                                 : make_diagnostic("badOption", number + 1, "%s is %s; it needs %s",
                                                   option->keyword, got, option->needs);
                return read;
            }
            if (python) {
                read.error = make_diagnostic(
                    "badOption", number + 1, "%s (the value of '%s') is %s; it needs %s",
                    python_name(position + 1).text, name.text, got, option->needs);
                return read;
            }
            read.error = make_diagnostic("badOption", number + 1,
                                         "argument %d (the value of '%s') is %s; it needs %s",
                                         number + 1, name.text, got, option->needs);
            return read;
        }
    }
    return read;
}

}  // namespace smo::api
