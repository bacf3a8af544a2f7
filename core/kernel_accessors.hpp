// The two kernels as accessors Q(i, j), with every argument but i and j bound.
//
// Besides Q(i, j), each accessor offers the engine two batched evaluations
// (curvature_entries and update_gradient). They give every entry exactly the
// bits of Q(i, j); they only decode the tags of a fixed index once, and
// evaluate independent entries side by side so that their chains and memory
// reads overlap. Nothing is kept from one call to the next.
#pragma once

#include <cstdint>

#include "coupled_kernel_entry.hpp"
#include "kernel_batch.hpp"
#include "kernel_entry.hpp"
#include "kernel_layout.hpp"

namespace smo {

namespace detail {
// Variables per batch in the batched evaluations.
inline constexpr std::int32_t kBatchVariables = 128;
}  // namespace detail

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
        using namespace detail;
        const TensorGeometry g(base_weights, layout);
        const std::int32_t h = n_vars / 2;
        const double r = 1.0 / gamma;
        const std::int32_t b = layout.num_samples;
        EntryBatch<6 * kBatchVariables> batch(g);
        for (std::int32_t e0 = 0; e0 < count; e0 += kBatchVariables) {
            const std::int32_t e1 = count - e0 < kBatchVariables ? count : e0 + kBatchVariables;
            batch.clear(6 * (e1 - e0));
            for (std::int32_t e = e0; e < e1; ++e) {
                const std::int32_t te = t[e], ie = i[e];
                const DecodedVariable vt = decode_variable(tags, te >= h ? te - h : te, b);
                const DecodedVariable vi = decode_variable(tags, ie >= h ? ie - h : ie, b);
                const int slot = 6 * (e - e0);
                add_pair(batch, vt, vt, te < h, slot + 0, slot + 3);
                add_pair(batch, vi, vi, ie < h, slot + 1, slot + 4);
                add_pair(batch, vi, vt, ie < h && te < h, slot + 2, slot + 5);
            }
            batch.evaluate();
            for (std::int32_t e = e0; e < e1; ++e) {
                const std::int32_t te = t[e], ie = i[e];
                const double* value = batch.value + 6 * (e - e0);
                q_tt[e] = combine(value[0], value[3], r, te < h);
                q_ii[e] = combine(value[1], value[4], r, ie < h);
                q_it[e] = combine(value[2], value[5], r, ie < h && te < h);
            }
        }
    }

    // For k = 0 .. n_vars_in_gradient - 1:
    // gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d).
    void update_gradient(std::int32_t n_vars_in_gradient, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        using namespace detail;
        const TensorGeometry g(base_weights, layout);
        const std::int32_t h = n_vars / 2;
        const double r = 1.0 / gamma;
        const std::int32_t b = layout.num_samples;
        const DecodedVariable vi = decode_variable(tags, i >= h ? i - h : i, b);
        const DecodedVariable vj = decode_variable(tags, j >= h ? j - h : j, b);
        const std::int32_t first_end = n_vars_in_gradient < h ? n_vars_in_gradient : h;
        update_gradient_half<true>(g, secondary_tensor, primary_tensor, tags, 0, first_end, 0, vi,
                                   vj, i < h, j < h, r, d, gradient);
        update_gradient_half<true>(g, secondary_tensor, primary_tensor, tags, first_end,
                                   n_vars_in_gradient, h, vi, vj, false, false, r, d, gradient);
    }

private:
    // Queues the secondary entry (a, b) for `slot` and, when both variables lie
    // in the first half, the primary entry, which starts at the same offset,
    // for `primary_slot`.
    template <class Batch>
    SMO_ALWAYS_INLINE void add_pair(Batch& batch, const detail::DecodedVariable& a,
                                    const detail::DecodedVariable& b, bool with_primary, int slot,
                                    int primary_slot) const {
        std::int64_t offset;
        bool diagonal;
        if (!detail::locate_entry(batch.geometry(), a, b, offset, diagonal)) {
            return;
        }
        batch.add_located(secondary_tensor + offset, diagonal, slot);
        if (with_primary) {
            batch.add_located(primary_tensor + offset, diagonal, primary_slot);
        }
    }
    // s*r, plus the primary value when both variables lie in the first half.
    SMO_ALWAYS_INLINE static double combine(double secondary, double primary, double r,
                                            bool with_primary) {
        const double scaled = secondary * r;
        return with_primary ? scaled + primary : scaled;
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
        using namespace detail;
        const TensorGeometry g(base_weights, layout);
        const std::int32_t b = layout.num_samples;
        EntryBatch<3 * kBatchVariables> batch(g);
        for (std::int32_t e0 = 0; e0 < count; e0 += kBatchVariables) {
            const std::int32_t e1 = count - e0 < kBatchVariables ? count : e0 + kBatchVariables;
            batch.clear(3 * (e1 - e0));
            for (std::int32_t e = e0; e < e1; ++e) {
                const DecodedVariable vt = decode_variable(tags, t[e], b);
                const DecodedVariable vi = decode_variable(tags, i[e], b);
                const int slot = 3 * (e - e0);
                batch.add(tensor, vt, vt, slot + 0);
                batch.add(tensor, vi, vi, slot + 1);
                batch.add(tensor, vi, vt, slot + 2);
            }
            batch.evaluate();
            for (std::int32_t e = e0; e < e1; ++e) {
                const double* value = batch.value + 3 * (e - e0);
                q_tt[e] = value[0];
                q_ii[e] = value[1];
                q_it[e] = value[2];
            }
        }
    }

    // For k = 0 .. n_vars - 1: gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d).
    void update_gradient(std::int32_t n_vars, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        using namespace detail;
        const TensorGeometry g(base_weights, layout);
        const std::int32_t b = layout.num_samples;
        const DecodedVariable vi = decode_variable(tags, i, b);
        const DecodedVariable vj = decode_variable(tags, j, b);
        update_gradient_half<false>(g, tensor, tensor, tags, 0, n_vars, 0, vi, vj, false, false,
                                    1.0, d, gradient);
    }
};

}  // namespace smo
