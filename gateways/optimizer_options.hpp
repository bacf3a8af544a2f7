// The optimizers' trailing name-value options, after their last documented
// input, the MATLAB way: coupled_optimizer(..., quiet, 'CacheMB', 256).
//
// The trailing inputs are options only when the first of them is an option
// name (in any case). Callers that pass other extra inputs keep working: a
// first extra input that is text but no option name raises the warning
// "<plugin>:unknownOption" and, like any other extra inputs, is ignored. Once
// the trailing inputs are options, every name must be known and have a valid
// value, or the call fails with "<plugin>:badOption" before anything is
// allocated. Messages number the inputs from 1, as the caller counts them.
//
//   'CacheMB'  memory for cached kernel entries, in MiB: any non-negative
//              number (Inf: as much as the run can use); 0, the default,
//              runs without a cache.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdio>

#include "host_interface.hpp"
#include "mex.h"

namespace smo::host {

struct OptimizerOptions {
    double cache_mib = 0.0;

    double cache_bytes() const { return cache_mib * 1048576.0; }
};

namespace detail {

inline constexpr const char* kOptionNames = "'CacheMB'";

// Whether input is text equal to name in any case. The text, as far as it
// fits, is left in buffer for the messages.
template <std::size_t Size>
bool is_option_name(const mxArray* input, const char* name, char (&buffer)[Size]) {
    buffer[0] = '\0';
    if (!mxIsChar(input)) {
        return false;
    }
    const bool whole = mxGetString(input, buffer, Size) == 0;
    std::size_t k = 0;
    for (; name[k] != '\0'; ++k) {
        if (std::tolower(static_cast<unsigned char>(buffer[k])) !=
            std::tolower(static_cast<unsigned char>(name[k]))) {
            return false;
        }
    }
    return whole && buffer[k] == '\0';
}

[[noreturn]] inline void fail_option(const char* plugin, const char* text) {
    raise_error(plugin, "badOption", text);
}

}  // namespace detail

// Reads the options from input first_option (0-based) on; nrhs inputs in
// all.
inline OptimizerOptions read_optimizer_options(const char* plugin, int first_option, int nrhs,
                                               const mxArray* const prhs[]) {
    OptimizerOptions options;
    if (nrhs <= first_option) {
        return options;
    }
    char name[64];
    char text[256];
    if (!detail::is_option_name(prhs[first_option], "CacheMB", name)) {
        if (mxIsChar(prhs[first_option])) {
            std::snprintf(text, sizeof text,
                          "argument %d ('%s') is not an option name (the options are %s); it and "
                          "the inputs after it are ignored",
                          first_option + 1, name, detail::kOptionNames);
            char identifier[96];
            std::snprintf(identifier, sizeof identifier, "%s:unknownOption", plugin);
#if defined(HAVE_OCTAVE)
            mexWarnMsgIdAndTxt(identifier, "%s", text);
#else
            mexWarnMsgIdAndTxt(identifier, "%s: %s", plugin, text);
#endif
        }
        return options;
    }
    for (int position = first_option; position < nrhs; position += 2) {
        const int number = position + 1;
        if (!detail::is_option_name(prhs[position], "CacheMB", name)) {
            char quoted[72];
            std::snprintf(quoted, sizeof quoted, mxIsChar(prhs[position]) ? "'%s'" : "%s",
                          mxIsChar(prhs[position]) ? name : "not text");
            std::snprintf(text, sizeof text,
                          "argument %d (%s) is not an option name; after argument %d the inputs "
                          "are name-value pairs with the names %s",
                          number, quoted, first_option, detail::kOptionNames);
            detail::fail_option(plugin, text);
        }
        if (position + 1 >= nrhs) {
            std::snprintf(text, sizeof text, "argument %d ('%s') has no value after it", number,
                          name);
            detail::fail_option(plugin, text);
        }
        const mxArray* value = prhs[position + 1];
        const bool real_scalar = mxIsDouble(value) && !mxIsComplex(value) && !mxIsSparse(value) &&
                                 mxGetNumberOfElements(value) == 1;
        const double mib = real_scalar ? scalar_of(value) : 0.0;
        if (!real_scalar || std::isnan(mib) || mib < 0.0) {
            char got[48];
            if (!real_scalar) {
                std::snprintf(got, sizeof got, "not a real double scalar");
            } else if (std::isnan(mib)) {
                std::snprintf(got, sizeof got, "NaN");
            } else if (std::isinf(mib)) {
                std::snprintf(got, sizeof got, "-Inf");
            } else {
                std::snprintf(got, sizeof got, "%.16g", mib);
            }
            std::snprintf(text, sizeof text,
                          "argument %d (the value of '%s') is %s; it needs a non-negative number "
                          "of MiB",
                          number + 1, name, got);
            detail::fail_option(plugin, text);
        }
        options.cache_mib = mib;
    }
    return options;
}

}  // namespace smo::host
