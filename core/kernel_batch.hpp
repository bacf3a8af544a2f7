// Many kernel entries at once, each with exactly the bits of kernel_entry.
//
// Locating an entry (the tag decoding and the case analysis of kernel_entry)
// leaves one of two shapes to evaluate:
//   single:   sum over k of w[k] * e[S*k]                   (one element per k)
//   diagonal: sum over k of w[k] * (sum over m of e[S*k + (S*N + 1)*m])
// Two ways of evaluating many of them are used:
//   - a queue (EntryBatch) for the down pass: entries are located one after
//     the other, their first elements fetched at once, then evaluated several
//     of one shape at a time in lockstep;
//   - loops over k specialised by the levels of k, i and j for the gradient
//     update, where i and j are decoded once and the shape of every entry is
//     known without a branch.
// The loops over the base kernels are compiled for their count when it is 1
// to 4 (with_base_kernel_count), so they unroll and the weights stay in
// registers.
// Either way every entry keeps its own accumulators and its own single
// ascending chains, so the bits are those of kernel_entry, while independent
// chains and their memory reads overlap. Entries that are +0.0 without
// reading anything (different labels, or two component-level variables of
// different components) read nothing here either.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kernel_layout.hpp"

namespace smo::detail {

#if defined(__GNUC__)
#define SMO_ALWAYS_INLINE inline __attribute__((always_inline))
#define SMO_PREFETCH(...) __builtin_prefetch(__VA_ARGS__)
// Loops over the lanes of a lockstep evaluation (at most 8) are unrolled
// completely at every optimisation level, so each lane's accumulators stay in
// registers; -O2 would otherwise keep them in memory.
#define SMO_UNROLL_LANES _Pragma("GCC unroll 8")
#else
#define SMO_UNROLL_LANES
#define SMO_ALWAYS_INLINE inline
#define SMO_PREFETCH(...) ((void)0)
#endif

// The layout in the form the evaluation needs it; shared by the two tensors of
// a coupled kernel.
struct TensorGeometry {
    const double* base_weights;
    std::int32_t num_samples;      // B
    std::int32_t num_components;   // C
    std::int32_t num_base_kernels; // N
    std::int64_t slice;            // S, the distance between base kernels
    std::int64_t column;           // S*N, the distance between columns
    std::int64_t sample_rows;      // B*C, the first sample row

