// grouped_gradient: linear_term - Q*alpha for the single-tensor kernel, the
// starting gradient that grouped_optimizer takes.
//
//   inputs  0 tensor   1 sample_index (rows: n_vars)   2 block_label
//           3 component_index   4 alpha   5 linear_term   6, 7 never read
//           8 base_weights (rows: N)   9 B   10 C
//   output  0 an n_vars x 1 matrix
#include <cstdint>

#include "evaluate_grouped_gradient.hpp"
#include "host_interface.hpp"
#include "host_interrupt.hpp"
#include "input_checks.hpp"
#include "kernel_layout.hpp"
#include "mex.h"

namespace {

// The inputs by position, as the error messages name them; 6 and 7 (the
// optimizer's bounds) are never read.
constexpr const char* kInputNames[] = {"tensor",
                                       "sample_index",
                                       "block_label",
                                       "component_index",
                                       "alpha",
                                       "linear_term",
                                       nullptr,
                                       nullptr,
                                       "base_weights",
                                       "B",
                                       "C"};

// The most outputs a call may ask for.
constexpr int kMaxOutputs = 1;

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    using namespace smo::host;

    // Every input is checked before the result exists, so an error leaks nothing.
    const InputChecks check("grouped_gradient", kInputNames, nrhs, prhs);
    check.outputs(nlhs, kMaxOutputs);
    const smo::KernelLayout layout = check.layout(9, 10, 8);
    const std::int32_t n_vars = check.variable_count(1);
    check.holds({1, 2, 3, 4, 5}, n_vars, "n_vars");
    check.tensors({0}, layout);
    check.tags(1, 2, 3, n_vars, layout);

    const double* tensor = data_of(prhs[0]);
    const smo::VariableTags tags{data_of(prhs[1]), data_of(prhs[2]), data_of(prhs[3])};
    const double* alpha = data_of(prhs[4]);
    const double* linear_term = data_of(prhs[5]);
    const double* base_weights = data_of(prhs[8]);

    mxArray* result = mxCreateDoubleMatrix(n_vars, 1, mxREAL);
    if (!smo::evaluate_grouped_gradient(tensor, tags, base_weights, layout, n_vars, alpha,
                                        linear_term, mxGetPr(result), HostInterrupt{})) {
        mxDestroyArray(result);
        raise_interrupted("grouped_gradient");
    }
    plhs[0] = result;
}
