// grouped_optimizer: the grouped SMO solver on a single kernel tensor, with
// each variable's sample as its selection group.
//
//   inputs  1 tensor   2 sample_index (rows: n_vars; also the group)
//           3 block_label   4 component_index   5 alpha   6 gradient
//           7 lower_bound   8 upper_bound   9 base_weights (rows: N)
//          10 B  11 C  12 max_iterations  13 tolerance  14 quiet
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
        smo::api::kGroupedOptimizer,
        [](auto&&... arguments) { return smo::api::grouped_optimizer(arguments...); }, nlhs, plhs,
        nrhs, prhs);
}
