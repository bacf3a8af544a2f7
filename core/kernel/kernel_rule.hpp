// The kernel rule: which entries are read and which are +0.0, where a
// variable's tags lie, where an entry starts in the tensor, and how the
// coupled kernel combines its two tensors. Every plain and batched evaluation
// takes these from here; a change of the rule, or a kernel of another form,
// is a change of this file.
#pragma once

#include <cstdint>

#include "base/inline_hints.hpp"
#include "kernel/kernel_layout.hpp"

namespace smo {

// The distances the address rule needs, formed once per layout in 64 bits.
struct TensorStrides {
    std::int32_t num_components;  // C
    std::int64_t slice;           // S = B*(C+1), the distance between base kernels
    std::int64_t column;          // S*N, the distance between columns
    std::int64_t sample_rows;     // B*C, the first sample row

    explicit TensorStrides(const KernelLayout& layout)
        : num_components(layout.num_components),
          slice(std::int64_t{layout.num_samples} * (layout.num_components + 1)),
          column(slice * layout.num_base_kernels),
          sample_rows(std::int64_t{layout.num_samples} * layout.num_components) {}
};

// How the tensor's elements lie in memory. Column-major (Fortran order, the
// hosts' own) puts element (r, k, c) at r + S*k + S*N*c; row-major (C order,
// NumPy's default) at r*S*N + S*k + c. The extents are S, N and S in both, so
// the slice (S) and the step along a diagonal (S*N + 1) are the same; only
// the roles of the row and the column swap. The order changes where an
// element is read, never which element, so the bits are the same in both.
enum class TensorOrder { column_major, row_major };

// Element (row, 0, col)'s offset.
template <TensorOrder Order>
SMO_ALWAYS_INLINE std::int64_t element_offset(const TensorStrides& s, std::int64_t row,
                                              std::int64_t col) {
    if (Order == TensorOrder::row_major) {
        return row * s.column + col;
    }
    return row + s.column * col;
}

// The offset of entry (a, b)'s element for base kernel 0, for variables of
// known levels (ASample: a is sample-level), from their samples p and, for a
// component-level variable, its component q (ignored for a sample-level one).
// Base kernel k's element lies slice*k further on. Two sample-level variables
// start the diagonal of the block linking p_a's components to p_b's, whose
// elements lie column + 1 apart. An entry of two component-level variables
// is only read when q_a == q_b.
template <bool ASample, bool BSample, TensorOrder Order = TensorOrder::column_major>
SMO_ALWAYS_INLINE std::int64_t entry_start(const TensorStrides& s, std::int64_t p_a,
                                           std::int64_t q_a, std::int64_t p_b, std::int64_t q_b) {
    const std::int64_t c = s.num_components;
    if (ASample && BSample) {
        return element_offset<Order>(s, c * p_a, c * p_b);
    } else if (ASample) {
        return element_offset<Order>(s, c * p_a + q_b, s.sample_rows + p_b);
    } else if (BSample) {
        return element_offset<Order>(s, c * p_b + q_a, s.sample_rows + p_a);
    }
    return element_offset<Order>(s, s.sample_rows + p_a, s.sample_rows + p_b);
}

// A variable's tags, truncated once. The component is decoded only for a
// component-level variable, which is the only kind that reads it.
struct DecodedVariable {
    std::int32_t label;
    bool sample_level;
    std::int64_t sample;     // p = trunc(sample_index) - 1
    std::int64_t component;  // q = trunc(component_index) - 1, component level only
};

// The tags at tag index `local`: sample-level below B, as the index (not the
// tags) decides.
SMO_ALWAYS_INLINE DecodedVariable decode_variable(const VariableTags& tags, std::int32_t local,
                                                  std::int32_t num_samples) {
    DecodedVariable v;
    v.label = truncate_to_int32(tags.block_label[local]);
    v.sample_level = local < num_samples;
    v.sample = truncate_to_int32(tags.sample_index[local]) - 1;
    v.component = v.sample_level ? 0 : truncate_to_int32(tags.component_index[local]) - 1;
    return v;
}

// The tags of a variable of known level as its entries with i and j need
// them: the label always; the sample (and for a component-level variable the
// component) only when the label matches label_i or label_j, since no entry
// reads them otherwise, and a tag that is never truncated may be out of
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

// Whether the labels of a and b let entry (a, b) read the tensor at all:
// different labels give +0.0 whatever the levels. (Here and below a variable
// is a DecodedVariable, or the TabledVariable of decoded_tags.hpp.)
template <class Variable>
SMO_ALWAYS_INLINE bool labels_match(const Variable& a, const Variable& b) {
    return a.label == b.label;
}

// Whether entry (a, b) of variables of known levels reads the tensor, given
// that there are base kernels at all: same labels, and for two
// component-level variables the same component.
template <bool ASample, bool BSample, class Variable>
SMO_ALWAYS_INLINE bool entry_is_read(const Variable& a, const Variable& b) {
    if (ASample || BSample) {
        return labels_match(a, b);
    }
    return labels_match(a, b) & (a.component == b.component);
}

// Where entry (a, b) starts, relative to the tensor, for an entry that is read.
template <bool ASample, bool BSample, TensorOrder Order = TensorOrder::column_major>
SMO_ALWAYS_INLINE std::int64_t entry_offset(const TensorStrides& s, const DecodedVariable& a,
                                            const DecodedVariable& b) {
    return entry_start<ASample, BSample, Order>(s, a.sample, a.component, b.sample, b.component);
}

// Where entry (a, b) starts, relative to the tensor, and whether it is a
// diagonal (both sample-level), for variables whose levels are known only at
// run time. False when the entry is +0.0 without reading the tensor; with no
// base kernels every entry is the empty sum.
template <TensorOrder Order = TensorOrder::column_major, class Variable>
SMO_ALWAYS_INLINE bool locate_entry(const TensorStrides& s, std::int32_t num_base_kernels,
                                    const Variable& a, const Variable& b, std::int64_t& offset,
                                    bool& diagonal) {
    if (!labels_match(a, b) || num_base_kernels <= 0) {
        return false;
    }
    // The levels are tested in the order that leaves each case early; a
    // dispatch over all four measured slower here, once per queued entry.
    diagonal = false;
    if (a.sample_level) {
        if (b.sample_level) {
            diagonal = true;
            offset = entry_offset<true, true, Order>(s, a, b);
        } else {
            offset = entry_offset<true, false, Order>(s, a, b);
        }
        return true;
    }
    if (b.sample_level) {
        offset = entry_offset<false, true, Order>(s, a, b);
        return true;
    }
    if (a.component != b.component) {
        return false;
    }
    offset = entry_offset<false, false, Order>(s, a, b);
    return true;
}

// The single-tensor kernel: Q(i, j) is the tensor's entry at i and j.
template <TensorOrder Order = TensorOrder::column_major>
struct SingleRule {
    // Whether an entry may add a second tensor's entry at the same offset.
    static constexpr bool kPrimary = false;
    // How the tensor lies in memory.
    static constexpr TensorOrder kOrder = Order;

