// The kernel rule: which entries are read and which are +0.0, where a
// variable's tags lie, where an entry starts in the tensor, in which order
// its elements are summed, and how the coupled kernel combines its two
// tensors; and where the elements come from (tensor memory, or an element
// source that computes them). Every plain and batched evaluation takes these
// from here; a change of the rule, or a kernel of another form, is a change
// of this file.
#pragma once

#include <cstdint>
#include <type_traits>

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

// The first element of an entry: its row and its column in the tensor
// (base kernel 0), whatever the tensor's memory order.
struct ElementPlace {
    std::int64_t row;
    std::int64_t column;
};

// Where entry (a, b) starts, for variables of known levels (ASample: a is
// sample-level), from their samples p and, for a component-level variable,
// its component q (ignored for a sample-level one). Base kernel k's element
// lies in slice k at the same row and column. Two sample-level variables
// start the diagonal of the block linking p_a's components to p_b's, which
// goes on one row and one column further per component. An entry of two
// component-level variables is only read when q_a == q_b.
template <bool ASample, bool BSample>
SMO_ALWAYS_INLINE ElementPlace entry_place(const TensorStrides& s, std::int64_t p_a,
                                           std::int64_t q_a, std::int64_t p_b, std::int64_t q_b) {
    const std::int64_t c = s.num_components;
    if (ASample && BSample) {
        return {c * p_a, c * p_b};
    } else if (ASample) {
        return {c * p_a + q_b, s.sample_rows + p_b};
    } else if (BSample) {
        return {c * p_b + q_a, s.sample_rows + p_a};
    }
    return {s.sample_rows + p_a, s.sample_rows + p_b};
}

