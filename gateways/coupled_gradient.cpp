// coupled_gradient: linear_term - Q*alpha for the coupled kernel, the starting
// gradient that coupled_optimizer takes.
//
//   inputs  1 primary_tensor   2 secondary_tensor  3 sample_index (rows: n_vars)
//           4 block_label      5 component_index   6 alpha   7 linear_term
//           8, 9 never read   10 base_weights (rows: N)
//          11 B   12 C   13 gamma
//   output  1 an n_vars x 1 matrix
//
// The inputs are declared in api/plugin_inputs.hpp.
#include "api/plugin_inputs.hpp"
#include "api/solve.hpp"
#include "mex.h"
#include "plugin_call.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    smo::host::call_gradient(
        smo::api::kCoupledGradient,
        [](auto&&... arguments) { return smo::api::coupled_gradient(arguments...); }, nlhs, plhs,
        nrhs, prhs);
}
