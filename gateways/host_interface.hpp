// The thin layer between the host's arrays and the core: everything a gateway
// reads from an input, and the console the engine prints through.
//
// Only these host operations are used: mxGetPr, mxGetM, mxGetScalar,
// mxDuplicateArray, mxCreateDoubleMatrix (mxCreateDoubleMatrix_700 under
// MATLAB's 32-bit-compatible array API) and mexPrintf; for the input checks,
// mxGetNumberOfElements, mxGetNumberOfDimensions, mxGetDimensions, mxIsEmpty,
// mxIsDouble, mxIsComplex, mxIsSparse, mxGetClassName and mexErrMsgIdAndTxt;
// for the optimizers' options (optimizer_options.hpp), mxIsChar, mxGetString
// and mexWarnMsgIdAndTxt; and, for Ctrl-C, mxDestroyArray and the host's
// interrupt flag (host_interrupt.hpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kernel_layout.hpp"
#include "mex.h"

namespace smo::host {

// The input's real doubles, contiguous in column-major order.
inline const double* data_of(const mxArray* input) { return mxGetPr(input); }

// The row count, cut to its low 32 bits and taken as a signed integer.
inline std::int32_t rows_of(const mxArray* input) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(mxGetM(input)));
}

// The first element as a double.
inline double scalar_of(const mxArray* input) { return mxGetScalar(input); }

// The first element truncated toward zero (2.9 gives 2, -2.9 gives -2).
inline std::int32_t integer_of(const mxArray* input) {
    return truncate_to_int32(mxGetScalar(input));
}

// The row count as the host gives it, not cut.
inline std::uint64_t full_rows_of(const mxArray* input) {
    return static_cast<std::uint64_t>(mxGetM(input));
}

// The number of elements, over all dimensions.
inline std::uint64_t element_count_of(const mxArray* input) {
    return static_cast<std::uint64_t>(mxGetNumberOfElements(input));
}

// The number of dimensions, at least 2, and dimension d's length (d from 0).
inline std::uint64_t dimension_count_of(const mxArray* input) {
    return static_cast<std::uint64_t>(mxGetNumberOfDimensions(input));
}
inline std::uint64_t dimension_of(const mxArray* input, std::uint64_t d) {
    return static_cast<std::uint64_t>(mxGetDimensions(input)[d]);
}

// Raises an error through the host with the identifier "<plugin>:<reason>";
// the host does not return. The message reads "<plugin>: <text>": Octave puts
// the plug-in's name in front by itself, every other host gets it here.
[[noreturn]] inline void raise_error(const char* plugin, const char* reason, const char* text) {
    char identifier[96];
    std::snprintf(identifier, sizeof identifier, "%s:%s", plugin, reason);
#if defined(HAVE_OCTAVE)
    mexErrMsgIdAndTxt(identifier, "%s", text);
#else
    mexErrMsgIdAndTxt(identifier, "%s: %s", plugin, text);
#endif
    std::abort();  // not reached
}

// Prints the engine's progress line on the host console.
struct HostConsole {
    void operator()(const char* format, std::int32_t iteration, std::int32_t i, std::int32_t j,
                    double delta_obj, double max_top) const {
        mexPrintf(format, iteration, i, j, delta_obj, max_top);
    }
};

}  // namespace smo::host