// The offset of entry (a, b)'s element for base kernel 0 (entry_place's
// element in memory order Order). Base kernel k's element lies slice*k
// further on; along a diagonal the elements lie column + 1 apart.
template <bool ASample, bool BSample, TensorOrder Order = TensorOrder::column_major>
SMO_ALWAYS_INLINE std::int64_t entry_start(const TensorStrides& s, std::int64_t p_a,
                                           std::int64_t q_a, std::int64_t p_b, std::int64_t q_b) {
    const ElementPlace place = entry_place<ASample, BSample>(s, p_a, q_a, p_b, q_b);
    return element_offset<Order>(s, place.row, place.column);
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

// Whether entry (a, b) of variables whose levels are known only at run time
// is read, and if so at(std::bool_constant<a sample-level>,
// std::bool_constant<b sample-level>) for it, and whether it is a diagonal
// (both sample-level). False when the entry is +0.0 without reading the
// tensor; with no base kernels every entry is the empty sum.
template <class Variable, class At>
SMO_ALWAYS_INLINE bool locate_entry_by_levels(std::int32_t num_base_kernels, const Variable& a,
                                              const Variable& b, bool& diagonal, At&& at) {
    if (!labels_match(a, b) || num_base_kernels <= 0) {
        return false;
    }
    // The levels are tested in the order that leaves each case early; a
    // dispatch over all four measured slower here, once per queued entry.
    diagonal = false;
    if (a.sample_level) {
        if (b.sample_level) {
            diagonal = true;
            at(std::true_type{}, std::true_type{});
        } else {
            at(std::true_type{}, std::false_type{});
        }
        return true;
    }
    if (b.sample_level) {
        at(std::false_type{}, std::true_type{});
        return true;
    }
    if (a.component != b.component) {
        return false;
    }
    at(std::false_type{}, std::false_type{});
    return true;
}

// Where entry (a, b) starts, relative to the tensor, and whether it is a
// diagonal, for variables whose levels are known only at run time (see
// locate_entry_by_levels).
template <TensorOrder Order = TensorOrder::column_major, class Variable>
SMO_ALWAYS_INLINE bool locate_entry(const TensorStrides& s, std::int32_t num_base_kernels,
                                    const Variable& a, const Variable& b, std::int64_t& offset,
                                    bool& diagonal) {
    return locate_entry_by_levels(
        num_base_kernels, a, b, diagonal, [&](auto a_sample, auto b_sample) SMO_INLINE_LAMBDA {
            offset =
                entry_offset<decltype(a_sample)::value, decltype(b_sample)::value, Order>(s, a, b);
        });
}

// The same as the place of the entry's first element (decoded variables).
SMO_ALWAYS_INLINE bool locate_entry_place(const TensorStrides& s, std::int32_t num_base_kernels,
                                          const DecodedVariable& a, const DecodedVariable& b,
                                          ElementPlace& place, bool& diagonal) {
    return locate_entry_by_levels(
        num_base_kernels, a, b, diagonal, [&](auto a_sample, auto b_sample) SMO_INLINE_LAMBDA {
            place = entry_place<decltype(a_sample)::value, decltype(b_sample)::value>(
                s, a.sample, a.component, b.sample, b.component);
        });
}

// The value of an entry from its elements, read(k, m) being element m of
// base kernel k's part: m = 0 only for an entry that reads one element per
// base kernel, m = 0 .. C-1 along the diagonal for two sample-level
// variables. A single ascending chain over k from +0.0, each product
// w[k]*x rounded before it is added, x the element or, along a diagonal, an
// ascending chain over m from +0.0. Do not reorder, split or fuse these
// sums; wherever the elements come from, an entry has these bits.
template <class Read>
SMO_ALWAYS_INLINE double entry_sum(const double* base_weights, std::int32_t num_base_kernels,
                                   std::int32_t num_components, bool diagonal, Read&& read) {
    double sum = 0.0;
    if (diagonal) {
        for (std::int32_t k = 0; k < num_base_kernels; ++k) {
            double x = 0.0;
            for (std::int32_t m = 0; m < num_components; ++m) {
                x = x + read(k, m);
            }
            const double term = base_weights[k] * x;
            sum = sum + term;
        }
        return sum;
    }
    for (std::int32_t k = 0; k < num_base_kernels; ++k) {
        const double term = base_weights[k] * read(k, 0);
        sum = sum + term;
    }
    return sum;
}

// How the single-tensor kernel's variables read their tags and combine:
// Q(i, j) is the tensor's entry at i and j.
struct SingleCoupling {
    // Whether an entry may add a second tensor's entry at the same place.
    static constexpr bool kPrimary = false;
    // Variables from `half` on read their tags at v - half: here all of them,
    // at v itself.
    static constexpr std::int32_t half = 0;

    // Where variable v's tags lie.
    std::int32_t tag_index(std::int32_t v) const { return v; }
    // Whether entries with variable v may carry the second tensor's entry.
    bool in_primary_part(std::int32_t) const { return false; }
    // Q from the tensor's entry s (and the primary entry p, never read here).
    double combine(double s, double, bool) const { return s; }
};

// The coupled kernel over n_vars variables in two halves, the first
// h = n_vars/2 and the rest. Both halves read their tags at the half-local
// index (v, or v - h), so variables v and v + h share their tags. With
// r = 1/gamma rounded:
//   both in the first half:  sec(i, j)*r + prim(i, j)
//   otherwise:               sec(i', j')*r
// The secondary entry is multiplied by the rounded reciprocal, never divided
// by gamma; the two differ in the last bit for many values. Every entry
// reads the secondary tensor; the primary one only where both variables lie
// in the first half, at the same place.
struct CoupledCoupling {
    static constexpr bool kPrimary = true;

    std::int32_t half;  // h
    double r;           // 1/gamma rounded

    CoupledCoupling(std::int32_t n_vars, double gamma) : half(n_vars / 2), r(1.0 / gamma) {}

    std::int32_t tag_index(std::int32_t v) const { return v >= half ? v - half : v; }
    bool in_primary_part(std::int32_t v) const { return v < half; }
    // with_primary: both variables lie in the first half, and p is the
    // primary entry at the same place as s.
    double combine(double s, double p, bool with_primary) const {
        const double scaled = s * r;
        return with_primary ? scaled + p : scaled;
    }
};

// The single-tensor kernel over a tensor in memory.
template <TensorOrder Order = TensorOrder::column_major>
struct SingleRule : SingleCoupling {
    // How the tensor lies in memory.
    static constexpr TensorOrder kOrder = Order;

    const double* tensor;

    explicit SingleRule(const double* single_tensor) : tensor(single_tensor) {}
    const double* primary() const { return nullptr; }
};

// The coupled kernel over two tensors in memory, both in the same order.
// `tensor` is the secondary tensor, which every entry reads.
template <TensorOrder Order = TensorOrder::column_major>
struct CoupledRule : CoupledCoupling {
    static constexpr TensorOrder kOrder = Order;

    const double* tensor;          // the secondary tensor
    const double* primary_tensor;  // read where both variables lie in the first half

    CoupledRule(const double* primary, const double* secondary, std::int32_t n_vars, double gamma)
        : CoupledCoupling(n_vars, gamma), tensor(secondary), primary_tensor(primary) {}

    const double* primary() const { return primary_tensor; }
};

// Where a kernel's elements come from: an element source gives element
// (row, k, column) of the tensor it stands for, one at a time or many at once:
//   element(row, k, column);
//   elements(count, row, column, values, stride): for e < count and every
//       base kernel k, values[stride*k + e] = element(row[e], k, column[e]),
//       with the same bits.
// The elements of a tensor in memory, in memory order Order.
template <TensorOrder Order = TensorOrder::column_major>
struct TensorElements {
    const double* tensor;
    TensorStrides strides;
    std::int32_t num_base_kernels;

    TensorElements(const double* elements, const KernelLayout& layout)
        : tensor(elements), strides(layout), num_base_kernels(layout.num_base_kernels) {}

    double element(std::int64_t row, std::int32_t k, std::int64_t column) const {
        return tensor[element_offset<Order>(strides, row, column) + strides.slice * k];
    }
    void elements(std::int32_t count, const std::int64_t* row, const std::int64_t* column,
                  double* values, std::int32_t stride) const {
        for (std::int32_t e = 0; e < count; ++e) {
            const double* first = tensor + element_offset<Order>(strides, row[e], column[e]);
            for (std::int32_t k = 0; k < num_base_kernels; ++k) {
                values[std::int64_t{stride} * k + e] = first[strides.slice * k];
            }
        }
    }
};

// The single kernel whose elements come from an element source.
template <class Elements>
struct SingleSourceRule : SingleCoupling {
    Elements elements;

    explicit SingleSourceRule(const Elements& source) : elements(source) {}
};

// The coupled kernel whose two tensors' elements come from element sources,
// each of its own kind (computed, or a tensor in memory).
template <class Secondary, class Primary>
struct CoupledSourceRule : CoupledCoupling {
    Secondary elements;  // the secondary tensor's
    Primary primary_elements;

    CoupledSourceRule(const Primary& primary, const Secondary& secondary, std::int32_t n_vars,
                      double gamma)
        : CoupledCoupling(n_vars, gamma), elements(secondary), primary_elements(primary) {}
};

}  // namespace smo
