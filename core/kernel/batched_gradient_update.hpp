// The gradient update in batches: for every variable k below n_vars,
// step(k, Q(k, i), Q(k, j)), each entry with the bits of the plain kernel.
// The variables are walked in stretches of one level, each compiled for the
// levels of k, i and j (and for the count of base kernels when it is small),
// so that the shape of every entry is known without a branch.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kernel/accessor_protocol.hpp"
#include "kernel/kernel_batch.hpp"

namespace smo::detail {

// What the gradient update does with the two entries of each k: the update
// itself, gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d), and for the
// kernel cache the same update keeping both entries in two columns. A step
// whose kReadsJ is false is handed +0.0 for Q(k, j), which is not evaluated.
struct GradientStep {
    static constexpr bool kReadsJ = true;
    double d;
    double* gradient;
    SMO_ALWAYS_INLINE void operator()(std::int32_t k, double q_ki, double q_kj) const {
        gradient[k] = gradient[k] - ((q_ki - q_kj) * d);
    }
};

struct GradientStepKeepingColumns {
    static constexpr bool kReadsJ = true;
    double d;
    double* gradient;
    double* column_i;
    double* column_j;
    SMO_ALWAYS_INLINE void operator()(std::int32_t k, double q_ki, double q_kj) const {
        column_i[k] = q_ki;
        column_j[k] = q_kj;
        gradient[k] = gradient[k] - ((q_ki - q_kj) * d);
    }
};

// A column alone, for the kernel cache: column[k] = Q(k, i).
struct ColumnStep {
    static constexpr bool kReadsJ = false;
    double* column;
    SMO_ALWAYS_INLINE void operator()(std::int32_t k, double q_ki, double) const {
        column[k] = q_ki;
    }
};

// The two fixed variables of an update, decoded once, and whether Q(k, i)
// (and Q(k, j)) carries the primary term in the stretch at hand: for a
// coupled kernel, when k and i (j) both lie in the first half.
template <class Variable>
struct UpdatePair {
    Variable i;
    Variable j;
    bool primary_i;
    bool primary_j;
};

// Fetches the N elements of a single-element entry at offset (and of its
// primary entry when with_primary): each lies in a page of its own.
template <class Kernel>
SMO_ALWAYS_INLINE void prefetch_chain(const Kernel& kernel, std::int64_t offset,
                                      bool with_primary) {
    using Rule = typename Kernel::Rule;
    const TensorGeometry& g = kernel.geometry;
    for (std::int32_t base_kernel = 0; base_kernel < g.num_base_kernels; ++base_kernel) {
        SMO_PREFETCH(kernel.rule.tensor + offset + g.slice * base_kernel);
        if (Rule::kPrimary && with_primary) {
            SMO_PREFETCH(kernel.rule.primary() + offset + g.slice * base_kernel);
        }
    }
}

// The update over k in [begin, end), a stretch of one level whose tags lie at
// k - shift.
// With FixedN > 0 the stretch is compiled for exactly FixedN base kernels
// (which must be the layout's count), so the loops over them unroll and the
// weights stay in registers.
template <bool KSample, bool ISample, bool JSample, int FixedN, class Kernel, class Pair,
          class Step>
void update_gradient_stretch(const Kernel& batched_kernel, const Pair& update_pair,
                             std::int32_t begin, std::int32_t end, std::int32_t shift,
                             const Step& update) {
    using Rule = typename Kernel::Rule;
    constexpr TensorOrder kOrder = Rule::kOrder;
    // Local copies: the stores to gradient cannot change them, so they stay
    // in registers.
    const Step step = update;
    Kernel kernel = batched_kernel;
    double fixed_weights[FixedN > 0 ? FixedN : 1];
    fix_base_kernels<FixedN>(kernel.geometry, fixed_weights);
    const TensorGeometry& g = kernel.geometry;
    const auto& tags = kernel.tags;
    const Pair pair = update_pair;
    const auto& vi = pair.i;
    const auto& vj = pair.j;
    std::int32_t k = begin;
    if (KSample && ISample && JSample) {
        // Long chains (C*N reads each): two k at once, their entries in
        // lockstep. An entry that is not read gets a harmless start (the
        // tensor itself) and its value is replaced by +0.0 afterwards.
        constexpr int kLanes = Rule::kPrimary ? 8 : 4;
        for (; k + 1 < end; k += 2) {
            const auto v0 = decode_if_matched<true>(tags, k - shift, vi.label, vj.label);
            const auto v1 = decode_if_matched<true>(tags, k + 1 - shift, vi.label, vj.label);
            const bool any = g.num_base_kernels > 0;
            const bool any_j = any && Step::kReadsJ;
            const bool read[4] = {any && labels_match(v0, vi), any_j && labels_match(v0, vj),
                                  any && labels_match(v1, vi), any_j && labels_match(v1, vj)};
            const std::int64_t offset[4] = {
                read[0] ? entry_offset<true, true, kOrder>(g, v0, vi) : 0,
                read[1] ? entry_offset<true, true, kOrder>(g, v0, vj) : 0,
                read[2] ? entry_offset<true, true, kOrder>(g, v1, vi) : 0,
                read[3] ? entry_offset<true, true, kOrder>(g, v1, vj) : 0};
            const double* start[kLanes];
            SMO_UNROLL_LANES
            for (int l = 0; l < 4; ++l) {
                start[l] = read[l] ? kernel.rule.tensor + offset[l] : kernel.rule.tensor;
                if (Rule::kPrimary) {
                    const bool with = (l % 2 == 0) ? pair.primary_i : pair.primary_j;
                    const double* primary = kernel.rule.primary();
                    start[4 + l] = (read[l] && with) ? primary + offset[l] : primary;
                }
            }
            double value[kLanes];
            evaluate_diagonal_lanes<kLanes>(g, start, value);
            SMO_UNROLL_LANES
            for (int l = 0; l < 4; ++l) {
                if (!read[l]) {
                    value[l] = 0.0;
                    if (Rule::kPrimary) value[4 + l] = 0.0;
                }
            }
            for (int u = 0; u < 2; ++u) {
                const double p_ki = Rule::kPrimary ? value[4 + 2 * u] : 0.0;
                const double p_kj = Rule::kPrimary ? value[4 + 2 * u + 1] : 0.0;
                const double q_ki = kernel.rule.combine(value[2 * u], p_ki, pair.primary_i);
                const double q_kj = kernel.rule.combine(value[2 * u + 1], p_kj, pair.primary_j);
                step(k + u, q_ki, q_kj);
            }
        }
    }
    // The other entries read one element per base kernel. Those of a
    // component-level k with a sample-level i (or j) lie in k's sample
    // column, a different column for every sample, and each of their N
    // elements in a page of its own: all N are fetched kPrefetchDistance
    // variables ahead. The rest walk down one column per base kernel, which
    // the hardware prefetcher follows.
    constexpr bool kScatteredI = !KSample && ISample;
    constexpr bool kScatteredJ = !KSample && JSample && Step::kReadsJ;
    constexpr std::int32_t kPrefetchDistance = 24;
    for (; k < end; ++k) {
        if ((kScatteredI || kScatteredJ) && g.num_base_kernels > 0 && k + kPrefetchDistance < end) {
            const auto ahead =
                decode_if_matched<KSample>(tags, k + kPrefetchDistance - shift, vi.label, vj.label);
            if (kScatteredI && entry_is_read<KSample, ISample>(ahead, vi)) {
                prefetch_chain(kernel, entry_offset<KSample, ISample, kOrder>(g, ahead, vi),
                               pair.primary_i);
            }
            if (kScatteredJ && entry_is_read<KSample, JSample>(ahead, vj)) {
                prefetch_chain(kernel, entry_offset<KSample, JSample, kOrder>(g, ahead, vj),
                               pair.primary_j);
            }
        }
        const auto vk = decode_if_matched<KSample>(tags, k - shift, vi.label, vj.label);
        const double q_ki = known_level_entry<KSample, ISample>(kernel, vk, vi, pair.primary_i);
        const double q_kj =
            Step::kReadsJ ? known_level_entry<KSample, JSample>(kernel, vk, vj, pair.primary_j)
                          : 0.0;
        step(k, q_ki, q_kj);
    }
}

// A stretch of one level, compiled for the levels of i and j and, when it is
// small, for the count of base kernels.
template <bool KSample, class Kernel, class Pair, class Step>
void update_gradient_level(const Kernel& kernel, const Pair& pair, std::int32_t begin,
                           std::int32_t end, std::int32_t shift, const Step& step) {
    if (begin >= end) {
        return;
    }
    with_base_kernel_count(kernel.geometry.num_base_kernels, [&](auto fixed) SMO_INLINE_LAMBDA {
        if constexpr (Step::kReadsJ) {
            with_levels(
                pair.i.sample_level, pair.j.sample_level,
                [&](auto i_sample, auto j_sample) SMO_INLINE_LAMBDA {
                    update_gradient_stretch<KSample, decltype(i_sample)::value,
                                            decltype(j_sample)::value, decltype(fixed)::value>(
                        kernel, pair, begin, end, shift, step);
                });
        } else if (pair.i.sample_level) {
            // j is never read: compiled at i's level only.
            update_gradient_stretch<KSample, true, true, decltype(fixed)::value>(
                kernel, pair, begin, end, shift, step);
        } else {
            update_gradient_stretch<KSample, false, false, decltype(fixed)::value>(
                kernel, pair, begin, end, shift, step);
        }
    });
}

// k in [begin, end) with tags at k - shift: the sample-level stretch (tag
// index below B), then the component-level one.
template <class Kernel, class Pair, class Step>
void update_gradient_half(const Kernel& kernel, const Pair& pair, std::int32_t begin,
                          std::int32_t end, std::int32_t shift, const Step& step) {
    if (begin >= end) {
        return;
    }
    const std::int64_t level_split = std::int64_t{shift} + kernel.geometry.num_samples;
    const std::int32_t split = static_cast<std::int32_t>(
        level_split < begin ? begin : (level_split > end ? end : level_split));
    update_gradient_level<true>(kernel, pair, begin, split, shift, step);
    update_gradient_level<false>(kernel, pair, split, end, shift, step);
}

// For k = begin .. end - 1: step(k, Q(k, i), Q(k, j)). The variables below
// the rule's `half` (a coupled kernel's first half) read their tags at k, the
// rest at k - half. Every k is done alone, so a range split in parts gives
// the bits of the whole.
template <class Kernel, class Step>
void update_gradient_entries(const Kernel& kernel, std::int32_t begin, std::int32_t end,
                             std::int32_t i, std::int32_t j, const Step& step) {
    const std::int32_t h = kernel.rule.half;
    const std::int32_t b = kernel.geometry.num_samples;
    const auto vi = decode_variable(kernel.tags, kernel.rule.tag_index(i), b);
    const auto vj = decode_variable(kernel.tags, kernel.rule.tag_index(j), b);
    using Pair = UpdatePair<std::decay_t<decltype(vi)>>;
    const std::int32_t first_end = end < h ? end : h;
    const std::int32_t second_begin = begin > h ? begin : h;
    update_gradient_half(
        kernel, Pair{vi, vj, kernel.rule.in_primary_part(i), kernel.rule.in_primary_part(j)}, begin,
        first_end, 0, step);
    update_gradient_half(kernel, Pair{vi, vj, false, false}, second_begin, end, h, step);
}

// The gradient update's operations of an accessor that keeps nothing, over
// every variable and over one range (accessor_protocol.hpp), from the one
// walk Derived offers: Derived::gradient_entries(range, i, j, step), which
// calls step(k, Q(k, i), Q(k, j)) for each k of the range. Nothing is kept,
// so a team's members may run the ranges at once.
template <class Derived>
class GradientUpdates {
public:
    // For k = 0 .. n_vars - 1: gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d).
    void update_gradient(std::int32_t n_vars, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        update_gradient(VariableRange{0, n_vars}, i, j, d, gradient);
    }

