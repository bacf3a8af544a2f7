// coupled_optimizer: the grouped SMO solver on the coupled two-tensor kernel,
// with the selection groups given by group_index.
//
//   inputs  0 primary_tensor   1 secondary_tensor  2 group_index (1 .. 2*B)
//           3 sample_index (rows: n_vars)  4 block_label  5 component_index
//           6 alpha   7 gradient   8 lower_bound   9 upper_bound
//          10 base_weights (rows: N)  11 B  12 C  13 gamma
//          14 max_iterations  15 tolerance  16 quiet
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
constexpr const char* kInputNames[] = {"primary_tensor",
                                       "secondary_tensor",
                                       "group_index",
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
                                       "gamma",
                                       "max_iterations",
                                       "tolerance",
                                       "quiet"};

// The most outputs a call may ask for: alpha and info.
constexpr int kMaxOutputs = 2;

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    using namespace smo::host;

    // Every input is checked before the result array or any scratch exists, so
    // an error leaks nothing.
    const InputChecks check("coupled_optimizer", kInputNames, nrhs, prhs);
    check.outputs(nlhs, kMaxOutputs);
    const smo::KernelLayout layout = check.layout(11, 12, 10);
    check.group_count_fits(11, layout, 2);
    const double gamma = check.gamma(13);
    const std::int32_t max_iterations = check.iteration_cap(14);
    const double tolerance = check.scalar(15);
    const std::int32_t quiet = check.flag(16);
    const std::int32_t n_vars = check.variable_count(3);
    const std::int32_t tag_count = coupled_tag_count(n_vars);
    check.holds({2, 6, 7, 8, 9}, n_vars, "n_vars");
    check.holds({3, 4, 5}, tag_count, "ceil(n_vars/2)");
    check.tensors({0, 1}, layout);
    check.tags(3, 4, 5, tag_count, layout);
    check.groups(2, n_vars, 2 * layout.num_samples, "2*B");
    const OptimizerOptions options = read_optimizer_options("coupled_optimizer", 17, nrhs, prhs);

    OptimizerInputs in{};
    in.alpha = prhs[6];
    in.gradient = data_of(prhs[7]);
    in.lower_bound = data_of(prhs[8]);
    in.upper_bound = data_of(prhs[9]);
    in.group_of = data_of(prhs[2]);
    in.quiet = quiet;
    in.n_vars = n_vars;
    in.max_iterations = max_iterations;
    in.tolerance = tolerance;
    in.cache_bytes = options.cache_bytes();

    smo::CoupledKernel kernel{};
    kernel.primary_tensor = data_of(prhs[0]);
    kernel.secondary_tensor = data_of(prhs[1]);
    kernel.tags = {data_of(prhs[3]), data_of(prhs[4]), data_of(prhs[5])};
    kernel.base_weights = data_of(prhs[10]);
    kernel.layout = layout;
    kernel.n_vars = in.n_vars;
    kernel.gamma = gamma;

    in.num_groups = 2 * kernel.layout.num_samples;
    const OptimizerOutputs out =
        optimize_copy_of_alpha("coupled_optimizer", in, kernel, nlhs >= 2, HostInterrupt{});
    plhs[0] = out.alpha;
    if (out.info != nullptr) {
        plhs[1] = out.info;
    }
}
