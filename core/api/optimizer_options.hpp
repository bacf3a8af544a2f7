// The optimizers' trailing name-value options, after their last documented
// input, the MATLAB way: coupled_optimizer(..., quiet, 'CacheMB', 256).
//
// The trailing inputs are options only when the first of them is an option
// name (in any case). Callers that pass other extra inputs keep working: a
// first extra input that is text but no option name gives the warning
// "unknownOption" and, like any other extra inputs, is ignored. Once the
// trailing inputs are options, every name must be known and have a valid
// value, or the call fails with "badOption" before anything is allocated.
// Messages number the inputs from 1, as the caller counts them.
#pragma once

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "array_view.hpp"
#include "diagnostic.hpp"
#include "settings.hpp"

namespace smo::api {

// One option: a real double scalar that `accepts` admits.
struct OptionSpec {
    const char* name;     // as the caller writes it, in any case
    const char* keyword;  // the keyword argument of hosts that have them
    const char* needs;    // what the value must be, for the messages
    bool (*accepts)(double value);
    void (*store)(Settings& settings, double value);
};

inline constexpr OptionSpec kOptimizerOptions[] = {
    {"CacheMB", "cache_mb", "a non-negative number of MiB",
     [](double mib) { return !std::isnan(mib) && mib >= 0.0; },
     [](Settings& settings, double mib) { settings.cache_mib = mib; }},
    // Inf, or anything past 32 bits, prints the first and the last line only.
    {"PrintEvery", "print_every", "a whole number from 1 up (Inf: the first and last lines only)",
     [](double k) { return k >= 1.0 && (std::isinf(k) || k == std::floor(k)); },
     [](Settings& settings, double k) {
         settings.print_every = k >= 2147483647.0 ? INT32_MAX : static_cast<std::int32_t>(k);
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

// The option whose name the input is, in any case; null when it is none.
inline const OptionSpec* option_named(const ArrayView& input, OptionText& text) {
    text = option_text(input);
    if (input.element != ElementClass::text || !text.whole) {
        return nullptr;
    }
    for (const OptionSpec& option : kOptimizerOptions) {
        std::size_t k = 0;
        while (option.name[k] != '\0' &&
               std::tolower(static_cast<unsigned char>(text.text[k])) ==
                   std::tolower(static_cast<unsigned char>(option.name[k]))) {
            ++k;
        }
        if (option.name[k] == '\0' && text.text[k] == '\0') {
            return &option;
        }
    }
    return nullptr;
}

// "'CacheMB'", or "'A', 'B'" once there are more.
inline void option_names(char (&text)[128]) {
    std::size_t used = 0;
    text[0] = '\0';
    for (const OptionSpec& option : kOptimizerOptions) {
        const int written = std::snprintf(text + used, sizeof text - used,
                                          used == 0 ? "'%s'" : ", '%s'", option.name);
        used += written > 0 ? static_cast<std::size_t>(written) : 0;
        if (used >= sizeof text) {
            break;
        }
    }
}

inline void describe_value(char (&text)[48], const ArrayView& value) {
    if (!value.is_real_full_double() || value.element_count != 1) {
        std::snprintf(text, sizeof text, "not a real double scalar");
    } else if (std::isnan(value.data[0])) {
        std::snprintf(text, sizeof text, "NaN");
    } else if (std::isinf(value.data[0])) {
        std::snprintf(text, sizeof text, value.data[0] > 0 ? "Inf" : "-Inf");
    } else {
        std::snprintf(text, sizeof text, "%.16g", value.data[0]);
    }
}

}  // namespace detail

struct OptionsRead {
    Diagnostic error;  // badOption: the call must fail
    // unknownOption: the call goes on.
    Diagnostic warnings[2];
    std::size_t warning_count = 0;
};

// Reads the options from inputs[first] (0-based) on, of count inputs in all,
// into settings.
inline OptionsRead read_optimizer_options(const ArrayView* inputs, std::int32_t first,
                                          std::int32_t count, Settings& settings) {
    OptionsRead read;
    if (count <= first) {
        return read;
    }
    char names[128];
    detail::option_names(names);
    detail::OptionText name;
    if (detail::option_named(inputs[first], name) == nullptr) {
        if (inputs[first].element == ElementClass::text) {
            read.warnings[read.warning_count++] = make_warning(
                "unknownOption", first + 1,
                "argument %d ('%s') is not an option name (the options are %s); it and the "
                "inputs after it are ignored",
                first + 1, name.text, names);
        }
        return read;
    }
    for (std::int32_t position = first; position < count; position += 2) {
        const std::int32_t number = position + 1;
        const OptionSpec* option = detail::option_named(inputs[position], name);
        if (option == nullptr) {
            const bool text = inputs[position].element == ElementClass::text;
            char quoted[72];
            std::snprintf(quoted, sizeof quoted, text ? "'%s'" : "%s",
                          text ? name.text : "not text");
            read.error = make_diagnostic("badOption", number,
                                         "argument %d (%s) is not an option name; after "
                                         "argument %d the inputs are name-value pairs with the "
                                         "names %s",
                                         number, quoted, first, names);
            return read;
        }
        if (position + 1 >= count) {
            read.error = make_diagnostic(
                "badOption", number, "argument %d ('%s') has no value after it", number, name.text);
            return read;
        }
        const ArrayView& value = inputs[position + 1];
        const bool real_scalar = value.is_real_full_double() && value.element_count == 1;
        if (!real_scalar || !option->accepts(value.data[0])) {
            char got[48];
            detail::describe_value(got, value);
            read.error = make_diagnostic("badOption", number + 1,
                                         "argument %d (the value of '%s') is %s; it needs %s",
                                         number + 1, name.text, got, option->needs);
            return read;
        }
        option->store(settings, value.data[0]);
    }
    return read;
}

}  // namespace smo::api