    const double* tensor;
    // Variables from `half` on read their tags at v - half: here all of them,
    // at v itself.
    static constexpr std::int32_t half = 0;

    // Where variable v's tags lie.
    std::int32_t tag_index(std::int32_t v) const { return v; }
    // Whether entries with variable v may carry the second tensor's entry.
    bool in_primary_part(std::int32_t) const { return false; }
    // Q from the tensor's entry s (and the primary entry p, never read here).
    double combine(double s, double, bool) const { return s; }
    const double* primary() const { return nullptr; }
};

// The coupled kernel over n_vars variables in two halves, the first
// h = n_vars/2 and the rest. Both halves read their tags at the half-local
// index (v, or v - h), so variables v and v + h share their tags. With
// r = 1/gamma rounded:
//   both in the first half:  sec(i, j)*r + prim(i, j)
//   otherwise:               sec(i', j')*r
// The secondary entry is multiplied by the rounded reciprocal, never divided
// by gamma; the two differ in the last bit for many values. `tensor` is the
// secondary tensor, which every entry reads.
// Both tensors lie in the same order.
template <TensorOrder Order = TensorOrder::column_major>
struct CoupledRule {
    static constexpr bool kPrimary = true;
    static constexpr TensorOrder kOrder = Order;

    const double* tensor;          // the secondary tensor
    const double* primary_tensor;  // read where both variables lie in the first half
    std::int32_t half;             // h
    double r;                      // 1/gamma rounded

    CoupledRule(const double* primary, const double* secondary, std::int32_t n_vars, double gamma)
        : tensor(secondary), primary_tensor(primary), half(n_vars / 2), r(1.0 / gamma) {}

    std::int32_t tag_index(std::int32_t v) const { return v >= half ? v - half : v; }
    bool in_primary_part(std::int32_t v) const { return v < half; }
    // with_primary: both variables lie in the first half, and p is the
    // primary entry at the same offset as s.
    double combine(double s, double p, bool with_primary) const {
        const double scaled = s * r;
        return with_primary ? scaled + p : scaled;
    }
    const double* primary() const { return primary_tensor; }
};

}  // namespace smo
