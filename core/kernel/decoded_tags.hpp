// Every variable's tags decoded once per run: its label, its component and
// its three parts of the offsets of its entries (TabledVariable), as 32-bit
// integers, so that locating an entry is two loads and an add instead of
// three conversions and a few multiplications. The batched evaluations read
// a DecodedTags view wherever they would read the raw VariableTags, and give
// every entry the same bits: the offsets are the same numbers.
//
// The table is per-variable scratch (20 bytes per tag index); a run takes it
// from the kernel cache's budget (run_with_kernel_cache), never on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/inline_hints.hpp"
#include "kernel/kernel_layout.hpp"
#include "kernel/kernel_rule.hpp"

namespace smo {

// A variable as the table holds it: its label and component, and its parts of
// the offsets of its entries in a tensor of memory order Order, the steps of
// the order already applied. Entry (a, b) starts at a part of a plus a part
// of b:
//   row:    its row in an entry with a variable of its own level: C*p for a
//           sample-level variable (its first component's row), B*C + p for a
//           component-level one;
//   column: the same row number as a column;
//   cross:  (component level only) row q and column B*C + p, its part of an
//           entry with a sample-level variable, whichever of the two it is.
template <TensorOrder Order>
struct TabledVariable {
    std::int32_t label;
    bool sample_level;
    std::int32_t component;  // q, component level only
    std::int32_t row;
    std::int32_t column;
    std::int32_t cross;
};

// entry_start's offset, from the parts.
template <bool ASample, bool BSample, TensorOrder Order>
SMO_ALWAYS_INLINE std::int64_t entry_offset(const TensorStrides&, const TabledVariable<Order>& a,
                                            const TabledVariable<Order>& b) {
    if (ASample) {
        return std::int64_t{a.row} + (BSample ? b.column : b.cross);
    }
    if (BSample) {
        return std::int64_t{b.row} + a.cross;
    }
    return std::int64_t{a.row} + b.column;
}

// The decoded tags of tensors that lie in memory order Order, by tag index.
template <TensorOrder Order>
struct DecodedTags {
    const std::int32_t* label;
    const std::int32_t* component;
    const std::int32_t* row;
    const std::int32_t* column;
    const std::int32_t* cross;
};

// The variable at tag index `local`, sample-level below B.
template <TensorOrder Order>
SMO_ALWAYS_INLINE TabledVariable<Order> decode_variable(const DecodedTags<Order>& tags,
                                                        std::int32_t local,
                                                        std::int32_t num_samples) {
    TabledVariable<Order> v;
    v.label = tags.label[local];
    v.sample_level = local < num_samples;
    v.component = tags.component[local];
    v.row = tags.row[local];
    v.column = tags.column[local];
    v.cross = tags.cross[local];
    return v;
}

// Every tag was range-checked when the table was made, so nothing is
// guarded here.
template <bool SampleLevel, TensorOrder Order>
SMO_ALWAYS_INLINE TabledVariable<Order> decode_if_matched(const DecodedTags<Order>& tags,
                                                          std::int32_t local, std::int32_t,
                                                          std::int32_t) {
    TabledVariable<Order> v = decode_variable(tags, local, 0);
    v.sample_level = SampleLevel;
    return v;
}

// The table itself, from the C allocator, freed by the destructor.
template <TensorOrder Order>
class DecodedTagTable {
public:
    // Bytes per tag index.
    static constexpr double kBytesPerTag = 5 * sizeof(std::int32_t);

    // Whether every offset of an entry of this layout fits in 32 bits: the
    // table's parts are at most the offset they add up to, which is below
    // the tensor's element count S*N*S.
    static bool fits(const KernelLayout& layout) {
        const TensorStrides s(layout);
        return s.column > 0 && s.slice <= INT32_MAX / s.column;
    }

    DecodedTagTable() = default;
    ~DecodedTagTable() { std::free(storage_); }
    DecodedTagTable(const DecodedTagTable&) = delete;
    DecodedTagTable& operator=(const DecodedTagTable&) = delete;

    // Decodes tag indices 0 .. tag_count - 1 of a layout that fits; false
    // when the storage cannot be allocated. A tag outside its range (which
    // the hosts' checks rule out) is never converted; it decodes as the
    // lowest number of its range. The raw decoders convert such a tag only
    // for an entry that reads it, whose address would then be out of bounds
    // anyway.
    bool build(const VariableTags& tags, const KernelLayout& layout, std::int32_t tag_count) {
        if (tag_count <= 0 || !fits(layout)) {
            return false;
        }
        const std::size_t count = static_cast<std::size_t>(tag_count);
        storage_ = static_cast<std::int32_t*>(std::malloc(5 * count * sizeof(std::int32_t)));
        if (storage_ == nullptr) {
            return false;
        }
        std::int32_t* const label = storage_;
        std::int32_t* const component = storage_ + count;
        std::int32_t* const row = storage_ + 2 * count;
        std::int32_t* const column = storage_ + 3 * count;
        std::int32_t* const cross = storage_ + 4 * count;
        const TensorStrides s(layout);
        for (std::int32_t v = 0; v < tag_count; ++v) {
            const std::int64_t p = in_range(tags.sample_index[v], 1, layout.num_samples) - 1;
            label[v] = in_range(tags.block_label[v], INT32_MIN, INT32_MAX);
            if (v < layout.num_samples) {
                const std::int64_t own = std::int64_t{layout.num_components} * p;
                component[v] = 0;
                row[v] = narrow(element_offset<Order>(s, own, 0));
                column[v] = narrow(element_offset<Order>(s, 0, own));
                cross[v] = 0;
            } else {
                const std::int32_t q =
                    in_range(tags.component_index[v], 1, layout.num_components) - 1;
                const std::int64_t own = s.sample_rows + p;
                component[v] = q;
                row[v] = narrow(element_offset<Order>(s, own, 0));
                column[v] = narrow(element_offset<Order>(s, 0, own));
                cross[v] = narrow(element_offset<Order>(s, q, own));
            }
        }
        view_ = {label, component, row, column, cross};
        return true;
    }

    const DecodedTags<Order>& view() const { return view_; }

private:
    // An offset below the tensor's element count, which fits.
    static std::int32_t narrow(std::int64_t offset) { return static_cast<std::int32_t>(offset); }

    // trunc(value) when it lies in [low, high], else `low`. Both bounds are
    // exact as doubles, and so are low - 1 and high + 1.
    static std::int32_t in_range(double value, std::int32_t low, std::int32_t high) {
        const double lo = low;
        const double hi = high;
        const bool above = low > 0 ? value >= lo : value > lo - 1.0;
        const bool below = high >= 0 ? value < hi + 1.0 : value <= hi;
        return above && below ? truncate_to_int32(value) : low;
    }

    std::int32_t* storage_ = nullptr;
    DecodedTags<Order> view_{};
};

}  // namespace smo
