// The kernels whose elements come from element sources (kernel_rule.hpp):
// computed where they are read (a kernel given by its points, points/), or
// read from a tensor in memory, each tensor of a coupled kernel of its own
// kind. SourceKernel offers the whole accessor protocol
// (accessor_protocol.hpp) with every entry's bits those of the same kernel
// over the tensor the sources stand for: which entries are read, where they
// start and how their elements are summed and combined are the rule's
// (locate_entry_place, entry_sum, the rule's combine), the same as for the
// tensor kernels.
//
// The batched evaluations locate many entries first and collect the places
// of their elements, so that a source computes the elements of a whole batch
// at once (side by side, one per vector lane where it can), then sum each
// entry's elements in the rule's order. Nothing is kept from one call to the
// next; a batch lives on the stack.
#pragma once

#include <cstdint>

#include "base/inline_hints.hpp"
#include "kernel/accessor_protocol.hpp"
#include "kernel/batched_gradient_update.hpp"
#include "kernel/kernel_batch.hpp"
#include "kernel/kernel_layout.hpp"
#include "kernel/kernel_rule.hpp"

namespace smo {

namespace detail {

// Entry (a, b) of one source from its place: +0.0 when it is not read,
// otherwise the rule's chain over its elements, computed one at a time.
template <class Elements>
SMO_ALWAYS_INLINE double source_part(const Elements& elements, const TensorGeometry& g, bool read,
                                     bool diagonal, const ElementPlace& place) {
    if (!read) {
        return 0.0;
    }
    return entry_sum(g.base_weights, g.num_base_kernels, g.num_components, diagonal,
                     [&](std::int32_t k, std::int32_t m) {
                         return elements.element(place.row + m, k, place.column + m);
                     });
}

// Entry (a, b) of the rule's kernel, with_primary where both variables lie
// in the primary part, its elements computed one at a time.
template <class Rule>
SMO_ALWAYS_INLINE double source_entry(const Rule& rule, const TensorGeometry& g,
                                      const DecodedVariable& a, const DecodedVariable& b,
                                      bool with_primary) {
    ElementPlace place{0, 0};
    bool diagonal = false;
    const bool read = locate_entry_place(g, g.num_base_kernels, a, b, place, diagonal);
    const double s = source_part(rule.elements, g, read, diagonal, place);
    double p = 0.0;
    if constexpr (Rule::kPrimary) {
        if (with_primary) {
            p = source_part(rule.primary_elements, g, read, diagonal, place);
        }
    }
    return rule.combine(s, p, with_primary);
}

// The places of the elements that the entries of one fill read from one
// source, and, once evaluated, their values: base kernel k's element at
// place e is values[capacity*k + e].
class PlaceList {
public:
    static constexpr std::int32_t kPlaces = 256;
    static constexpr std::int32_t kValues = 4096;

    explicit PlaceList(std::int32_t num_base_kernels)
        : capacity_(num_base_kernels <= 0                  ? kPlaces
                    : kValues / num_base_kernels < kPlaces ? kValues / num_base_kernels
                                                           : kPlaces) {}

    // The places an entry of `count` places can still take.
    bool fits(std::int32_t count) const { return count_ + count <= capacity_; }
    // Whether an entry of `count` places fits an empty list.
    bool ever_fits(std::int32_t count) const { return count <= capacity_; }

    // Appends `count` places along the diagonal from `place` (one for an
    // entry off the diagonal); returns the first one's index.
    SMO_ALWAYS_INLINE std::int32_t add(const ElementPlace& place, std::int32_t count) {
        const std::int32_t first = count_;
        for (std::int32_t m = 0; m < count; ++m) {
            row_[count_] = place.row + m;
            column_[count_] = place.column + m;
            ++count_;
        }
        return first;
    }

    template <class Elements>
    void evaluate(const Elements& elements) {
        if (count_ > 0) {
            elements.elements(count_, row_, column_, values_, capacity_);
        }
    }

    // Element m of base kernel k's part of the entry whose places start at
    // `first`.
    double value(std::int32_t first, std::int32_t k, std::int32_t m) const {
        return values_[std::int64_t{capacity_} * k + first + m];
    }

    void clear() { count_ = 0; }

private:
    std::int32_t capacity_;
    std::int32_t count_ = 0;
    std::int64_t row_[kPlaces];
    std::int64_t column_[kPlaces];
    double values_[kValues];
};

// One fill of entries: each is located when it is added and its places
// queued for its source (and for the primary source where it carries the
// primary entry); flush() has the sources compute the elements and stores
// every entry's value in out[slot]. An entry whose places would not fit an
// empty list is evaluated at once, its elements one at a time.
template <class Rule>
class SourceBatch {
public:
    static constexpr std::int32_t kEntries = 256;

    SourceBatch(const Rule& rule, const TensorGeometry& geometry, double* out)
        : rule_(rule),
          g_(geometry),
          out_(out),
          secondary_(geometry.num_base_kernels),
          primary_(Rule::kPrimary ? geometry.num_base_kernels : 0) {}

