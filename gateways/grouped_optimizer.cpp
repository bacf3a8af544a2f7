// grouped_optimizer: the grouped SMO solver on a single kernel tensor, with
// each variable's sample as its selection group.
//
//   inputs  0 kernel tensor   1 sample_index (rows: n_vars; also the group)
//           2 block_label   3 component_index   4 alpha   5 gradient
//           6 lower_bound   7 upper_bound   8 base_weights (rows: N)
//           9 B  10 C  11 max_iterations  12 tolerance  13 quiet
//   output  0 the optimised copy of alpha
#include <cstdint>

#include "host_interface.hpp"
#include "kernel_accessors.hpp"
#include "mex.h"
#include "optimize_copy.hpp"

extern "C" void mexFunction(int /*nlhs*/, mxArray* plhs[], int /*nrhs*/, const mxArray* prhs[]) {
    using namespace smo::host;

    OptimizerInputs in{};
    in.alpha = prhs[4];
    in.gradient = data_of(prhs[5]);
    in.lower_bound = data_of(prhs[6]);
    in.upper_bound = data_of(prhs[7]);
    in.group_of = data_of(prhs[1]);
    in.n_vars = rows_of(prhs[1]);
    in.quiet = integer_of(prhs[13]);
    in.max_iterations = integer_of(prhs[11]);
    in.tolerance = scalar_of(prhs[12]);

    smo::SingleKernel kernel{};
    kernel.tensor = data_of(prhs[0]);
    kernel.tags = {data_of(prhs[1]), data_of(prhs[2]), data_of(prhs[3])};
    kernel.base_weights = data_of(prhs[8]);
    kernel.layout = {integer_of(prhs[9]), integer_of(prhs[10]), rows_of(prhs[8])};

    in.num_groups = kernel.layout.num_samples;
    plhs[0] = optimize_copy_of_alpha("grouped_optimizer", in, kernel);
}
