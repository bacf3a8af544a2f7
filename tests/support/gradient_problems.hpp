// The small problems of the two gradient plug-ins, on plain arrays: the core
// suite (tests/core/evaluate_gradient_test.cpp) checks the routines on them,
// and each gradient gateway's suite hands them to its entry. Both have
// B = 2, C = 2, N = 2 (S = 6, 72 elements per tensor), every element
// different and no slice symmetric, and eight variables. Unlike the other
// headers here, this one needs core/.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/never_interrupted.hpp"
#include "kernel/coupled_kernel_entry.hpp"
#include "kernel/evaluate_coupled_gradient.hpp"
#include "kernel/evaluate_single_gradient.hpp"
#include "kernel/kernel_layout.hpp"
#include "kernel/single_kernel_entry.hpp"

namespace gradient_problems {

constexpr std::int32_t kB = 2, kC = 2, kN = 2, kS = kB * (kC + 1), kVars = 8;

// One tensor. Variables 0 and 1 are sample-level, the rest component-level;
// variable 6 has a label of its own.
struct GroupedProblem {
    std::vector<double> tensor;
    std::vector<double> sample = {2, 1, 2, 1, 2, 1, 2, 1};
    std::vector<double> label = {1, 1, 1, 1, 1, 1, 2, 1};
    std::vector<double> component = {1, 2, 1, 2, 2, 1, 1, 2};
    std::vector<double> alpha = {0.5, -1250.0, 0.037, 2.0, 0.0, 1e-5, 7.5, -4.25};
    std::vector<double> linear_term = {1.1, -0.37, 3.3e4, 0.3, -2.9, 1e-7, 55.5, 1e5};
    std::vector<double> weights = {0.75, 1.5};

    GroupedProblem() {
        for (int c = 0; c < kS; ++c) {
            for (int k = 0; k < kN; ++k) {
                for (int r = 0; r < kS; ++r) {
                    tensor.push_back(std::sqrt(2.0 + r + 7.0 * c + 53.0 * k) * (1.0 + 0.01 * r));
                }
            }
        }
    }
    smo::VariableTags tags() const { return {sample.data(), label.data(), component.data()}; }
    smo::KernelLayout layout() const { return {kB, kC, kN}; }
    double q(std::int32_t k, std::int32_t j) const {
        return smo::single_kernel_entry(tensor.data(), tags(), weights.data(), layout(), k, j);
    }
    // evaluate_single_gradient on the first n_vars variables.
    template <class Interrupted = smo::NeverInterrupted>
    bool evaluate(std::int32_t n_vars, double* destination,
                  const Interrupted& interrupted = {}) const {
        return smo::evaluate_single_gradient(tensor.data(), tags(), weights.data(), layout(),
                                             n_vars, alpha.data(), linear_term.data(), destination,
                                             interrupted);
    }
};

// Two tensors and gamma = 3. h = 4, and the half-local indices 0 and 1 are
// sample-level, 2 and 3 component-level.
struct CoupledProblem {
    std::vector<double> primary, secondary;
    std::vector<double> sample = {2, 1, 2, 1, 2, 1, 2, 1};
    std::vector<double> label = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<double> component = {1, 2, 1, 2, 1, 2, 1, 2};
    std::vector<double> alpha = {0.5, -1250.0, 0.037, 2.0, 0.0, 1e-5, 7.5, -4.25};
    std::vector<double> linear_term = {1.0, -0.1, 3e4, 0.3, -2.0, 1e-7, 55.5, 0.7};
    std::vector<double> weights = {0.75, 1.5};
    double gamma = 3.0;

    CoupledProblem() {
        for (int c = 0; c < kS; ++c) {
            for (int k = 0; k < kN; ++k) {
                for (int r = 0; r < kS; ++r) {
                    primary.push_back(std::sqrt(2.0 + r + 7.0 * c + 53.0 * k));
                    secondary.push_back(std::cbrt(3.0 + r + 11.0 * c + 97.0 * k));
                }
            }
        }
    }
    smo::VariableTags tags() const { return {sample.data(), label.data(), component.data()}; }
    smo::KernelLayout layout() const { return {kB, kC, kN}; }
    double q(std::int32_t i, std::int32_t j) const {
        return smo::coupled_kernel_entry(primary.data(), secondary.data(), tags(), weights.data(),
                                         layout(), kVars, gamma, i, j);
    }
    // evaluate_coupled_gradient on the first n_vars variables.
    template <class Interrupted = smo::NeverInterrupted>
    bool evaluate(std::int32_t n_vars, double* destination,
                  const Interrupted& interrupted = {}) const {
        return smo::evaluate_coupled_gradient(primary.data(), secondary.data(), tags(),
                                              weights.data(), layout(), n_vars, gamma, alpha.data(),
                                              linear_term.data(), destination, interrupted);
    }
};

}  // namespace gradient_problems
