// The two kernels as accessors Q(i, j), with every argument but i and j bound.
//
// Besides Q(i, j), each accessor offers the engine two batched evaluations
// (curvature_entries and update_gradient). They give every entry exactly the
// bits of Q(i, j); they only decode the tags of a fixed index once, and
// evaluate independent entries side by side so that their chains and memory
// reads overlap. Nothing is kept from one call to the next.
#pragma once

#include <cstdint>

#include "batched_curvature.hpp"
#include "batched_gradient_update.hpp"
#include "coupled_kernel_entry.hpp"
#include "kernel_batch.hpp"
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

    // For e < count: q_tt[e] = Q(t[e], t[e]), q_ii[e] = Q(i[e], i[e]) and
    // q_it[e] = Q(i[e], t[e]).
    void curvature_entries(std::int32_t count, const std::int32_t* t, const std::int32_t* i,
                           double* q_tt, double* q_ii, double* q_it) const {
        detail::curvature_entries<true>(batched(), count, t, i, q_tt, q_ii, q_it);
    }

    // For e < count: q[e] = Q(a[e], b[e]) (for the kernel cache).
    void pair_entries(std::int32_t count, const std::int32_t* a, const std::int32_t* b,
                      double* q) const {
        detail::curvature_entries<true, true>(batched(), count, b, a, nullptr, nullptr, q);
    }

    // For k = 0 .. n_vars_in_gradient - 1:
    // gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d).
    void update_gradient(std::int32_t n_vars_in_gradient, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        update_each(n_vars_in_gradient, i, j, detail::GradientStep{d, gradient});
    }

    // The same update, also storing column_i[k] = Q(k, i) and
    // column_j[k] = Q(k, j) (for the kernel cache).
    void update_gradient_keeping_columns(std::int32_t n_vars_in_gradient, std::int32_t i,
                                         std::int32_t j, double d, double* gradient,
                                         double* column_i, double* column_j) const {
        update_each(n_vars_in_gradient, i, j,
                    detail::GradientStepKeepingColumns{d, gradient, column_i, column_j});
    }

    // column[k] = Q(k, i) for k below n_vars_in_gradient (for the kernel
    // cache).
    void column_entries(std::int32_t n_vars_in_gradient, std::int32_t i, double* column) const {
        update_each(n_vars_in_gradient, i, i, detail::ColumnStep{column});
    }

private:
    // The variables from n_vars/2 on read their tags at index - n_vars/2.
    detail::BatchedKernel batched() const {
        return {detail::TensorGeometry(base_weights, layout),
                secondary_tensor,
                primary_tensor,
                tags,
                n_vars / 2,
                1.0 / gamma};
    }

    template <class Step>
    void update_each(std::int32_t n_vars_in_gradient, std::int32_t i, std::int32_t j,
                     const Step& step) const {
        detail::update_gradient_entries<true>(batched(), n_vars_in_gradient, i, j, step);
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

    // For e < count: q_tt[e] = Q(t[e], t[e]), q_ii[e] = Q(i[e], i[e]) and
    // q_it[e] = Q(i[e], t[e]).
    void curvature_entries(std::int32_t count, const std::int32_t* t, const std::int32_t* i,
                           double* q_tt, double* q_ii, double* q_it) const {
        detail::curvature_entries<false>(batched(), count, t, i, q_tt, q_ii, q_it);
    }

    // For e < count: q[e] = Q(a[e], b[e]) (for the kernel cache).
    void pair_entries(std::int32_t count, const std::int32_t* a, const std::int32_t* b,
                      double* q) const {
        detail::curvature_entries<false, true>(batched(), count, b, a, nullptr, nullptr, q);
    }

    // For k = 0 .. n_vars - 1: gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d).
    void update_gradient(std::int32_t n_vars, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        update_each(n_vars, i, j, detail::GradientStep{d, gradient});
    }

    // The same update, also storing column_i[k] = Q(k, i) and
    // column_j[k] = Q(k, j) (for the kernel cache).
    void update_gradient_keeping_columns(std::int32_t n_vars, std::int32_t i, std::int32_t j,
                                         double d, double* gradient, double* column_i,
                                         double* column_j) const {
        update_each(n_vars, i, j,
                    detail::GradientStepKeepingColumns{d, gradient, column_i, column_j});
    }

    // column[k] = Q(k, i) for k below n_vars (for the kernel cache).
    void column_entries(std::int32_t n_vars, std::int32_t i, double* column) const {
        update_each(n_vars, i, i, detail::ColumnStep{column});
    }

private:
    detail::BatchedKernel batched() const {
        return {detail::TensorGeometry(base_weights, layout), tensor, tensor, tags, 0, 1.0};
    }

    template <class Step>
    void update_each(std::int32_t n_vars, std::int32_t i, std::int32_t j, const Step& step) const {
        detail::update_gradient_entries<false>(batched(), n_vars, i, j, step);
    }
};

}  // namespace smo
