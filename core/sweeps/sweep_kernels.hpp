// The pieces of an iteration that the vectorised variants replace, with the
// plain per-element steps that a vector loop's tail uses, so that a tail and
// a lane do exactly the same thing.
//
//   sweep_groups     block by block of lanes groups, over the group-major
//                    slots (group_lanes.hpp): the up pass (per group, the
//                    largest gradient among the variables that may increase
//                    and the lowest index holding it; -infinity and -1 when
//                    none may), then the down pass's first tests: every
//                    variable that may decrease, whose group has an up
//                    candidate i and whose violation v = gradient[i] -
//                    gradient[t] is not at most 0, goes to the queue with t,
//                    i, its group and v; each group's variables in ascending
//                    index;
//   reduce_gains     for the queued entries with their three kernel entries:
//                    gain = -((v * v) / eta), eta = (q_tt + q_ii) - q_it; the
//                    entry with the smallest gain below BIG, ties to the
//                    lowest group and then the lowest t; the largest v; and
//                    how many entries had no gain below BIG;
//   subtract_columns gradient[k] = gradient[k] - ((column_i[k] - column_j[k]) * d);
//   sweep_gains      sweep_groups and reduce_gains in one, the three entries
//                    of every usable variable looked up by the sweep itself
//                    in the kept diagonal and the up candidates' kept rows
//                    (KeptEntries), which stay where they were filled.
//
// Every operation is the scalar one, elementwise, with no fused multiply-add,
// so every lane has the bits of the plain loop.
#pragma once

#include <cstdint>
#include <limits>

#include "base/big.hpp"
#include "sweeps/group_lanes.hpp"

namespace smo::detail {

// The down pass's queue: entries [0, count) are live. sweep_groups queues
// only while a whole vector still fits below the capacity, since a vector
// store writes a whole vector.
struct UsableQueue {
    std::int32_t* t;
    std::int32_t* i;
    std::int32_t* g;
    double* v;
};

// Per-lane running results of reduce_gains, carried from chunk to chunk.
struct GainLanes {
    double gain[kMaxLanes];
    std::int32_t group[kMaxLanes];
    std::int32_t t[kMaxLanes];
    std::int32_t i[kMaxLanes];
    double top[kMaxLanes];
    std::int32_t unpaired = 0;  // entries whose gain was not below BIG
    std::int32_t usable = 0;    // entries sweep_gains took

    void reset() {
        for (std::int32_t l = 0; l < kMaxLanes; ++l) {
            gain[l] = BIG;
            group[l] = std::numeric_limits<std::int32_t>::max();
            t[l] = -1;
            i[l] = -1;
            top[l] = -BIG;
        }
        unpaired = 0;
        usable = 0;
    }
};

// Where sweep_groups stopped: the block of groups (its first group), the
// rank its down pass goes on from, and whether the block's up pass is done;
// and the group before which the sweep ends (a block's first group, or
// beyond the last: every block), so that a team's members can each sweep
// blocks of their own.
struct SweepPosition {
    std::int32_t block = 0;
    std::int32_t rank = 0;
    bool up_done = false;
    std::int32_t end = std::numeric_limits<std::int32_t>::max();
};

// The kernel entries an accessor keeps, for a down pass that reads them
// itself (accessor_protocol.hpp, kept_entries): Q(t, t) at diagonal[t] for
// every variable t; for a variable i, row[i] null while i's row is not kept,
// else Q(i, t) for every member t of i's group at row[i][rank of t] (ranks
// of the run's grouping, which the lanes share). All null when the accessor
// keeps none that stay where they are.
struct KeptEntries {
    const double* diagonal = nullptr;
    const double* const* row = nullptr;
};

struct SweepKernels {
    std::int32_t lanes;
    // Sweeps from `at` on until every block is done or fewer than kMaxLanes
    // places are left below capacity; returns the count queued and moves
    // `at` on. gathered has room for ranks * lanes doubles.
    std::int32_t (*sweep_groups)(SweepPosition& at, std::int32_t ranks, std::int32_t padded_groups,
                                 const std::int32_t* up_slots, const std::int32_t* down_slots,
                                 const double* gradient, double* gathered, double* best_up_gradient,
                                 std::int32_t* best_up_index, std::int32_t capacity,
                                 const UsableQueue& queue);
    void (*reduce_gains)(std::int32_t count, const double* q_tt, const double* q_ii,
                         const double* q_it, const UsableQueue& queue, GainLanes& lanes);
    void (*subtract_columns)(std::int32_t n_vars, const double* column_i, const double* column_j,
                             double d, double* gradient);
    // sweep_groups with the kept entries (KeptEntries) looked up in the sweep
    // itself and the gains of the usable entries reduced into lanes as
    // reduce_gains reduces them from the queue, with no queue between.
    // Returns -1 when every block is done, or an up candidate whose
    // fragment must be filled first, with `at` where to go on from once it
    // is.
    std::int32_t (*sweep_gains)(SweepPosition& at, std::int32_t ranks, std::int32_t padded_groups,
                                const std::int32_t* up_slots, const std::int32_t* down_slots,
                                const double* gradient, double* gathered, double* best_up_gradient,
                                std::int32_t* best_up_index, const KeptEntries& kept,
                                GainLanes& lanes);
};

// One entry of reduce_gains, into lane `lane`.
inline void gain_one(std::int32_t e, const double* q_tt, const double* q_ii, const double* q_it,
                     const UsableQueue& queue, GainLanes& lanes, std::int32_t lane) {
    const double eta = (q_tt[e] + q_ii[e]) - q_it[e];
    const double v = queue.v[e];
    const double gain = -((v * v) / eta);
    if (!(gain < BIG)) {
        ++lanes.unpaired;
        return;
    }
    lanes.top[lane] = v > lanes.top[lane] ? v : lanes.top[lane];
    const std::int32_t g = queue.g[e];
    if (gain < lanes.gain[lane] || (gain == lanes.gain[lane] && g < lanes.group[lane])) {
        lanes.gain[lane] = gain;
        lanes.group[lane] = g;
        lanes.t[lane] = queue.t[e];
        lanes.i[lane] = queue.i[e];
    }
}

inline void subtract_columns_plain(std::int32_t n_vars, const double* __restrict column_i,
                                   const double* __restrict column_j, double d,
                                   double* __restrict gradient) {
    for (std::int32_t k = 0; k < n_vars; ++k) {
        gradient[k] = gradient[k] - ((column_i[k] - column_j[k]) * d);
    }
}

}  // namespace smo::detail
