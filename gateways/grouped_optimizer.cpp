// grouped_optimizer: the grouped SMO solver on a single kernel tensor, with
// each variable's sample as its selection group.
//
//   inputs  0 kernel tensor   1 sample_index (rows: n_vars; also the group)
//           2 block_label   3 component_index   4 alpha   5 gradient
//           6 lower_bound   7 upper_bound   8 base_weights (rows: N)
//           9 B  10 C  11 max_iterations  12 tolerance  13 quiet
//   then the name-value options of optimizer_options.hpp ('CacheMB')
//   outputs 0 the optimised copy of alpha
//           1 (when asked for) info: iterations, stop, max_top, gradient
#include <cstdint>

#include "host_interface.hpp"
#include "input_checks.hpp"
#include "kernel_accessors.hpp"
#include "mex.h"
#include "optimize_copy.hpp"
#include "optimizer_options.hpp"

namespace {

// The inputs by position, as the error messages name them.
constexpr const char* kInputNames[] = {"tensor",
                                       "sample_index",
                                       "block_label",
                                       "component_index",
                                       "alpha",
                                       "gradient",
                                       "lower_bound",
                                       "upper_bound",
                                       "base_weights",
                                       "B",
                                       "C",
                                       "max_iterations",
                                       "tolerance",
                                       "quiet"};

// The most outputs a call may ask for: alpha and info.
constexpr int kMaxOutputs = 2;

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    using namespace smo::host;

    // Every input is checked before the result array or any scratch exists, so
    // an error leaks nothing. The groups are the sample indices, so the tag
    // check (1 .. B) covers them.
    const InputChecks check("grouped_optimizer", kInputNames, nrhs, prhs);
    check.outputs(nlhs, kMaxOutputs);
    const smo::KernelLayout layout = check.layout(9, 10, 8);
    const std::int32_t max_iterations = check.iteration_cap(11);
    const double tolerance = check.scalar(12);
    const std::int32_t quiet = check.flag(13);
    const std::int32_t n_vars = check.variable_count(1);
    check.holds({1, 2, 3, 4, 5, 6, 7}, n_vars, "n_vars");
    check.tensors({0}, layout);
    check.tags(1, 2, 3, n_vars, layout);
    const OptimizerOptions options = read_optimizer_options("grouped_optimizer", 14, nrhs, prhs);

    OptimizerInputs in{};
    in.alpha = prhs[4];
    in.gradient = data_of(prhs[5]);
    in.lower_bound = data_of(prhs[6]);
    in.upper_bound = data_of(prhs[7]);
    in.group_of = data_of(prhs[1]);
    in.n_vars = n_vars;
    in.quiet = quiet;
    in.max_iterations = max_iterations;
    in.tolerance = tolerance;
    in.cache_bytes = options.cache_bytes();

    smo::SingleKernel kernel{};
    kernel.tensor = data_of(prhs[0]);
    kernel.tags = {data_of(prhs[1]), data_of(prhs[2]), data_of(prhs[3])};
    kernel.base_weights = data_of(prhs[8]);
    kernel.layout = layout;

    in.num_groups = kernel.layout.num_samples;
    const OptimizerOutputs out =
        optimize_copy_of_alpha("grouped_optimizer", in, kernel, nlhs >= 2, HostInterrupt{});
    plhs[0] = out.alpha;
    if (out.info != nullptr) {
        plhs[1] = out.info;
    }
}
