// kernel_tensor: the S x N x S kernel tensor of a kernel description, the
// tensor that the description stands for in the plug-ins.
//
//   input   1 K, struct('points', X, 'kernels', {{name, parameters; ...}})
//   output  1 the S x N x S tensor, S = size(X, 1), N = size(K.kernels, 1)
//
// The description's checks are in api/description_checks.hpp.
#include "builder_call.hpp"
#include "mex.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    smo::host::call_kernel_tensor(nlhs, plhs, nrhs, prhs);
}