    TensorGeometry(const double* weights, const KernelLayout& layout)
        : base_weights(weights),
          num_samples(layout.num_samples),
          num_components(layout.num_components),
          num_base_kernels(layout.num_base_kernels),
          slice(std::int64_t{layout.num_samples} * (layout.num_components + 1)),
          column(slice * layout.num_base_kernels),
          sample_rows(std::int64_t{layout.num_samples} * layout.num_components) {}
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

// For FixedN > 0 (which must be g's count), makes the count of g a constant
// and points g at a copy of the weights in `weights`, a local array that the
// caller's stores cannot alias, so that both stay in registers.
template <int FixedN>
SMO_ALWAYS_INLINE void fix_base_kernels(TensorGeometry& g, double* weights) {
    if (FixedN > 0) {
        for (int k = 0; k < FixedN; ++k) weights[k] = g.base_weights[k];
        g.base_weights = weights;
        g.num_base_kernels = FixedN;
    }
}

// A variable's tags, truncated once. The component is decoded only for a
// component-level variable, which is the only kind that reads it.
struct DecodedVariable {
    std::int32_t label;
    bool sample_level;
    std::int64_t sample;     // p = trunc(sample_index) - 1
    std::int64_t component;  // q = trunc(component_index) - 1, component level only
};

SMO_ALWAYS_INLINE DecodedVariable decode_variable(const VariableTags& tags, std::int32_t local,
                                                  std::int32_t num_samples) {
    DecodedVariable v;
    v.label = truncate_to_int32(tags.block_label[local]);
    v.sample_level = local < num_samples;
    v.sample = truncate_to_int32(tags.sample_index[local]) - 1;
    v.component = v.sample_level ? 0 : truncate_to_int32(tags.component_index[local]) - 1;
    return v;
}

// Where entry (a, b) starts, relative to the tensor, and its shape; the cases
// of kernel_entry with a as the first argument. Returns false when the entry
// is +0.0 without reading the tensor.
SMO_ALWAYS_INLINE bool locate_entry(const TensorGeometry& g, const DecodedVariable& a,
                                    const DecodedVariable& b, std::int64_t& offset,
                                    bool& diagonal) {
    if (a.label != b.label || g.num_base_kernels <= 0) {
        return false;  // with no base kernels every entry is the empty sum
    }
    const std::int64_t c = g.num_components;
    if (a.sample_level) {
        if (b.sample_level) {
            offset = c * a.sample + g.column * (c * b.sample);
            diagonal = true;
            return true;
        }
        offset = c * a.sample + b.component + g.column * (g.sample_rows + b.sample);
        diagonal = false;
        return true;
    }
    if (b.sample_level) {
        offset = c * b.sample + a.component + g.column * (g.sample_rows + a.sample);
        diagonal = false;
        return true;
    }
    if (a.component != b.component) {
        return false;
    }
    offset = g.sample_rows + a.sample + g.column * (g.sample_rows + b.sample);
    diagonal = false;
    return true;
}

// Lockstep evaluation of `Lanes` entries of one shape.
template <int Lanes>
SMO_ALWAYS_INLINE void evaluate_single_lanes(const TensorGeometry& g, const double* const* start,
                                             double* result) {
    double acc[Lanes];
    SMO_UNROLL_LANES
    for (int l = 0; l < Lanes; ++l) acc[l] = 0.0;
    const double* w = g.base_weights;
    const std::int64_t slice = g.slice;
    const std::int32_t n = g.num_base_kernels;
    for (std::int32_t k = 0; k < n; ++k) {
        const double weight = w[k];
        const std::int64_t offset = slice * k;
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
SMO_ALWAYS_INLINE void evaluate_diagonal_lanes(const TensorGeometry& g,
                                               const double* const* start, double* result) {
    double acc[Lanes];
    SMO_UNROLL_LANES
    for (int l = 0; l < Lanes; ++l) acc[l] = 0.0;
    const double* w = g.base_weights;
    const std::int64_t slice = g.slice;
    const std::int64_t step = g.column + 1;
    const std::int32_t n = g.num_base_kernels;
    const std::int32_t c = g.num_components;
    for (std::int32_t k = 0; k < n; ++k) {
        double x[Lanes];
        SMO_UNROLL_LANES
        for (int l = 0; l < Lanes; ++l) x[l] = 0.0;
        const double* element[Lanes];
        SMO_UNROLL_LANES
        for (int l = 0; l < Lanes; ++l) element[l] = start[l] + slice * k;
        for (std::int32_t m = 0; m < c; ++m) {
            SMO_UNROLL_LANES
            for (int l = 0; l < Lanes; ++l) {
                x[l] = x[l] + *element[l];
                element[l] += step;
            }
        }
        const double weight = w[k];
        SMO_UNROLL_LANES
        for (int l = 0; l < Lanes; ++l) {
            const double term = weight * x[l];
            acc[l] = acc[l] + term;
        }
    }
    SMO_UNROLL_LANES
    for (int l = 0; l < Lanes; ++l) result[l] = acc[l];
}

// A queue of located entries and the slots their values go to. Capacity is
// the number of entries (and slots) one batch may hold.
template <int Capacity>
class EntryBatch {
public:
    explicit EntryBatch(const TensorGeometry& geometry) : g_(geometry) {}

    // Every slot starts at +0.0, the value of an entry that is never queued.
    void clear(int slots) {
        for (int s = 0; s < slots; ++s) value[s] = 0.0;
        singles_ = 0;
        diagonals_ = 0;
    }

    // Queues an entry that starts at `start` for `slot`; its first element is
    // fetched at once.
    SMO_ALWAYS_INLINE void add_located(const double* start, bool diagonal, int slot) {
        SMO_PREFETCH(start);
        if (diagonal) {
            diagonal_start_[diagonals_] = start;
            diagonal_slot_[diagonals_] = slot;
            ++diagonals_;
        } else {
            single_start_[singles_] = start;
            single_slot_[singles_] = slot;
            ++singles_;
        }
    }

    // Evaluates every queued entry into its slot.
    void evaluate() {
        evaluate_queue<8, false>(single_start_, single_slot_, singles_);
        evaluate_queue<4, true>(diagonal_start_, diagonal_slot_, diagonals_);
    }

    const TensorGeometry& geometry() const { return g_; }

    double value[Capacity];

private:
    template <int Lanes, bool Diagonal>
    SMO_ALWAYS_INLINE void evaluate_lanes(const double* const* start, double* result) const {
        if (Diagonal) {
            evaluate_diagonal_lanes<Lanes>(g_, start, result);
        } else {
            evaluate_single_lanes<Lanes>(g_, start, result);
        }
    }

    template <int Lanes, bool Diagonal>
    SMO_ALWAYS_INLINE void evaluate_queue(const double* const* start, const int* slot, int count) {
        double result[Lanes];
        int e = 0;
        for (; e + Lanes <= count; e += Lanes) {
            evaluate_lanes<Lanes, Diagonal>(start + e, result);
            SMO_UNROLL_LANES
            for (int l = 0; l < Lanes; ++l) value[slot[e + l]] = result[l];
        }
        if (Lanes > 2 && e + Lanes / 2 <= count) {
            evaluate_lanes<(Lanes > 2 ? Lanes / 2 : 1), Diagonal>(start + e, result);
            SMO_UNROLL_LANES
            for (int l = 0; l < Lanes / 2; ++l) value[slot[e + l]] = result[l];
            e += Lanes / 2;
        }
        for (; e < count; ++e) {
            evaluate_lanes<1, Diagonal>(start + e, result);
            value[slot[e]] = result[0];
        }
    }

    const TensorGeometry& g_;
    const double* single_start_[Capacity];
    int single_slot_[Capacity];
    const double* diagonal_start_[Capacity];
    int diagonal_slot_[Capacity];
    int singles_ = 0;
    int diagonals_ = 0;
};


// ---------------------------------------------------------------------------
// Entries whose shape is known from the levels of their two variables.

// The tags of a variable whose level is known, as Q(k, i) and Q(k, j) need
// them: the label always; the sample (and for a component-level variable the
// component) only when the label matches label_i or label_j, since the plain
// kernel truncates nothing else, and a tag it never truncates may be out of
// range. Unused positions hold 0.
template <bool SampleLevel>
SMO_ALWAYS_INLINE DecodedVariable decode_if_matched(const VariableTags& tags, std::int32_t local,
                                                    std::int32_t label_i, std::int32_t label_j) {
    DecodedVariable v;
    v.label = truncate_to_int32(tags.block_label[local]);
    v.sample_level = SampleLevel;
    const bool matched = (v.label == label_i) | (v.label == label_j);
    const double sample = tags.sample_index[local];
    v.sample = truncate_to_int32(matched ? sample : 1.0) - 1;
    if (SampleLevel) {
        v.component = 0;
    } else {
        const double component = tags.component_index[local];
        v.component = truncate_to_int32(matched ? component : 1.0) - 1;
    }
    return v;
}

// Whether entry (a, b) reads the tensor at all.
template <bool ASample, bool BSample>
SMO_ALWAYS_INLINE bool entry_is_read(const DecodedVariable& a, const DecodedVariable& b) {
    if (ASample || BSample) {
        return a.label == b.label;
    }
    return (a.label == b.label) & (a.component == b.component);
}

// Where entry (a, b) starts, for an entry that is read.
template <bool ASample, bool BSample>
SMO_ALWAYS_INLINE std::int64_t entry_offset(const TensorGeometry& g, const DecodedVariable& a,
                                            const DecodedVariable& b) {
    const std::int64_t c = g.num_components;
    if (ASample && BSample) {
        return c * a.sample + g.column * (c * b.sample);
    } else if (ASample) {
        return c * a.sample + b.component + g.column * (g.sample_rows + b.sample);
    } else if (BSample) {
        return c * b.sample + a.component + g.column * (g.sample_rows + a.sample);
    }
    return g.sample_rows + a.sample + g.column * (g.sample_rows + b.sample);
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

// One entry of a kernel with its levels known: the single-tensor entry, or
// for a coupled kernel sec*r plus, when with_primary, the primary entry at the
// same offset.
template <bool Coupled, bool ASample, bool BSample>
SMO_ALWAYS_INLINE double known_level_entry(const TensorGeometry& g, const double* secondary,
                                           const double* primary, const DecodedVariable& a,
                                           const DecodedVariable& b, bool with_primary,
                                           double r) {
    constexpr bool kDiagonal = ASample && BSample;
    double s = 0.0;
    double p = 0.0;
    if (g.num_base_kernels > 0 && entry_is_read<ASample, BSample>(a, b)) {
        const std::int64_t offset = entry_offset<ASample, BSample>(g, a, b);
        s = entry_chain<kDiagonal>(g, secondary + offset);
        if (Coupled && with_primary) {
            p = entry_chain<kDiagonal>(g, primary + offset);
        }
    }
    if (!Coupled) {
        return s;
    }
    const double scaled = s * r;
    return with_primary ? scaled + p : scaled;
}

// Fetches the N elements of a single-element entry at offset (and of its
// primary entry when with_primary): each lies in a page of its own.
SMO_ALWAYS_INLINE void prefetch_chain(const TensorGeometry& g, const double* secondary,
                                      const double* primary, std::int64_t offset,
                                      bool with_primary) {
    for (std::int32_t k = 0; k < g.num_base_kernels; ++k) {
        SMO_PREFETCH(secondary + offset + g.slice * k);
        if (with_primary) SMO_PREFETCH(primary + offset + g.slice * k);
    }
}

// What the gradient update does with the two entries of each k: the update
// itself, gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d), and for the
// kernel cache the same update keeping both entries in two columns.
struct GradientStep {
    double d;
    double* gradient;
    SMO_ALWAYS_INLINE void operator()(std::int32_t k, double q_ki, double q_kj) const {
        gradient[k] = gradient[k] - ((q_ki - q_kj) * d);
    }
};

struct GradientStepKeepingColumns {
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

// A column alone, for the kernel cache: column[k] = Q(k, i), run as the
// update of the pair (i, i), whose second entry reads what the first has just
// brought into the cache.
struct ColumnStep {
    double* column;
    SMO_ALWAYS_INLINE void operator()(std::int32_t k, double q_ki, double) const {
        column[k] = q_ki;
    }
};

// The gradient update over k in [begin, end), a stretch of one level whose
// tags lie at k - shift: step(k, Q(k, i), Q(k, j)), with the primary term of
// Q(k, i) when primary_i (and of Q(k, j) when primary_j).
// With FixedN > 0 the stretch is compiled for exactly FixedN base kernels
// (which must be the layout's count), so the loops over them unroll and the
// weights stay in registers.
template <bool Coupled, bool KSample, bool ISample, bool JSample, int FixedN, class Step>
void update_gradient_stretch(const TensorGeometry& geometry, const double* secondary,
                             const double* primary, const VariableTags& tag_arrays,
                             std::int32_t begin, std::int32_t end, std::int32_t shift,
                             const DecodedVariable& decoded_i, const DecodedVariable& decoded_j,
                             bool primary_i, bool primary_j, double r, const Step& update) {
    // Local copies: the stores to gradient cannot change them, so they stay
    // in registers.
    const Step step = update;
    TensorGeometry g = geometry;
    double fixed_weights[FixedN > 0 ? FixedN : 1];
    fix_base_kernels<FixedN>(g, fixed_weights);
    const VariableTags tags = tag_arrays;
    const DecodedVariable vi = decoded_i;
    const DecodedVariable vj = decoded_j;
    std::int32_t k = begin;
    if (KSample && ISample && JSample) {
        // Long chains (C*N reads each): two k at once, their entries in
        // lockstep. An entry that is not read gets a harmless start (the
        // tensor itself) and its value is replaced by +0.0 afterwards.
        constexpr int kLanes = Coupled ? 8 : 4;
        for (; k + 1 < end; k += 2) {
            const DecodedVariable v0 = decode_if_matched<true>(tags, k - shift, vi.label, vj.label);
            const DecodedVariable v1 =
                decode_if_matched<true>(tags, k + 1 - shift, vi.label, vj.label);
            const bool any = g.num_base_kernels > 0;
            const bool read[4] = {any && v0.label == vi.label, any && v0.label == vj.label,
                                  any && v1.label == vi.label, any && v1.label == vj.label};
            const std::int64_t offset[4] = {
                read[0] ? entry_offset<true, true>(g, v0, vi) : 0,
                read[1] ? entry_offset<true, true>(g, v0, vj) : 0,
                read[2] ? entry_offset<true, true>(g, v1, vi) : 0,
                read[3] ? entry_offset<true, true>(g, v1, vj) : 0};
            const double* start[kLanes];
            SMO_UNROLL_LANES
            for (int l = 0; l < 4; ++l) {
                start[l] = read[l] ? secondary + offset[l] : secondary;
                if (Coupled) {
                    const bool with = (l % 2 == 0) ? primary_i : primary_j;
                    start[4 + l] = (read[l] && with) ? primary + offset[l] : primary;
                }
            }
            double value[kLanes];
            evaluate_diagonal_lanes<kLanes>(g, start, value);
            SMO_UNROLL_LANES
            for (int l = 0; l < 4; ++l) {
                if (!read[l]) {
                    value[l] = 0.0;
                    if (Coupled) value[4 + l] = 0.0;
                }
            }
            for (int u = 0; u < 2; ++u) {
                double q_ki = value[2 * u];
                double q_kj = value[2 * u + 1];
                if (Coupled) {
                    const double scaled_i = q_ki * r;
                    const double scaled_j = q_kj * r;
                    q_ki = primary_i ? scaled_i + value[4 + 2 * u] : scaled_i;
                    q_kj = primary_j ? scaled_j + value[4 + 2 * u + 1] : scaled_j;
                }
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
    constexpr bool kScatteredJ = !KSample && JSample;
    constexpr std::int32_t kPrefetchDistance = 24;
    for (; k < end; ++k) {
        if ((kScatteredI || kScatteredJ) && g.num_base_kernels > 0 &&
            k + kPrefetchDistance < end) {
            const DecodedVariable ahead =
                decode_if_matched<KSample>(tags, k + kPrefetchDistance - shift, vi.label, vj.label);
            if (kScatteredI && entry_is_read<KSample, ISample>(ahead, vi)) {
                prefetch_chain(g, secondary, primary, entry_offset<KSample, ISample>(g, ahead, vi),
                               Coupled && primary_i);
            }
            if (kScatteredJ && entry_is_read<KSample, JSample>(ahead, vj)) {
                prefetch_chain(g, secondary, primary, entry_offset<KSample, JSample>(g, ahead, vj),
                               Coupled && primary_j);
            }
        }
        const DecodedVariable vk = decode_if_matched<KSample>(tags, k - shift, vi.label, vj.label);
        const double q_ki =
            known_level_entry<Coupled, KSample, ISample>(g, secondary, primary, vk, vi, primary_i, r);
        const double q_kj =
            known_level_entry<Coupled, KSample, JSample>(g, secondary, primary, vk, vj, primary_j, r);
        step(k, q_ki, q_kj);
    }
}

template <bool Coupled, bool KSample, int FixedN, class Step>
void update_gradient_levels(const TensorGeometry& g, const double* secondary,
                            const double* primary, const VariableTags& tags, std::int32_t begin,
                            std::int32_t end, std::int32_t shift, const DecodedVariable& vi,
                            const DecodedVariable& vj, bool primary_i, bool primary_j, double r,
                            const Step& step) {
    if (vi.sample_level) {
        if (vj.sample_level) {
            update_gradient_stretch<Coupled, KSample, true, true, FixedN>(
                g, secondary, primary, tags, begin, end, shift, vi, vj, primary_i, primary_j, r, step);
        } else {
            update_gradient_stretch<Coupled, KSample, true, false, FixedN>(
                g, secondary, primary, tags, begin, end, shift, vi, vj, primary_i, primary_j, r, step);
        }
    } else if (vj.sample_level) {
        update_gradient_stretch<Coupled, KSample, false, true, FixedN>(
            g, secondary, primary, tags, begin, end, shift, vi, vj, primary_i, primary_j, r, step);
    } else {
        update_gradient_stretch<Coupled, KSample, false, false, FixedN>(
            g, secondary, primary, tags, begin, end, shift, vi, vj, primary_i, primary_j, r, step);
    }
}

// A stretch of one level, compiled for its count of base kernels when that
// is small.
template <bool Coupled, bool KSample, class Step>
void update_gradient_level(const TensorGeometry& g, const double* secondary, const double* primary,
                           const VariableTags& tags, std::int32_t begin, std::int32_t end,
                           std::int32_t shift, const DecodedVariable& vi,
                           const DecodedVariable& vj, bool primary_i, bool primary_j, double r,
                           const Step& step) {
    if (begin >= end) {
        return;
    }
    with_base_kernel_count(g.num_base_kernels, [&](auto fixed) {
        update_gradient_levels<Coupled, KSample, decltype(fixed)::value>(
            g, secondary, primary, tags, begin, end, shift, vi, vj, primary_i, primary_j, r, step);
    });
}

// k in [begin, end) with tags at k - shift: the sample-level stretch (local
// index below B), then the component-level one.
template <bool Coupled, class Step>
void update_gradient_half(const TensorGeometry& g, const double* secondary, const double* primary,
                          const VariableTags& tags, std::int32_t begin, std::int32_t end,
                          std::int32_t shift, const DecodedVariable& vi, const DecodedVariable& vj,
                          bool primary_i, bool primary_j, double r, const Step& step) {
    if (begin >= end) {
        return;
    }
    const std::int64_t level_split = std::int64_t{shift} + g.num_samples;
    const std::int32_t split = static_cast<std::int32_t>(
        level_split < begin ? begin : (level_split > end ? end : level_split));
    update_gradient_level<Coupled, true>(g, secondary, primary, tags, begin, split, shift, vi, vj,
                                         primary_i, primary_j, r, step);
    update_gradient_level<Coupled, false>(g, secondary, primary, tags, split, end, shift, vi, vj,
                                          primary_i, primary_j, r, step);
}


// For e < count: Q(t[e], t[e]), Q(i[e], i[e]) and Q(i[e], t[e]), where the
// variables of index h and above read their tags at index - h (h = 0 for a
// single tensor). For a coupled kernel each is sec*r, plus the primary entry
// when both variables lie in the first half. The entries of up to
// kCurvatureBatchVariables variables are queued (their first elements already
// being fetched), then evaluated together.
inline constexpr std::int32_t kCurvatureBatchVariables = 64;

template <bool Coupled>
void curvature_entries_batched(const TensorGeometry& g, const double* secondary,
                               const double* primary, const VariableTags& tags, std::int32_t h,
                               double r, std::int32_t count, const std::int32_t* t,
                               const std::int32_t* i, double* q_tt, double* q_ii, double* q_it) {
    constexpr int kSlots = Coupled ? 6 : 3;  // secondary values, then primary values
    const std::int32_t b = g.num_samples;
    EntryBatch<kSlots * kCurvatureBatchVariables> batch(g);
    auto queue = [&](const DecodedVariable& x, const DecodedVariable& y, bool with_primary,
                     int slot) {
        std::int64_t offset;
        bool diagonal;
        if (!locate_entry(g, x, y, offset, diagonal)) {
            return;
        }
        batch.add_located(secondary + offset, diagonal, slot);
        if (Coupled && with_primary) {
            batch.add_located(primary + offset, diagonal, slot + 3);
        }
    };
    auto combine = [r](const double* value, int l, bool with_primary) {
        if (!Coupled) {
            return value[l];
        }
        const double scaled = value[l] * r;
        return with_primary ? scaled + value[l + 3] : scaled;
    };
    for (std::int32_t e0 = 0; e0 < count; e0 += kCurvatureBatchVariables) {
        const std::int32_t e1 =
            count - e0 < kCurvatureBatchVariables ? count : e0 + kCurvatureBatchVariables;
        batch.clear(kSlots * (e1 - e0));
        std::int32_t decoded_i = -1;
        DecodedVariable vi{};
        for (std::int32_t e = e0; e < e1; ++e) {
            const std::int32_t te = t[e];
            const std::int32_t ie = i[e];
            const DecodedVariable vt = decode_variable(tags, te >= h ? te - h : te, b);
            if (ie != decoded_i) {
                vi = decode_variable(tags, ie >= h ? ie - h : ie, b);
                decoded_i = ie;
            }
            const bool t_first = Coupled && te < h;
            const bool i_first = Coupled && ie < h;
            const int slot = kSlots * (e - e0);
            queue(vt, vt, t_first, slot + 0);
            queue(vi, vi, i_first, slot + 1);
            queue(vi, vt, t_first && i_first, slot + 2);
        }
        batch.evaluate();
        for (std::int32_t e = e0; e < e1; ++e) {
            const bool t_first = Coupled && t[e] < h;
            const bool i_first = Coupled && i[e] < h;
            const double* value = batch.value + kSlots * (e - e0);
            q_tt[e] = combine(value, 0, t_first);
            q_ii[e] = combine(value, 1, i_first);
            q_it[e] = combine(value, 2, t_first && i_first);
        }
    }
}


// The down-pass entries one variable at a time, each evaluated at once: for
// short chains the queue costs more than the overlap it buys.
template <bool Coupled, bool TSample, bool ISample>
SMO_ALWAYS_INLINE void curvature_at_levels(const TensorGeometry& g, const double* secondary,
                                           const double* primary, const DecodedVariable& vt,
                                           const DecodedVariable& vi, bool t_first, bool i_first,
                                           double r, double& q_tt, double& q_ii, double& q_it) {
    q_tt = known_level_entry<Coupled, TSample, TSample>(g, secondary, primary, vt, vt, t_first, r);
    q_ii = known_level_entry<Coupled, ISample, ISample>(g, secondary, primary, vi, vi, i_first, r);
    q_it = known_level_entry<Coupled, ISample, TSample>(g, secondary, primary, vi, vt,
                                                        t_first && i_first, r);
}

// With FixedN > 0, compiled for exactly FixedN base kernels (the layout's
// count), as update_gradient_stretch; the local copies likewise stay in
// registers across the stores to the results.
template <bool Coupled, int FixedN>
void curvature_entries_direct(const TensorGeometry& geometry, const double* secondary,
                              const double* primary, const VariableTags& tag_arrays,
                              std::int32_t h, double r, std::int32_t count, const std::int32_t* t,
                              const std::int32_t* i, double* q_tt, double* q_ii, double* q_it) {
    TensorGeometry g = geometry;
    const VariableTags tags = tag_arrays;
    double fixed_weights[FixedN > 0 ? FixedN : 1];
    fix_base_kernels<FixedN>(g, fixed_weights);
    const std::int32_t b = g.num_samples;
    std::int32_t decoded_i = -1;
    DecodedVariable vi{};
    for (std::int32_t e = 0; e < count; ++e) {
        const std::int32_t te = t[e];
        const std::int32_t ie = i[e];
        const bool t_first = Coupled && te < h;
        const bool i_first = Coupled && ie < h;
        const DecodedVariable vt = decode_variable(tags, te >= h ? te - h : te, b);
        if (ie != decoded_i) {
            vi = decode_variable(tags, ie >= h ? ie - h : ie, b);
            decoded_i = ie;
        }
        if (vt.sample_level) {
            if (vi.sample_level) {
                curvature_at_levels<Coupled, true, true>(g, secondary, primary, vt, vi, t_first,
                                                         i_first, r, q_tt[e], q_ii[e], q_it[e]);
            } else {
                curvature_at_levels<Coupled, true, false>(g, secondary, primary, vt, vi, t_first,
                                                          i_first, r, q_tt[e], q_ii[e], q_it[e]);
            }
        } else if (vi.sample_level) {
            curvature_at_levels<Coupled, false, true>(g, secondary, primary, vt, vi, t_first,
                                                      i_first, r, q_tt[e], q_ii[e], q_it[e]);
        } else {
            curvature_at_levels<Coupled, false, false>(g, secondary, primary, vt, vi, t_first,
                                                       i_first, r, q_tt[e], q_ii[e], q_it[e]);
        }
    }
}

// The down-pass entries by whichever of the two ways suits the layout: the
// queue once a sample-by-sample entry reads at least kQueuedReads elements.
inline constexpr std::int64_t kQueuedReads = 16;

template <bool Coupled>
void curvature_entries(const TensorGeometry& g, const double* secondary, const double* primary,
                       const VariableTags& tags, std::int32_t h, double r, std::int32_t count,
                       const std::int32_t* t, const std::int32_t* i, double* q_tt, double* q_ii,
                       double* q_it) {
    if (std::int64_t{g.num_components} * g.num_base_kernels >= kQueuedReads) {
        curvature_entries_batched<Coupled>(g, secondary, primary, tags, h, r, count, t, i, q_tt,
                                           q_ii, q_it);
    } else {
        with_base_kernel_count(g.num_base_kernels, [&](auto fixed) {
            curvature_entries_direct<Coupled, decltype(fixed)::value>(
                g, secondary, primary, tags, h, r, count, t, i, q_tt, q_ii, q_it);
        });
    }
}

}  // namespace smo::detail
