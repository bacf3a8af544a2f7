// The accessor protocol: what the engine and the kernel cache ask of a kernel
// accessor Q, and the fallbacks for an accessor that offers less.
//
// Every accessor offers
//   Q(i, j): the entry, a pure function of i, j and the bound inputs, so that
//       an entry evaluated twice, or kept, has the same bits.
// An accessor may also offer, as const members, each entry with exactly the
// bits of Q itself:
//   Q.curvature_entries(count, t, i, q_tt, q_ii, q_it): for e < count,
//       q_tt[e] = Q(t[e], t[e]), q_ii[e] = Q(i[e], i[e]), q_it[e] = Q(i[e], t[e]);
//   Q.update_gradient(n_vars, i, j, d, gradient): for every k below n_vars,
//       gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d), this expression
//       with these operands;
// both together or neither (has_batched_entries). With them the engine runs
// its batched passes and may run the vectorised sweeps; without them it calls
// Q entry by entry in the order the plain passes (selection_passes.hpp) and
// the step (grouped_smo.hpp) give. For the kernel cache an accessor may
// further offer
//   Q.pair_entries(count, a, b, q): q[e] = Q(a[e], b[e]) for e < count
//       (has_pair_entries);
//   Q.update_gradient_keeping_columns(n_vars, i, j, d, gradient, column_i,
//       column_j): the gradient update, also storing column_i[k] = Q(k, i)
//       and column_j[k] = Q(k, j);
//   Q.column_entries(n_vars, i, column): column[k] = Q(k, i)
//       (the last two together: keeps_columns);
//   Q.decoded_tag_bytes(n_vars), Q.decode_tags(table, n_vars) and
//       Q.with_decoded_tags(table), with the table type Kernel::TagTable:
//       the bytes of a table of decoded tags for a run over n_vars variables
//       (0 when none fits), filling one (false when it cannot), and the same
//       kernel reading it (decodes_tags);
//   Q.row_entries(i, begin, end, row): row[j - begin] = Q(i, j) for
//       begin <= j < end, which evaluate_gradient reads a row at a time
//       (has_row_entries);
//   Q.kept_entries(grouping) and Q.fill_row(i) (keeps_entries): entries the
//       accessor keeps, which the vectorised down pass reads itself instead
//       of asking for them (sweep_kernels.hpp, KeptEntries). kept_entries
//       gives the kept diagonal, diagonal[t] = Q(t, t) for every t, and a
//       table of kept rows: for a variable i, row[i] is null while i's row
//       is not kept, else row[i][rank[t]] = Q(i, t) for every member t of
//       i's group, rank being that of the run's grouping (grouping.hpp),
//       the one passed in. Both stay valid, and a kept row where it is,
//       until the run ends; only fill_row(i) changes the table, making
//       row[i] that of a kept row. Everything null when the accessor keeps
//       its entries by another grouping, or cannot keep a row for every
//       variable. The pass never sees how or where the entries are stored.
// An accessor that a team of threads may share (shared_iteration.hpp)
// further offers
//   Q.prepare_for_team(): called on the calling thread before a run; a
//       TeamShare that says whether, from then on, several threads may make
//       the selection's calls at once (for the up candidates of distinct
//       groups), and the update's by range;
//   Q.update_gradient(range, i, j, d, gradient), with range a VariableRange,
//       and the same for update_gradient_keeping_columns and column_entries:
//       their k in [range.begin, range.end) only, each k with its bits in the
//       whole update;
//   or, for an accessor that keeps entries, Q.plan_update(n_vars, i, j),
//       called on the calling thread, whose plan Q.update_gradient(plan,
//       range, d, gradient) then carries out range by range (joins_team).
// None of them may keep anything that changes a later result.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/grouping.hpp"

