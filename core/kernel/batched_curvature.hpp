// The down pass's entries in batches: for e < count, Q(t[e], t[e]),
// Q(i[e], i[e]) and Q(i[e], t[e]), each with the bits of the plain kernel;
// or, with PairsOnly (for the kernel cache, which keeps the other two apart),
// Q(i[e], t[e]) alone. Each is the rule's combination of the tensor entry and,
// where both variables lie in the primary part, the primary entry.
#pragma once

#include <cstdint>

#include "kernel/entry_queue.hpp"
#include "kernel/kernel_batch.hpp"

namespace smo::detail {

// The queue holds the entries of up to this many down-pass variables at once.
inline constexpr std::int32_t kQueuedCurvatureVariables = 64;

// The entries of up to kQueuedCurvatureVariables variables are queued (their
// first elements already being fetched), then evaluated together.
template <bool PairsOnly, class Kernel>
void curvature_entries_queued(const Kernel& kernel, std::int32_t count, const std::int32_t* t,
                              const std::int32_t* i, double* q_tt, double* q_ii, double* q_it) {
    using Rule = typename Kernel::Rule;
    constexpr int kSlots = Rule::kPrimary ? 6 : 3;  // tensor values, then primary values
    // Local copies, which the stores to the queue cannot change.
    const TensorGeometry g = kernel.geometry;
    const Rule rule = kernel.rule;
    const auto tags = kernel.tags;
    const std::int32_t b = g.num_samples;
    EntryQueue<kSlots * kQueuedCurvatureVariables> queue(g);
    auto add = [&](const auto& x, const auto& y, bool with_primary, int slot) SMO_INLINE_LAMBDA {
        std::int64_t offset;
        bool diagonal;
        if (!locate_entry<Rule::kOrder>(g, g.num_base_kernels, x, y, offset, diagonal)) {
            return;
        }
        queue.add_located(rule.tensor + offset, diagonal, slot);
        if (Rule::kPrimary && with_primary) {
            queue.add_located(rule.primary() + offset, diagonal, slot + 3);
        }
    };
    auto combine = [&rule](const double* value, int l, bool with_primary) {
        return rule.combine(value[l], Rule::kPrimary ? value[l + 3] : 0.0, with_primary);
    };
    // Q(i, i) of the latest up candidates, by the low bits of i, as in the
    // direct evaluation below: kept_from is the entry of the fill at hand
    // whose slot evaluates it, or -1 once its value is in kept_ii; from[e]
    // says where entry e takes its Q(i, i): its own slot (e itself),
    // another entry of the fill, or kept_ii (-1 - the kept index).
    constexpr std::int32_t kKept = 16;
    std::int32_t kept_i[kKept];
    std::int32_t kept_from[kKept];
    double kept_ii[kKept];
    for (std::int32_t s = 0; s < kKept; ++s) {
        kept_i[s] = -1;
        kept_from[s] = -1;
    }
    std::int32_t from[kQueuedCurvatureVariables];
    for (std::int32_t e0 = 0; e0 < count; e0 += kQueuedCurvatureVariables) {
        const std::int32_t e1 =
            count - e0 < kQueuedCurvatureVariables ? count : e0 + kQueuedCurvatureVariables;
        queue.clear(kSlots * (e1 - e0));
        std::int32_t decoded_i = -1;
        decltype(decode_variable(tags, 0, b)) vi{};
        for (std::int32_t e = e0; e < e1; ++e) {
            const std::int32_t te = t[e];
            const std::int32_t ie = i[e];
            const auto vt = decode_variable(tags, rule.tag_index(te), b);
            if (ie != decoded_i) {
                vi = decode_variable(tags, rule.tag_index(ie), b);
                decoded_i = ie;
            }
            const bool t_first = rule.in_primary_part(te);
            const bool i_first = rule.in_primary_part(ie);
            const int slot = kSlots * (e - e0);
            if (!PairsOnly) {
                add(vt, vt, t_first, slot + 0);
                const std::int32_t kept = ie & (kKept - 1);
                if (kept_i[kept] == ie) {
                    from[e - e0] = kept_from[kept] >= 0 ? kept_from[kept] : -1 - kept;
                } else {
                    add(vi, vi, i_first, slot + 1);
                    kept_i[kept] = ie;
                    kept_from[kept] = e - e0;
                    from[e - e0] = e - e0;
                }
            }
            add(vi, vt, t_first && i_first, slot + 2);
        }
        queue.evaluate();
        for (std::int32_t e = e0; e < e1; ++e) {
            const bool t_first = rule.in_primary_part(t[e]);
            const bool i_first = rule.in_primary_part(i[e]);
            const double* value = queue.value + kSlots * (e - e0);
            if (!PairsOnly) {
                q_tt[e] = combine(value, 0, t_first);
                const std::int32_t source = from[e - e0];
                q_ii[e] = source == e - e0 ? combine(value, 1, i_first)
                          : source >= 0    ? q_ii[e0 + source]
                                           : kept_ii[-1 - source];
            }
            q_it[e] = combine(value, 2, t_first && i_first);
        }
        if (!PairsOnly) {
            for (std::int32_t s = 0; s < kKept; ++s) {
                if (kept_from[s] >= 0) {
                    kept_ii[s] = q_ii[e0 + kept_from[s]];
                    kept_from[s] = -1;
                }
            }
        }
    }
}

// The entries one variable at a time, each evaluated at once: for short
// chains the queue costs more than the overlap it buys.
// Q(i, i) is evaluated only when kept_ii does not hold it already.
template <bool TSample, bool ISample, class Kernel, class Variable>
SMO_ALWAYS_INLINE void curvature_at_levels(const Kernel& kernel, const Variable& vt,
                                           const Variable& vi, bool t_first, bool i_first,
                                           bool known_ii, double& kept_ii, double& q_tt,
                                           double& q_ii, double& q_it) {
    q_tt = known_level_entry<TSample, TSample>(kernel, vt, vt, t_first);
    if (!known_ii) {
        kept_ii = known_level_entry<ISample, ISample>(kernel, vi, vi, i_first);
    }
    q_ii = kept_ii;
    q_it = known_level_entry<ISample, TSample>(kernel, vi, vt, t_first && i_first);
}

// With FixedN > 0, compiled for exactly FixedN base kernels (the layout's
// count), as update_gradient_stretch; the local copies likewise stay in
// registers across the stores to the results.
template <bool PairsOnly, int FixedN, class Kernel>
void curvature_entries_direct(const Kernel& batched_kernel, std::int32_t count,
                              const std::int32_t* t, const std::int32_t* i, double* q_tt,
                              double* q_ii, double* q_it) {
    Kernel kernel = batched_kernel;
    double fixed_weights[FixedN > 0 ? FixedN : 1];
    fix_base_kernels<FixedN>(kernel.geometry, fixed_weights);
    const std::int32_t b = kernel.geometry.num_samples;
    std::int32_t decoded_i = -1;
    decltype(decode_variable(kernel.tags, 0, b)) vi{};
    // Q(i, i) of the latest up candidates, by the low bits of i: the engine
    // asks for one i over a run of entries (the plain passes) or for a few
    // in turn (the vectorised ones, one per lane). With one base kernel an
    // entry here reads at most 15 elements in one chain, and looking it up
    // costs about as much as evaluating it: then nothing is kept.
    constexpr bool kKeep = FixedN != 1;
    constexpr std::int32_t kKept = 16;
    std::int32_t kept_i[kKept];
    double kept_ii[kKept];
    for (std::int32_t s = 0; s < kKept; ++s) kept_i[s] = -1;
    for (std::int32_t e = 0; e < count; ++e) {
        const std::int32_t te = t[e];
        const std::int32_t ie = i[e];
        const bool t_first = kernel.rule.in_primary_part(te);
        const bool i_first = kernel.rule.in_primary_part(ie);
        const auto vt = decode_variable(kernel.tags, kernel.rule.tag_index(te), b);
        if (ie != decoded_i) {
            vi = decode_variable(kernel.tags, kernel.rule.tag_index(ie), b);
            decoded_i = ie;
        }
        const std::int32_t kept = ie & (kKept - 1);
        const bool known_ii = kKeep && kept_i[kept] == ie;
        if (kKeep) kept_i[kept] = ie;
        with_levels(
            vt.sample_level, vi.sample_level, [&](auto t_sample, auto i_sample) SMO_INLINE_LAMBDA {
                constexpr bool kTSample = decltype(t_sample)::value;
                constexpr bool kISample = decltype(i_sample)::value;
                if constexpr (PairsOnly) {
                    q_it[e] =
                        known_level_entry<kISample, kTSample>(kernel, vi, vt, t_first && i_first);
                } else {
                    curvature_at_levels<kTSample, kISample>(kernel, vt, vi, t_first, i_first,
                                                            known_ii, kept_ii[kept], q_tt[e],
                                                            q_ii[e], q_it[e]);
                }
            });
    }
}

// Either way, whichever suits the layout: the queue once a sample-by-sample
// entry reads at least kQueuedReads elements.
inline constexpr std::int64_t kQueuedReads = 16;

// With PairsOnly, q_tt and q_ii are not written (and may be null).
template <bool PairsOnly = false, class Kernel>
void curvature_entries(const Kernel& kernel, std::int32_t count, const std::int32_t* t,
                       const std::int32_t* i, double* q_tt, double* q_ii, double* q_it) {
    const TensorGeometry& g = kernel.geometry;
    if (std::int64_t{g.num_components} * g.num_base_kernels >= kQueuedReads) {
        curvature_entries_queued<PairsOnly>(kernel, count, t, i, q_tt, q_ii, q_it);
    } else {
        with_base_kernel_count(g.num_base_kernels, [&](auto fixed) SMO_INLINE_LAMBDA {
            curvature_entries_direct<PairsOnly, decltype(fixed)::value>(kernel, count, t, i, q_tt,
                                                                        q_ii, q_it);
        });
    }
}

}  // namespace smo::detail
