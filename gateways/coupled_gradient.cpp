// coupled_gradient: linear_term - Q*alpha for the coupled kernel, the starting
// gradient that coupled_optimizer takes.
//
//   inputs  0 primary_tensor   1 secondary_tensor  2 sample_index (rows: n_vars)
//           3 block_label      4 component_index   5 alpha   6 linear_term
//           7, 8 never read    9 base_weights (rows: N)
//          10 B   11 C   12 gamma
//   output  0 an n_vars x 1 matrix
#include <cstdint>

#include "evaluate_coupled_gradient.hpp"
#include "host_interface.hpp"
#include "host_interrupt.hpp"
#include "input_checks.hpp"
#include "kernel_layout.hpp"
#include "mex.h"

namespace {

// The inputs by position, as the error messages name them; 7 and 8 are never read.
constexpr const char* kInputNames[] = {"primary_tensor",
                                       "secondary_tensor",
                                       "sample_index",
                                       "block_label",
                                       "component_index",
                                       "alpha",
                                       "linear_term",
                                       nullptr,
                                       nullptr,
                                       "base_weights",
                                       "B",
                                       "C",
                                       "gamma"};

// The most outputs a call may ask for.
constexpr int kMaxOutputs = 1;

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    using namespace smo::host;

    // Every input is checked before the result exists, so an error leaks nothing.
    const InputChecks check("coupled_gradient", kInputNames, nrhs, prhs);
    check.outputs(nlhs, kMaxOutputs);
    const smo::KernelLayout layout = check.layout(10, 11, 9);
    const double gamma = check.gamma(12);
    const std::int32_t n_vars = check.variable_count(2);
    const std::int32_t tag_count = coupled_tag_count(n_vars);
    check.holds({5, 6}, n_vars, "n_vars");
    check.holds({2, 3, 4}, tag_count, "ceil(n_vars/2)");
    check.tensors({0, 1}, layout);
    check.tags(2, 3, 4, tag_count, layout);

    const double* primary_tensor = data_of(prhs[0]);
    const double* secondary_tensor = data_of(prhs[1]);
    const smo::VariableTags tags{data_of(prhs[2]), data_of(prhs[3]), data_of(prhs[4])};
    const double* alpha = data_of(prhs[5]);
    const double* linear_term = data_of(prhs[6]);
    const double* base_weights = data_of(prhs[9]);

    mxArray* result = mxCreateDoubleMatrix(n_vars, 1, mxREAL);
    if (!smo::evaluate_coupled_gradient(primary_tensor, secondary_tensor, tags, base_weights,
                                        layout, n_vars, gamma, alpha, linear_term, mxGetPr(result),
                                        HostInterrupt{})) {
        mxDestroyArray(result);
        raise_interrupted("coupled_gradient");
    }
    plhs[0] = result;
}
