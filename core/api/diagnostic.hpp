// An error or a warning of the solver layer, in the form every host raises:
// the identifier "<plugin>:<reason>", the message text, and the argument it
// is about, counted from 1 as the caller counts. Fixed-size, so a host can
// keep it past the end of everything the layer allocated and raise it then.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#if !defined(SMO_PRINTF_LIKE)
#if defined(__GNUC__)
#define SMO_PRINTF_LIKE(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define SMO_PRINTF_LIKE(format_index, first_arg)
#endif
#endif

namespace smo::api {

struct Diagnostic {
    char reason[32] = "";  // empty: nothing to report
    // The argument the message is about (from 1); 0 when it names none or
    // several.
    std::int32_t argument = 0;
    char message[512] = "";

    explicit operator bool() const { return reason[0] != '\0'; }
};

inline Diagnostic make_diagnostic_v(const char* reason, std::int32_t argument, const char* format,
                                    std::va_list args) {
    Diagnostic diagnostic;
    std::snprintf(diagnostic.reason, sizeof diagnostic.reason, "%s", reason);
    diagnostic.argument = argument;
    std::vsnprintf(diagnostic.message, sizeof diagnostic.message, format, args);
    return diagnostic;
}

// An error: the call fails with it.
inline SMO_PRINTF_LIKE(3, 4) Diagnostic
    make_diagnostic(const char* reason, std::int32_t argument, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const Diagnostic diagnostic = make_diagnostic_v(reason, argument, format, args);
    va_end(args);
    return diagnostic;
}

// A warning: the host shows it and the call goes on.
inline SMO_PRINTF_LIKE(3, 4) Diagnostic
    make_warning(const char* reason, std::int32_t argument, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const Diagnostic diagnostic = make_diagnostic_v(reason, argument, format, args);
    va_end(args);
    return diagnostic;
}

// The error of an allocation that failed; what says what it was for.
inline Diagnostic out_of_memory(const char* what) {
    return make_diagnostic("outOfMemory", 0, "could not allocate %s", what);
}

}  // namespace smo::api
