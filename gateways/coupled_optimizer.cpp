// coupled_optimizer: the grouped SMO solver on the coupled two-tensor kernel,
// with the selection groups given by group_index.
//
//   inputs  1 primary_tensor   2 secondary_tensor  3 group_index (1 .. 2*B)
//           4 sample_index (rows: n_vars)  5 block_label  6 component_index
//           7 alpha   8 gradient   9 lower_bound  10 upper_bound
//          11 base_weights (rows: N)  12 B  13 C  14 gamma
//          15 max_iterations  16 tolerance  17 quiet
//   then the name-value options ('CacheMB'), as api/optimizer_options.hpp reads them
//   outputs 1 the optimised copy of alpha
//           2 (when asked for) info: iterations, stop, max_top, gradient
//
// The inputs are declared in api/plugin_inputs.hpp.
#include "api/plugin_inputs.hpp"
#include "api/solve.hpp"
#include "mex.h"
#include "plugin_call.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    smo::host::call_optimizer(
        smo::api::kCoupledOptimizer,
        [](auto&&... arguments) { return smo::api::coupled_optimizer(arguments...); }, nlhs, plhs,
        nrhs, prhs);
}
