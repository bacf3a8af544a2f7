// Many kernel entries at once, each with exactly the bits of single_kernel_entry:
// the pieces that the batched evaluations share.
//
// Locating an entry (tag decoding and the address rule of kernel_rule.hpp)
// leaves one of two shapes to evaluate, from the entry's first element e and
// with S the slice (writing u for the base kernel, 0 .. N-1):
//   single:   sum over u of w[u] * e[S*u]                   (one element per u)
//   diagonal: sum over u of w[u] * (sum over m of e[S*u + (S*N + 1)*m])
// Three ways of evaluating many of them are built on these pieces:
//   - for the down pass, when its entries read many elements, a queue
//     (entry_queue.hpp, used by batched_curvature.hpp): entries are located
//     one after the other, their first elements fetched at once, then
//     evaluated several of one shape at a time in lockstep;
//   - for the down pass otherwise, each variable's entries evaluated at once,
//     their shapes known from the levels of the two variables
//     (batched_curvature.hpp);
//   - for the gradient update, loops over the variables k specialised by the
//     levels of k, i and j, where i and j are decoded once and the shape of
//     every entry is known without a branch (batched_gradient_update.hpp).
// The loops over the base kernels are compiled for their count when it is 1
// to 4 (with_base_kernel_count), so they unroll and the weights stay in
// registers.
// Every way keeps each entry's own accumulators and its own single ascending
// chains, so the bits are those of single_kernel_entry, while independent chains and
// their memory reads overlap. Entries that are +0.0 without reading anything
// (different labels, or two component-level variables of different
// components) read nothing here either.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/inline_hints.hpp"
#include "kernel/kernel_layout.hpp"
#include "kernel/kernel_rule.hpp"

namespace smo::detail {

// The layout in the form the evaluation needs it, with the strides of the
// address rule; shared by the two tensors of a coupled kernel.
struct TensorGeometry : TensorStrides {
    const double* base_weights;
    std::int32_t num_samples;       // B
    std::int32_t num_base_kernels;  // N