namespace smo {

// The variables begin <= k < end of a part of the gradient update.
struct VariableRange {
    std::int32_t begin;
    std::int32_t end;
};

// What a team of threads may share of an accessor's work.
struct TeamShare {
    bool selection = false;
    bool update = false;
};

namespace detail {

template <class Kernel, class = void>
struct has_batched_entries : std::false_type {};

template <class Kernel>
struct has_batched_entries<
    Kernel,
    std::void_t<decltype(std::declval<const Kernel&>().curvature_entries(
                    std::int32_t{}, static_cast<const std::int32_t*>(nullptr),
                    static_cast<const std::int32_t*>(nullptr), static_cast<double*>(nullptr),
                    static_cast<double*>(nullptr), static_cast<double*>(nullptr))),
                decltype(std::declval<const Kernel&>().update_gradient(
                    std::int32_t{}, std::int32_t{}, std::int32_t{}, double{},
                    static_cast<double*>(nullptr)))>> : std::true_type {};

template <class Kernel, class = void>
struct has_pair_entries : std::false_type {};

template <class Kernel>
struct has_pair_entries<
    Kernel, std::void_t<decltype(std::declval<const Kernel&>().pair_entries(
                std::int32_t{}, static_cast<const std::int32_t*>(nullptr),
                static_cast<const std::int32_t*>(nullptr), static_cast<double*>(nullptr)))>>
    : std::true_type {};

template <class Kernel, class = void>
struct keeps_columns : std::false_type {};

template <class Kernel>
struct keeps_columns<
    Kernel, std::void_t<decltype(std::declval<const Kernel&>().update_gradient_keeping_columns(
                            std::int32_t{}, std::int32_t{}, std::int32_t{}, double{},
                            static_cast<double*>(nullptr), static_cast<double*>(nullptr),
                            static_cast<double*>(nullptr))),
                        decltype(std::declval<const Kernel&>().column_entries(
                            std::int32_t{}, std::int32_t{}, static_cast<double*>(nullptr)))>>
    : std::true_type {};

template <class Kernel, class = void>
struct decodes_tags : std::false_type {};

template <class Kernel>
struct decodes_tags<
    Kernel, std::void_t<typename Kernel::TagTable,
                        decltype(std::declval<const Kernel&>().decoded_tag_bytes(std::int32_t{})),
                        decltype(std::declval<const Kernel&>().decode_tags(
                            std::declval<typename Kernel::TagTable&>(), std::int32_t{})),
                        decltype(std::declval<const Kernel&>().with_decoded_tags(
                            std::declval<const typename Kernel::TagTable&>()))>> : std::true_type {
};

template <class Kernel, class = void>
struct has_row_entries : std::false_type {};

template <class Kernel>
struct has_row_entries<
    Kernel, std::void_t<decltype(std::declval<const Kernel&>().row_entries(
                std::int32_t{}, std::int32_t{}, std::int32_t{}, static_cast<double*>(nullptr)))>>
    : std::true_type {};

template <class Kernel, class = void>
struct keeps_entries : std::false_type {};

template <class Kernel>
struct keeps_entries<Kernel,
                     std::void_t<decltype(std::declval<const Kernel&>().kept_entries(
                                     std::declval<const Grouping&>())),
                                 decltype(std::declval<const Kernel&>().fill_row(std::int32_t{}))>>
    : std::true_type {};

template <class Kernel, class = void>
struct plans_update : std::false_type {};

template <class Kernel>
struct plans_update<Kernel, std::void_t<decltype(std::declval<const Kernel&>().plan_update(
                                std::int32_t{}, std::int32_t{}, std::int32_t{}))>>
    : std::true_type {};

template <class Kernel, class = void>
struct updates_by_range : std::false_type {};

template <class Kernel>
struct updates_by_range<Kernel, std::void_t<decltype(std::declval<const Kernel&>().update_gradient(
                                    VariableRange{}, std::int32_t{}, std::int32_t{}, double{},
                                    static_cast<double*>(nullptr)))>> : std::true_type {};

template <class Kernel, class = void>
struct joins_team : std::false_type {};

template <class Kernel>
struct joins_team<Kernel, std::void_t<decltype(std::declval<const Kernel&>().prepare_for_team())>>
    : std::bool_constant<plans_update<Kernel>::value || updates_by_range<Kernel>::value> {};

}  // namespace detail

// The gradient update of a step that moved alpha[i] up and alpha[j] down by d:
// for k = 0 .. n_vars-1, gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d),
// with Q(k, i) evaluated before Q(k, j) where Q is asked entry by entry.
template <class Kernel>
void update_gradient(const Kernel& Q, std::int32_t n_vars, std::int32_t i, std::int32_t j, double d,
                     double* gradient) {
    if constexpr (detail::has_batched_entries<Kernel>::value) {
        Q.update_gradient(n_vars, i, j, d, gradient);
    } else {
        for (std::int32_t k = 0; k < n_vars; ++k) {
            const double q_ki = Q(k, i);
            const double q_kj = Q(k, j);
            gradient[k] = gradient[k] - ((q_ki - q_kj) * d);
        }
    }
}

// For e < count: q_tt[e] = Q(t[e], t[e]), q_ii[e] = Q(i[e], i[e]) and
// q_it[e] = Q(i[e], t[e]), in that order for each e where Q is asked entry by
// entry.
template <class Kernel>
void curvature_entries(const Kernel& Q, std::int32_t count, const std::int32_t* t,
                       const std::int32_t* i, double* q_tt, double* q_ii, double* q_it) {
    if constexpr (detail::has_batched_entries<Kernel>::value) {
        Q.curvature_entries(count, t, i, q_tt, q_ii, q_it);
    } else {
        for (std::int32_t e = 0; e < count; ++e) {
            q_tt[e] = Q(t[e], t[e]);
            q_ii[e] = Q(i[e], i[e]);
            q_it[e] = Q(i[e], t[e]);
        }
    }
}

}  // namespace smo
