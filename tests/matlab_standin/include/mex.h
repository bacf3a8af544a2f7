// The mex.h of the MATLAB stand-ins: the substitute host's, for plug-ins built
// with the 32-bit-compatible array API only (MX_COMPAT_32, which mex
// -compatibleArrayDims defines), as every MATLAB build of this project is.
#pragma once

#ifndef MX_COMPAT_32
#error "MX_COMPAT_32 is not defined: not built for the 32-bit-compatible array API"
#endif

#include "../../substitute_host/mex.h"