    // The same update, also storing column_i[k] = Q(k, i) and
    // column_j[k] = Q(k, j) (for the kernel cache).
    void update_gradient_keeping_columns(std::int32_t n_vars, std::int32_t i, std::int32_t j,
                                         double d, double* gradient, double* column_i,
                                         double* column_j) const {
        update_gradient_keeping_columns(VariableRange{0, n_vars}, i, j, d, gradient, column_i,
                                        column_j);
    }

    // column[k] = Q(k, i) for k below n_vars (for the kernel cache).
    void column_entries(std::int32_t n_vars, std::int32_t i, double* column) const {
        column_entries(VariableRange{0, n_vars}, i, column);
    }

    TeamShare prepare_for_team() const { return {true, true}; }

    // The same three for the k of one range only.
    void update_gradient(VariableRange k, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        self().gradient_entries(k, i, j, GradientStep{d, gradient});
    }

    void update_gradient_keeping_columns(VariableRange k, std::int32_t i, std::int32_t j, double d,
                                         double* gradient, double* column_i,
                                         double* column_j) const {
        self().gradient_entries(k, i, j,
                                GradientStepKeepingColumns{d, gradient, column_i, column_j});
    }

    void column_entries(VariableRange k, std::int32_t i, double* column) const {
        self().gradient_entries(k, i, i, ColumnStep{column});
    }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace smo::detail
