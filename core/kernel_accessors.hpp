// The two kernels as accessors Q(i, j), with every argument but i and j bound.
#pragma once

#include <cstdint>

#include "coupled_kernel_entry.hpp"
#include "kernel_entry.hpp"
#include "kernel_layout.hpp"

namespace smo {

// The coupled kernel as an accessor Q(i, j) with everything but i and j bound.
struct CoupledKernel {
    const double* primary_tensor;
    const double* secondary_tensor;
    VariableTags tags;
    const double* base_weights;
    KernelLayout layout;
    std::int32_t n_vars;
    double gamma;

    double operator()(std::int32_t i, std::int32_t j) const {
        return coupled_kernel_entry(primary_tensor, secondary_tensor, tags, base_weights, layout,
                                    n_vars, gamma, i, j);
    }
};

// The single-tensor kernel as an accessor Q(i, j).
struct SingleKernel {
    const double* tensor;
    VariableTags tags;
    const double* base_weights;
    KernelLayout layout;

    double operator()(std::int32_t i, std::int32_t j) const {
        return kernel_entry(tensor, tags, base_weights, layout, i, j);
    }
};

}  // namespace smo