    TensorGeometry(const double* weights, const KernelLayout& layout)
        : TensorStrides(layout),
          base_weights(weights),
          num_samples(layout.num_samples),
          num_base_kernels(layout.num_base_kernels) {}
};

// What every batched evaluation reads: the geometry of the tensors, the tags
// (the raw VariableTags, or the table of decoded_tags.hpp) and the kernel
// rule (kernel_rule.hpp), which says where a variable's tags lie, which
// tensors an entry reads and how their entries combine.
template <class KernelRule, class Tags = VariableTags>
struct BatchedKernel {
    using Rule = KernelRule;
    TensorGeometry geometry;
    Tags tags;
    Rule rule;
};

// Runs body(std::integral_constant<int, n>{}) for a count n of base kernels
// from 1 to 4, and with 0 for any other count: the loops over the base
// kernels are compiled for their count when it is small.
template <class Body>
SMO_ALWAYS_INLINE void with_base_kernel_count(std::int32_t n, Body&& body) {
    switch (n) {
        case 1: body(std::integral_constant<int, 1>{}); return;
        case 2: body(std::integral_constant<int, 2>{}); return;
        case 3: body(std::integral_constant<int, 3>{}); return;
        case 4: body(std::integral_constant<int, 4>{}); return;
        default: body(std::integral_constant<int, 0>{}); return;
    }
}

// Runs body(std::bool_constant<a_sample>{}, std::bool_constant<b_sample>{}):
// code for two variables is compiled for their levels.
template <class Body>
SMO_ALWAYS_INLINE void with_levels(bool a_sample, bool b_sample, Body&& body) {
    if (a_sample) {
        if (b_sample) {
            body(std::true_type{}, std::true_type{});
        } else {
            body(std::true_type{}, std::false_type{});
        }
    } else if (b_sample) {
        body(std::false_type{}, std::true_type{});
    } else {
        body(std::false_type{}, std::false_type{});
    }
}

// For FixedN > 0 (which must be g's count), makes the count of g a constant
// and points g at a copy of the weights in `weights`, a local array that the
// caller's stores cannot alias, so that both stay in registers.
template <int FixedN>
SMO_ALWAYS_INLINE void fix_base_kernels(TensorGeometry& g, double* weights) {
    if (FixedN > 0) {
        for (int base_kernel = 0; base_kernel < FixedN; ++base_kernel) {
            weights[base_kernel] = g.base_weights[base_kernel];
        }
        g.base_weights = weights;
        g.num_base_kernels = FixedN;
    }
}

// Lockstep evaluation of `Lanes` entries of one shape, entry l starting at
// start[l].
template <int Lanes>
SMO_ALWAYS_INLINE void evaluate_single_lanes(const TensorGeometry& g, const double* const* start,
                                             double* result) {
    double acc[Lanes];
    SMO_UNROLL_LANES
    for (int l = 0; l < Lanes; ++l) acc[l] = 0.0;
    const double* w = g.base_weights;
    const std::int64_t slice = g.slice;
    const std::int32_t n = g.num_base_kernels;
    for (std::int32_t base_kernel = 0; base_kernel < n; ++base_kernel) {
        const double weight = w[base_kernel];
        const std::int64_t offset = slice * base_kernel;
        SMO_UNROLL_LANES
        for (int l = 0; l < Lanes; ++l) {
            const double term = weight * start[l][offset];
            acc[l] = acc[l] + term;
        }
    }
    SMO_UNROLL_LANES
    for (int l = 0; l < Lanes; ++l) result[l] = acc[l];
}

template <int Lanes>
SMO_ALWAYS_INLINE void evaluate_diagonal_lanes(const TensorGeometry& g, const double* const* start,
                                               double* result) {
    double acc[Lanes];
    SMO_UNROLL_LANES
    for (int l = 0; l < Lanes; ++l) acc[l] = 0.0;
    const double* w = g.base_weights;
    const std::int64_t slice = g.slice;
    const std::int64_t step = g.column + 1;
    const std::int32_t n = g.num_base_kernels;
    const std::int32_t c = g.num_components;
    for (std::int32_t base_kernel = 0; base_kernel < n; ++base_kernel) {
        double x[Lanes];
        SMO_UNROLL_LANES
        for (int l = 0; l < Lanes; ++l) x[l] = 0.0;
        const double* element[Lanes];
        SMO_UNROLL_LANES
        for (int l = 0; l < Lanes; ++l) element[l] = start[l] + slice * base_kernel;
        for (std::int32_t m = 0; m < c; ++m) {
            SMO_UNROLL_LANES
            for (int l = 0; l < Lanes; ++l) {
                x[l] = x[l] + *element[l];
                element[l] += step;
            }
        }
        const double weight = w[base_kernel];
        SMO_UNROLL_LANES
        for (int l = 0; l < Lanes; ++l) {
            const double term = weight * x[l];
            acc[l] = acc[l] + term;
        }
    }
    SMO_UNROLL_LANES
    for (int l = 0; l < Lanes; ++l) result[l] = acc[l];
}

template <bool Diagonal>
SMO_ALWAYS_INLINE double entry_chain(const TensorGeometry& g, const double* start) {
    double value;
    if (Diagonal) {
        evaluate_diagonal_lanes<1>(g, &start, &value);
    } else {
        evaluate_single_lanes<1>(g, &start, &value);
    }
    return value;
}

// One entry of a kernel with its levels known: the rule's combination of the
// tensor entry and, when with_primary, the primary entry at the same offset.
template <bool ASample, bool BSample, class Kernel, class Variable>
SMO_ALWAYS_INLINE double known_level_entry(const Kernel& kernel, const Variable& a,
                                           const Variable& b, bool with_primary) {
    using Rule = typename Kernel::Rule;
    constexpr bool kDiagonal = ASample && BSample;
    const TensorGeometry& g = kernel.geometry;
    double s = 0.0;
    double p = 0.0;
    if (g.num_base_kernels > 0 && entry_is_read<ASample, BSample>(a, b)) {
        const std::int64_t offset = entry_offset<ASample, BSample, Rule::kOrder>(g, a, b);
        s = entry_chain<kDiagonal>(g, kernel.rule.tensor + offset);
        if (Rule::kPrimary && with_primary) {
            p = entry_chain<kDiagonal>(g, kernel.rule.primary() + offset);
        }
    }
    return kernel.rule.combine(s, p, with_primary);
}

}  // namespace smo::detail