    // Queues entry (a, b) for out[slot]; an entry that reads nothing is
    // stored at once.
    SMO_ALWAYS_INLINE void add(const DecodedVariable& a, const DecodedVariable& b,
                               bool with_primary, std::int32_t slot) {
        with_primary = Rule::kPrimary && with_primary;
        ElementPlace place{0, 0};
        bool diagonal = false;
        if (!locate_entry_place(g_, g_.num_base_kernels, a, b, place, diagonal)) {
            out_[slot] = rule_.combine(0.0, 0.0, with_primary);
            return;
        }
        const std::int32_t places = diagonal ? g_.num_components : 1;
        if (!secondary_.ever_fits(places)) {
            out_[slot] = source_entry(rule_, g_, a, b, with_primary);
            return;
        }
        if (pending_ == kEntries || !secondary_.fits(places) ||
            (with_primary && !primary_.fits(places))) {
            flush();
        }
        Pending& entry = entries_[pending_++];
        entry.slot = slot;
        entry.first = secondary_.add(place, places);
        entry.primary_first = with_primary ? primary_.add(place, places) : -1;
        entry.diagonal = diagonal;
    }

    // Evaluates every queued entry into its slot.
    void flush() {
        secondary_.evaluate(rule_.elements);
        if constexpr (Rule::kPrimary) {
            primary_.evaluate(rule_.primary_elements);
        }
        with_base_kernel_count(g_.num_base_kernels, [&](auto fixed) SMO_INLINE_LAMBDA {
            constexpr int kFixed = decltype(fixed)::value;
            const std::int32_t n = kFixed > 0 ? kFixed : g_.num_base_kernels;
            for (std::int32_t e = 0; e < pending_; ++e) {
                const Pending& entry = entries_[e];
                const bool with_primary = Rule::kPrimary && entry.primary_first >= 0;
                const double s = chain(secondary_, n, entry.first, entry.diagonal);
                const double p =
                    with_primary ? chain(primary_, n, entry.primary_first, entry.diagonal) : 0.0;
                out_[entry.slot] = rule_.combine(s, p, with_primary);
            }
        });
        pending_ = 0;
        secondary_.clear();
        primary_.clear();
    }

private:
    // A located entry: where its places start in each list (-1: it
    // carries no primary entry).
    struct Pending {
        std::int32_t slot;
        std::int32_t first;
        std::int32_t primary_first;
        bool diagonal;
    };

    SMO_ALWAYS_INLINE double chain(const PlaceList& list, std::int32_t n, std::int32_t first,
                                   bool diagonal) const {
        return entry_sum(g_.base_weights, n, g_.num_components, diagonal,
                         [&](std::int32_t k, std::int32_t m) { return list.value(first, k, m); });
    }

    const Rule& rule_;
    const TensorGeometry& g_;
    double* out_;
    PlaceList secondary_;
    PlaceList primary_;
    std::int32_t pending_ = 0;
    Pending entries_[kEntries];
};

}  // namespace detail

// The kernel that a rule over element sources describes (SingleSourceRule,
// CoupledSourceRule) as an accessor, with every batched evaluation of the
// accessor protocol and the rows that evaluate_gradient reads.
template <class Rule>
class SourceKernel : public detail::GradientUpdates<SourceKernel<Rule>> {
public:
    SourceKernel(const Rule& rule, const VariableTags& tags, const double* base_weights,
                 const KernelLayout& layout)
        : rule_(rule), tags_(tags), geometry_(base_weights, layout) {}

    double operator()(std::int32_t i, std::int32_t j) const {
        const std::int32_t ti = rule_.tag_index(i);
        const std::int32_t tj = rule_.tag_index(j);
        const bool with_primary = rule_.in_primary_part(i) && rule_.in_primary_part(j);
        // The labels first: the other tags of an entry that is +0.0 by its
        // labels are never converted.
        if (truncate_to_int32(tags_.block_label[ti]) != truncate_to_int32(tags_.block_label[tj])) {
            return rule_.combine(0.0, 0.0, with_primary);
        }
        const std::int32_t b = geometry_.num_samples;
        return detail::source_entry(rule_, geometry_, decode_variable(tags_, ti, b),
                                    decode_variable(tags_, tj, b), with_primary);
    }

