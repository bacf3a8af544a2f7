// The thin layer between the host's arrays and the core: everything a gateway
// reads from an input, and the console the engine prints through.
//
// Only these host operations are used: mxGetPr, mxGetM, mxGetScalar,
// mxDuplicateArray, mxCreateDoubleMatrix (mxCreateDoubleMatrix_700 under
// MATLAB's 32-bit-compatible array API) and mexPrintf.
#pragma once

#include <cstdint>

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

// Prints the engine's progress line on the host console.
struct HostConsole {
    void operator()(const char* format, std::int32_t iteration, std::int32_t i, std::int32_t j,
                    double delta_obj, double max_top) const {
        mexPrintf(format, iteration, i, j, delta_obj, max_top);
    }
};

}  // namespace smo::host
