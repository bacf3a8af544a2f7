// grouped_gradient: linear_term - Q*alpha for the single-tensor kernel, the
// starting gradient that grouped_optimizer takes.
//
//   inputs  1 tensor   2 sample_index (rows: n_vars)   3 block_label
//           4 component_index   5 alpha   6 linear_term   7, 8 never read
//           9 base_weights (rows: N)   10 B   11 C
//   output  1 an n_vars x 1 matrix
//
// The inputs are declared in api/plugin_inputs.hpp.
#include "api/plugin_inputs.hpp"
#include "api/solve.hpp"
#include "mex.h"
#include "plugin_call.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    smo::host::call_gradient(
        smo::api::kGroupedGradient,
        [](auto&&... arguments) { return smo::api::grouped_gradient(arguments...); }, nlhs, plhs,
        nrhs, prhs);
}
