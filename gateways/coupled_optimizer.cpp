// coupled_optimizer: the grouped SMO solver on the coupled two-tensor kernel,
// with the selection groups given by group_index.
//
//   inputs  0 primary_tensor   1 secondary_tensor  2 group_index (1 .. 2*B)
//           3 sample_index (rows: n_vars)  4 block_label  5 component_index
//           6 alpha   7 gradient   8 lower_bound   9 upper_bound
//          10 base_weights (rows: N)  11 B  12 C  13 gamma
//          14 max_iterations  15 tolerance  16 quiet
//   output  0 the optimised copy of alpha
#include <cstdint>

#include "host_interface.hpp"
#include "kernel_accessors.hpp"
#include "mex.h"
#include "optimize_copy.hpp"

extern "C" void mexFunction(int /*nlhs*/, mxArray* plhs[], int /*nrhs*/, const mxArray* prhs[]) {
    using namespace smo::host;

    OptimizerInputs in{};
    in.alpha = prhs[6];
    in.gradient = data_of(prhs[7]);
    in.lower_bound = data_of(prhs[8]);
    in.upper_bound = data_of(prhs[9]);
    in.group_of = data_of(prhs[2]);
    in.quiet = integer_of(prhs[16]);
    in.n_vars = rows_of(prhs[3]);
    in.max_iterations = integer_of(prhs[14]);
    in.tolerance = scalar_of(prhs[15]);

    smo::CoupledKernel kernel{};
    kernel.primary_tensor = data_of(prhs[0]);
    kernel.secondary_tensor = data_of(prhs[1]);
    kernel.tags = {data_of(prhs[3]), data_of(prhs[4]), data_of(prhs[5])};
    kernel.base_weights = data_of(prhs[10]);
    kernel.layout = {integer_of(prhs[11]), integer_of(prhs[12]), rows_of(prhs[10])};
    kernel.n_vars = in.n_vars;
    kernel.gamma = scalar_of(prhs[13]);

    in.num_groups = 2 * kernel.layout.num_samples;
    plhs[0] = optimize_copy_of_alpha("coupled_optimizer", in, kernel);
}
