// The two kernels as accessors Q(i, j), with every argument but i and j bound.
//
// Besides Q(i, j), each accessor offers the engine the batched evaluations of
// the accessor protocol (accessor_protocol.hpp): curvature_entries and
// update_gradient, and for the kernel cache pair_entries,
// update_gradient_keeping_columns and column_entries. They give every entry
// exactly the bits of Q(i, j); they only decode the tags of a fixed index
// once, and evaluate independent entries side by side so that their chains
// and memory reads overlap. Nothing is kept from one call to the next.
//
// The batched evaluations read the raw tags, or, in the accessor that
// with_decoded_tags gives, a table of the tags decoded once
// (decoded_tags.hpp), with the same bits.
#pragma once

#include <cstdint>

#include "kernel/accessor_protocol.hpp"
#include "kernel/batched_curvature.hpp"
#include "kernel/batched_gradient_update.hpp"
#include "kernel/decoded_tags.hpp"
#include "kernel/kernel_batch.hpp"
#include "kernel/kernel_layout.hpp"
#include "kernel/kernel_rule.hpp"
#include "kernel/single_kernel_entry.hpp"

namespace smo {

// The kernel that Rule describes (kernel_rule.hpp) as an accessor, its
// batched evaluations reading the tags from Tags: the raw VariableTags, or
// DecodedTags<Rule::kOrder>.
template <class Rule, class Tags = VariableTags>
class KernelAccessor : public detail::GradientUpdates<KernelAccessor<Rule, Tags>> {
public:
    using TagTable = DecodedTagTable<Rule::kOrder>;

    KernelAccessor(const Rule& rule, const VariableTags& tags, const double* base_weights,
                   const KernelLayout& layout)
        : KernelAccessor(rule, tags, tags, base_weights, layout) {}

    KernelAccessor(const Rule& rule, const VariableTags& tags, const Tags& batch_tags,
                   const double* base_weights, const KernelLayout& layout)
        : rule_(rule),
          tags_(tags),
          batch_tags_(batch_tags),
          base_weights_(base_weights),
          layout_(layout) {}

    // How many tag indices a run over n_vars variables reads.
    std::int32_t tag_count(std::int32_t n_vars) const {
        return n_vars > 0 ? rule_.tag_index(n_vars - 1) + 1 : 0;
    }

    // The bytes a table of decoded tags for n_vars variables takes, or 0
    // when the layout's offsets do not fit the table.
    double decoded_tag_bytes(std::int32_t n_vars) const {
        return TagTable::fits(layout_) ? TagTable::kBytesPerTag * tag_count(n_vars) : 0.0;
    }

    // Decodes the tags of a run over n_vars variables into table; false when
    // it cannot.
    bool decode_tags(TagTable& table, std::int32_t n_vars) const {
        return table.build(tags_, layout_, tag_count(n_vars));
    }

    // The same kernel, its batched evaluations reading table, which must
    // outlive it.
    KernelAccessor<Rule, DecodedTags<Rule::kOrder>> with_decoded_tags(const TagTable& table) const {
        return {rule_, tags_, table.view(), base_weights_, layout_};
    }

    double operator()(std::int32_t i, std::int32_t j) const {
        return rule_entry(rule_, tags_, base_weights_, layout_, i, j);
    }

    // For e < count: q_tt[e] = Q(t[e], t[e]), q_ii[e] = Q(i[e], i[e]) and
    // q_it[e] = Q(i[e], t[e]).
    void curvature_entries(std::int32_t count, const std::int32_t* t, const std::int32_t* i,
                           double* q_tt, double* q_ii, double* q_it) const {
        detail::curvature_entries(batched(), count, t, i, q_tt, q_ii, q_it);
    }

    // For e < count: q[e] = Q(a[e], b[e]) (for the kernel cache).
    void pair_entries(std::int32_t count, const std::int32_t* a, const std::int32_t* b,
                      double* q) const {
        detail::curvature_entries<true>(batched(), count, b, a, nullptr, nullptr, q);
    }

private:
    friend class detail::GradientUpdates<KernelAccessor>;

    // step(k, Q(k, i), Q(k, j)) for the k of the range.
    template <class Step>
    void gradient_entries(VariableRange k, std::int32_t i, std::int32_t j, const Step& step) const {
        detail::update_gradient_entries(batched(), k.begin, k.end, i, j, step);
    }

    detail::BatchedKernel<Rule, Tags> batched() const {
        return {detail::TensorGeometry(base_weights_, layout_), batch_tags_, rule_};
    }

    Rule rule_;
    VariableTags tags_;  // for Q(i, j)
    Tags batch_tags_;    // for the batched evaluations
    const double* base_weights_;
    KernelLayout layout_;
};

// The single-tensor kernel: Q(i, j) = single_kernel_entry(tensor, ..., i, j), over a
// tensor in the given memory order.
template <TensorOrder Order>
struct SingleKernelIn : KernelAccessor<SingleRule<Order>> {
    SingleKernelIn(const double* tensor, const VariableTags& tags, const double* base_weights,
                   const KernelLayout& layout)
        : KernelAccessor<SingleRule<Order>>(SingleRule<Order>{tensor}, tags, base_weights, layout) {
    }
};

// The coupled kernel over n_vars variables: Q(i, j) =
// coupled_kernel_entry(primary_tensor, secondary_tensor, ..., n_vars, gamma, i, j),
// over two tensors in the given memory order.
template <TensorOrder Order>
struct CoupledKernelIn : KernelAccessor<CoupledRule<Order>> {
    CoupledKernelIn(const double* primary_tensor, const double* secondary_tensor,
                    const VariableTags& tags, const double* base_weights,
                    const KernelLayout& layout, std::int32_t n_vars, double gamma)
        : KernelAccessor<CoupledRule<Order>>(
              CoupledRule<Order>(primary_tensor, secondary_tensor, n_vars, gamma), tags,
              base_weights, layout) {}
};

// The hosts' own order.
using SingleKernel = SingleKernelIn<TensorOrder::column_major>;
using CoupledKernel = CoupledKernelIn<TensorOrder::column_major>;

}  // namespace smo