    // For e < count: q_tt[e] = Q(t[e], t[e]), q_ii[e] = Q(i[e], i[e]) and
    // q_it[e] = Q(i[e], t[e]). Q(i, i) is evaluated once for a run of
    // entries with the same i.
    void curvature_entries(std::int32_t count, const std::int32_t* t, const std::int32_t* i,
                           double* q_tt, double* q_ii, double* q_it) const {
        double out[3 * kChunk];
        const std::int32_t b = geometry_.num_samples;
        std::int32_t kept_i = -1;
        double kept_ii = 0.0;
        for (std::int32_t e0 = 0; e0 < count; e0 += kChunk) {
            const std::int32_t chunk = count - e0 < kChunk ? count - e0 : kChunk;
            detail::SourceBatch<Rule> batch(rule_, geometry_, out);
            std::int32_t decoded_i = -1;
            DecodedVariable vi{};
            // from[e]: the entry of the chunk whose slot holds Q(i[e], i[e]),
            // or -1 for kept_ii.
            std::int32_t from[kChunk];
            for (std::int32_t e = 0; e < chunk; ++e) {
                const std::int32_t te = t[e0 + e];
                const std::int32_t ie = i[e0 + e];
                const DecodedVariable vt = decode_variable(tags_, rule_.tag_index(te), b);
                const bool t_first = rule_.in_primary_part(te);
                const bool i_first = rule_.in_primary_part(ie);
                batch.add(vt, vt, t_first, 3 * e);
                if (ie != decoded_i) {
                    vi = decode_variable(tags_, rule_.tag_index(ie), b);
                    decoded_i = ie;
                    if (ie == kept_i && e == 0) {
                        from[e] = -1;
                    } else {
                        batch.add(vi, vi, i_first, 3 * e + 1);
                        from[e] = e;
                    }
                } else {
                    from[e] = from[e - 1];
                }
                batch.add(vi, vt, t_first && i_first, 3 * e + 2);
            }
            batch.flush();
            for (std::int32_t e = 0; e < chunk; ++e) {
                q_tt[e0 + e] = out[3 * e];
                q_ii[e0 + e] = from[e] < 0 ? kept_ii : out[3 * from[e] + 1];
                q_it[e0 + e] = out[3 * e + 2];
            }
            kept_i = i[e0 + chunk - 1];
            kept_ii = q_ii[e0 + chunk - 1];
        }
    }

    // For e < count: q[e] = Q(a[e], b[e]) (for the kernel cache).
    void pair_entries(std::int32_t count, const std::int32_t* a, const std::int32_t* b,
                      double* q) const {
        const std::int32_t samples = geometry_.num_samples;
        detail::SourceBatch<Rule> batch(rule_, geometry_, q);
        for (std::int32_t e = 0; e < count; ++e) {
            const DecodedVariable va = decode_variable(tags_, rule_.tag_index(a[e]), samples);
            const DecodedVariable vb = decode_variable(tags_, rule_.tag_index(b[e]), samples);
            batch.add(va, vb, rule_.in_primary_part(a[e]) && rule_.in_primary_part(b[e]), e);
        }
        batch.flush();
    }

    // row[j - begin] = Q(i, j) for begin <= j < end (evaluate_gradient's rows).
    void row_entries(std::int32_t i, std::int32_t begin, std::int32_t end, double* row) const {
        const std::int32_t samples = geometry_.num_samples;
        const std::int32_t ti = rule_.tag_index(i);
        const std::int32_t label_i = truncate_to_int32(tags_.block_label[ti]);
        const DecodedVariable vi = decode_variable(tags_, ti, samples);
        detail::SourceBatch<Rule> batch(rule_, geometry_, row);
        for (std::int32_t j = begin; j < end; ++j) {
            const std::int32_t tj = rule_.tag_index(j);
            const DecodedVariable vj = tj < samples
                                           ? decode_if_matched<true>(tags_, tj, label_i, label_i)
                                           : decode_if_matched<false>(tags_, tj, label_i, label_i);
            batch.add(vi, vj, rule_.in_primary_part(i) && rule_.in_primary_part(j), j - begin);
        }
        batch.flush();
    }

private:
    friend class detail::GradientUpdates<SourceKernel>;

    static constexpr std::int32_t kChunk = 128;

    // For k in the range: step(k, Q(k, i), Q(k, j)), k's tags converted
    // beyond its label only where the label matches i's or j's.
    template <class Step>
    void gradient_entries(VariableRange range, std::int32_t i, std::int32_t j,
                          const Step& step) const {
        const std::int32_t samples = geometry_.num_samples;
        const DecodedVariable vi = decode_variable(tags_, rule_.tag_index(i), samples);
        const DecodedVariable vj = decode_variable(tags_, rule_.tag_index(j), samples);
        const bool i_first = rule_.in_primary_part(i);
        const bool j_first = rule_.in_primary_part(j);
        double out[2 * kChunk];
        for (std::int32_t k0 = range.begin; k0 < range.end; k0 += kChunk) {
            const std::int32_t chunk = range.end - k0 < kChunk ? range.end - k0 : kChunk;
            detail::SourceBatch<Rule> batch(rule_, geometry_, out);
            for (std::int32_t e = 0; e < chunk; ++e) {
                const std::int32_t k = k0 + e;
                const std::int32_t tk = rule_.tag_index(k);
                const DecodedVariable vk =
                    tk < samples ? decode_if_matched<true>(tags_, tk, vi.label, vj.label)
                                 : decode_if_matched<false>(tags_, tk, vi.label, vj.label);
                const bool k_first = rule_.in_primary_part(k);
                batch.add(vk, vi, k_first && i_first, 2 * e);
                if (Step::kReadsJ) {
                    batch.add(vk, vj, k_first && j_first, 2 * e + 1);
                }
            }
            batch.flush();
            for (std::int32_t e = 0; e < chunk; ++e) {
                step(k0 + e, out[2 * e], Step::kReadsJ ? out[2 * e + 1] : 0.0);
            }
        }
    }

    Rule rule_;
    VariableTags tags_;
    detail::TensorGeometry geometry_;
};

}  // namespace smo
