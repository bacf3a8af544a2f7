// Each vector kernel of the sweeps (sweep_kernels.hpp), fed directly and
// compared bit for bit with a plain scalar statement of what it must return,
// for every vectorised variant this processor runs: the up pass and the
// queued down pass (sweep_groups), the gain reduction (reduce_gains), the
// column update (subtract_columns) and the sweep that looks its kernel
// entries up itself (sweep_gains).
//
// The statements below are written for reading, not for speed: per group,
// its members in ascending index; strict comparisons; a gain counts only
// below BIG; ties to the lowest group and then the lowest t. Where a kernel
// stops (the queue's capacity, an up candidate without a fragment) and where
// it goes on from are part of what is compared, since the engine relies on
// both.
//
// The inputs are built to tie: a handful of distinct values (NaN, -0.0 and
// +-BIG among them), alpha on and next to its bounds, groups of 0, 1,
// lanes - 1, lanes and lanes + 1 variables over one, part of one and several
// blocks, queues cut where the capacity cuts them. Random cases, seeded, and
// a table of named cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/big.hpp"
#include "base/simd_variant.hpp"
#include "bit_equality.hpp"
#include "sweeps/group_lanes.hpp"
#include "sweeps/sweep_kernels.hpp"
#include "sweeps/sweep_variants.hpp"

namespace {

// Every kernel of the table has its statement and its tests here: the lane
// count and four kernels. A kernel added to the table needs both.
static_assert(sizeof(smo::detail::SweepKernels) == 5 * sizeof(void*),
              "a new sweep kernel needs its plain statement and its tests in this file");

using bit_equality::bits_of;
using smo::BIG;
using smo::SimdVariant;
using smo::detail::GainLanes;
using smo::detail::GroupLanes;
using smo::detail::KeptEntries;
using smo::detail::kMaxLanes;
using smo::detail::SweepKernels;
using smo::detail::SweepPosition;
using smo::detail::UsableQueue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kAboveMinusBig = std::nextafter(-BIG, 0.0);
const double kBelowBig = std::nextafter(BIG, 0.0);

// What sweep_groups and sweep_gains take: variables in 1-based groups, their
// bounds and the gradient.
struct Sweep {
    std::vector<double> group_of;
    std::int32_t num_groups = 0;
    std::vector<double> alpha;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<double> gradient;
    // Q(a, b) at q[a * n + b]: the kernel entries of the gains.
    std::vector<double> q;

    std::int32_t n() const { return static_cast<std::int32_t>(group_of.size()); }
    double q_at(std::int32_t a, std::int32_t b) const {
        return q[static_cast<std::size_t>(a) * group_of.size() + static_cast<std::size_t>(b)];
    }
};

// ---------------------------------------------------------------------------
// The plain statements.

// A sweep's groups as the statements read them: per group (padded to whole
// blocks of kMaxLanes), its members in ascending index; per variable whether
// it may increase and whether it may decrease.
struct PlainGroups {
    std::int32_t padded = 0;
    std::int32_t ranks = 0;
    std::vector<std::vector<std::int32_t>> members;
    std::vector<bool> up;
    std::vector<bool> down;
};

PlainGroups plain_groups(const Sweep& s) {
    PlainGroups p;
    // The lanes cover the groups in use: up to the largest one a variable
    // belongs to.
    std::int32_t in_use = 0;
    for (const double tag : s.group_of) {
        in_use = std::max(in_use, static_cast<std::int32_t>(tag - 1.0) + 1);
    }
    p.padded = (in_use + kMaxLanes - 1) / kMaxLanes * kMaxLanes;
    p.members.resize(static_cast<std::size_t>(p.padded));
    for (std::int32_t t = 0; t < s.n(); ++t) {
        const auto g = static_cast<std::size_t>(s.group_of[t] - 1.0);
        p.members[g].push_back(t);
        p.ranks = std::max(p.ranks, static_cast<std::int32_t>(p.members[g].size()));
        p.up.push_back(!(s.alpha[t] >= s.upper[t]));
        p.down.push_back(!(s.lower[t] >= s.alpha[t]));
    }
    return p;
}

// The up pass's results, one per padded group.
struct UpResults {
    std::vector<double> gradient;
    std::vector<std::int32_t> index;
};

// Sentinels in the up pass's outputs, so that a block whose up pass has not
// run (or should not have) shows.
constexpr double kUnwritten = 12345.0;
constexpr std::int32_t kUnwrittenIndex = -77;

// The up pass of group g: the largest gradient, strictly above the running
// best that starts at -BIG, among the members that may increase, and the
// first (lowest) index holding it; -infinity and -1 when there is none (as
// when no member may increase, so when every gradient of those that may is
// NaN or at most -BIG, as in the plain up pass).
void plain_up(const PlainGroups& p, const double* gradient, std::int32_t g, UpResults& up) {
    double best = -BIG;
    std::int32_t index = -1;
    for (const std::int32_t t : p.members[g]) {
        if (p.up[t] && gradient[t] > best) {
            best = gradient[t];
            index = t;
        }
    }
    up.gradient[g] = index == -1 ? -kInf : best;
    up.index[g] = index;
}

bool block_has_up_candidate(const UpResults& up, std::int32_t b, std::int32_t lanes) {
    for (std::int32_t l = 0; l < lanes; ++l) {
        if (up.index[b + l] != -1) return true;
    }
    return false;
}

// The up pass of the block at `at`, unless it has already run there.
void plain_up_block(const PlainGroups& p, std::int32_t lanes, const double* gradient,
                    SweepPosition& at, UpResults& up) {
    if (at.up_done) return;
    for (std::int32_t l = 0; l < lanes; ++l) plain_up(p, gradient, at.block + l, up);
    at.up_done = true;
    at.rank = 0;
}

// A usable entry of the down pass: variable t of group g may decrease, g has
// the up candidate i and v = gradient[i] - gradient[t] is not at most 0.
struct Entry {
    std::int32_t t;
    std::int32_t i;
    std::int32_t g;
    double v;
};

// The usable entries at rank k of the block at b, lane by lane.
std::vector<Entry> plain_usable_at(const PlainGroups& p, std::int32_t lanes, const double* gradient,
                                   const UpResults& up, std::int32_t b, std::int32_t k) {
    std::vector<Entry> usable;
    for (std::int32_t l = 0; l < lanes; ++l) {
        const std::int32_t g = b + l;
        const std::int32_t i = up.index[g];
        if (i == -1 || k >= static_cast<std::int32_t>(p.members[g].size())) continue;
        const std::int32_t t = p.members[g][k];
        if (!p.down[t]) continue;
        const double v = gradient[i] - gradient[t];
        if (!(0.0 >= v)) usable.push_back({t, i, g, v});
    }
    return usable;
}

// sweep_groups: block by block from `at`, the up pass of each block, then, if
// some group of the block has an up candidate, its usable entries rank by
// rank, lane by lane. Before each rank of such a block: once fewer than
// kMaxLanes places are left below capacity, stop there (`at` names the
// block and that rank, its up pass done).
std::vector<Entry> plain_sweep_groups(const PlainGroups& p, std::int32_t lanes,
                                      const double* gradient, SweepPosition& at,
                                      std::int32_t capacity, UpResults& up) {
    std::vector<Entry> queue;
    for (; at.block < p.padded; at.block += lanes, at.up_done = false) {
        plain_up_block(p, lanes, gradient, at, up);
        if (!block_has_up_candidate(up, at.block, lanes)) continue;
        for (std::int32_t k = at.rank; k < p.ranks; ++k) {
            if (capacity - static_cast<std::int32_t>(queue.size()) < kMaxLanes) {
                at.rank = k;
                return queue;
            }
            for (const Entry& e : plain_usable_at(p, lanes, gradient, up, at.block, k)) {
                queue.push_back(e);
            }
        }
    }
    return queue;
}

// One entry into a lane of the running results: a gain not below BIG (NaN
// included) only counts as unpaired; otherwise the lane's largest v, and its
// best: the smallest gain, ties to the lowest group and then the lowest t.
void plain_take(double q_tt, double q_ii, double q_it, const Entry& e, std::int32_t lane,
                GainLanes& lanes) {
    const double eta = (q_tt + q_ii) - q_it;
    const double gain = -((e.v * e.v) / eta);
    if (!(gain < BIG)) {
        ++lanes.unpaired;
        return;
    }
    lanes.top[lane] = e.v > lanes.top[lane] ? e.v : lanes.top[lane];
    const bool better =
        gain < lanes.gain[lane] ||
        (gain == lanes.gain[lane] &&
         (e.g < lanes.group[lane] || (e.g == lanes.group[lane] && e.t < lanes.t[lane])));
    if (better) {
        lanes.gain[lane] = gain;
        lanes.group[lane] = e.g;
        lanes.t[lane] = e.t;
        lanes.i[lane] = e.i;
    }
}

// The kernel entries of a queue, as the engine's accessor gives them.
struct Curvatures {
    std::vector<double> q_tt;
    std::vector<double> q_ii;
    std::vector<double> q_it;
};

// The lane reduce_gains reduces entry e of a call with `count` entries into:
// whole vectors lane by lane; after them, a variant that masks its last
// vector goes on lane by lane, the other takes the rest into lane 0 (as
// gain_one does). The lanes are compared one by one, so this is part of
// what is checked; any split gives the same pair once the lanes are merged,
// which is checked too.
std::int32_t reduce_lane(std::int32_t lanes, bool masked_tail, std::int32_t e, std::int32_t count) {
    if (masked_tail || e < count / lanes * lanes) return e % lanes;
    return 0;
}

void plain_reduce_gains(std::int32_t lanes, bool masked_tail, const std::vector<Entry>& queue,
                        const Curvatures& q, GainLanes& out) {
    const auto count = static_cast<std::int32_t>(queue.size());
    for (std::int32_t e = 0; e < count; ++e) {
        plain_take(q.q_tt[e], q.q_ii[e], q.q_it[e], queue[e],
                   reduce_lane(lanes, masked_tail, e, count), out);
    }
}

// The kept entries of an accessor whose rows stay where they are filled:
// the row of i holds Q(i, t) at the rank of t in their group, and is stored
// at the next free place of one block once filled.
struct Kept {
    std::vector<double> diagonal;
    std::vector<std::vector<double>> row_of;  // what i's row holds once filled
    std::vector<double> storage;
    std::vector<const double*> row;  // null until filled
    std::int32_t length = 0;
    std::int32_t filled = 0;

    void fill(std::int32_t i) {
        double* const place = storage.data() + static_cast<std::ptrdiff_t>(filled++) * length;
        std::copy(row_of[i].begin(), row_of[i].end(), place);
        row[i] = place;
    }
    KeptEntries rows() const { return {diagonal.data(), row.data()}; }
};

// A row position past its group's last member holds NaN: read, it would
// show.
Kept kept_for(const Sweep& s, const PlainGroups& p, const std::vector<bool>& filled) {
    Kept kept;
    const std::int32_t n = s.n();
    kept.length = p.ranks;
    kept.storage.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(p.ranks), kNaN);
    kept.row.assign(static_cast<std::size_t>(n), nullptr);
    kept.row_of.resize(static_cast<std::size_t>(n));
    for (std::int32_t t = 0; t < n; ++t) kept.diagonal.push_back(s.q_at(t, t));
    for (std::int32_t g = 0; g < p.padded; ++g) {
        const auto& members = p.members[g];
        for (std::size_t k = 0; k < members.size(); ++k) {
            const std::int32_t i = members[k];
            kept.row_of[i].assign(static_cast<std::size_t>(p.ranks), kNaN);
            for (std::size_t r = 0; r < members.size(); ++r) {
                kept.row_of[i][r] = s.q_at(i, members[r]);
            }
        }
    }
    for (std::int32_t t = 0; t < n; ++t) {
        if (filled[t]) kept.fill(t);
    }
    return kept;
}

// sweep_gains: the blocks and ranks of sweep_groups with no capacity; at a
// rank with usable entries, if the up candidate of one of them has no
// fragment, stop there and name the candidate of the lowest such lane (the
// rank's entries are left for the resumption); otherwise every usable entry
// into its group's lane, with Q(t, t), Q(i, i) from the diagonal and
// Q(i, t) from i's row at the rank. -1 once every block is done.
std::int32_t plain_sweep_gains(const PlainGroups& p, std::int32_t lanes, const double* gradient,
                               SweepPosition& at, const Kept& kept, UpResults& up, GainLanes& out) {
    for (; at.block < p.padded; at.block += lanes, at.up_done = false) {
        plain_up_block(p, lanes, gradient, at, up);
        if (!block_has_up_candidate(up, at.block, lanes)) continue;
        for (std::int32_t k = at.rank; k < p.ranks; ++k) {
            const std::vector<Entry> usable = plain_usable_at(p, lanes, gradient, up, at.block, k);
            for (const Entry& e : usable) {
                if (kept.row[e.i] == nullptr) {
                    at.rank = k;
                    return e.i;
                }
            }
            for (const Entry& e : usable) {
                ++out.usable;
                const double q_it = kept.row[e.i][k];
                plain_take(kept.diagonal[e.t], kept.diagonal[e.i], q_it, e, e.g - at.block, out);
            }
        }
    }
    return -1;
}

// The pair the lanes give once merged (as the engine merges them): the
// smallest gain, ties to the lowest group and then the lowest t; and the
// largest v.
struct Pair {
    double gain = BIG;
    std::int32_t group = -1;
    std::int32_t t = -1;
    std::int32_t i = -1;
    double top = -BIG;
};

Pair merged(const GainLanes& lanes) {
    Pair pair;
    for (std::int32_t l = 0; l < kMaxLanes; ++l) {
        if (lanes.t[l] == -1) continue;
        const bool better =
            pair.group == -1 || lanes.gain[l] < pair.gain ||
            (lanes.gain[l] == pair.gain && (lanes.group[l] < pair.group ||
                                            (lanes.group[l] == pair.group && lanes.t[l] < pair.t)));
        if (better) {
            pair.gain = lanes.gain[l];
            pair.group = lanes.group[l];
            pair.t = lanes.t[l];
            pair.i = lanes.i[l];
        }
        pair.top = lanes.top[l] > pair.top ? lanes.top[l] : pair.top;
    }
    return pair;
}

// ---------------------------------------------------------------------------
// Comparisons.

::testing::AssertionResult same_lanes(const GainLanes& actual, const GainLanes& expected) {
    for (std::int32_t l = 0; l < kMaxLanes; ++l) {
        if (bits_of(actual.gain[l]) != bits_of(expected.gain[l]) ||
            actual.group[l] != expected.group[l] || actual.t[l] != expected.t[l] ||
            actual.i[l] != expected.i[l] || bits_of(actual.top[l]) != bits_of(expected.top[l])) {
            return ::testing::AssertionFailure()
                   << "lane " << l << ": gain " << bits_of(actual.gain[l]) << " group "
                   << actual.group[l] << " t " << actual.t[l] << " i " << actual.i[l] << " top "
                   << bits_of(actual.top[l]) << "; expected gain " << bits_of(expected.gain[l])
                   << " group " << expected.group[l] << " t " << expected.t[l] << " i "
                   << expected.i[l] << " top " << bits_of(expected.top[l]);
        }
    }
    if (actual.unpaired != expected.unpaired || actual.usable != expected.usable) {
        return ::testing::AssertionFailure()
               << "unpaired " << actual.unpaired << " usable " << actual.usable << "; expected "
               << expected.unpaired << " and " << expected.usable;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_position(const SweepPosition& actual, const SweepPosition& expected,
                                         std::int32_t padded) {
    // Once every block is done, the rank says nothing.
    const bool same = actual.block == expected.block && actual.up_done == expected.up_done &&
                      (expected.block >= padded || actual.rank == expected.rank);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at block " << actual.block << " rank " << actual.rank << " up_done "
           << actual.up_done << "; expected block " << expected.block << " rank " << expected.rank
           << " up_done " << expected.up_done;
}

::testing::AssertionResult same_up_results(const GroupLanes& lanes, const UpResults& expected) {
    for (std::size_t g = 0; g < expected.index.size(); ++g) {
        const double gradient = lanes.best_up_gradient()[g];
        const std::int32_t index = lanes.best_up_index()[g];
        if (bits_of(gradient) != bits_of(expected.gradient[g]) || index != expected.index[g]) {
            return ::testing::AssertionFailure()
                   << "up pass of group " << g << ": " << bits_of(gradient) << " at " << index
                   << "; expected " << bits_of(expected.gradient[g]) << " at " << expected.index[g];
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_queue(std::int32_t count, const std::vector<std::int32_t>& t,
                                      const std::vector<std::int32_t>& i,
                                      const std::vector<std::int32_t>& g,
                                      const std::vector<double>& v,
                                      const std::vector<Entry>& expected) {
    if (count != static_cast<std::int32_t>(expected.size())) {
        return ::testing::AssertionFailure()
               << "queued " << count << " entries; expected " << expected.size();
    }
    for (std::int32_t e = 0; e < count; ++e) {
        const Entry& x = expected[e];
        if (t[e] != x.t || i[e] != x.i || g[e] != x.g || bits_of(v[e]) != bits_of(x.v)) {
            return ::testing::AssertionFailure()
                   << "entry " << e << ": t " << t[e] << " i " << i[e] << " g " << g[e] << " v "
                   << bits_of(v[e]) << "; expected t " << x.t << " i " << x.i << " g " << x.g
                   << " v " << bits_of(x.v);
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The variants under test.

struct Variant {
    SimdVariant variant;
    // Whether reduce_gains masks its last, partial vector rather than
    // reducing the rest one by one into lane 0.
    bool masked_tail;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << smo::simd_variant_name(v.variant); }

// One variant's kernels, and the engine's ways of running them, each call
// compared with the plain statements.
class KernelRuns {
public:
    KernelRuns(const SweepKernels& kernels, bool masked_tail)
        : kernels_(kernels), masked_tail_(masked_tail) {}

    std::int32_t lanes() const { return kernels_.lanes; }
    const SweepKernels& kernels() const { return kernels_; }

    // A sweep the way the engine runs it with the queue: sweep_groups to the
    // capacity, then reduce_gains over what it queued, the lanes carried
    // from chunk to chunk. The merged lanes in `pair`.
    ::testing::AssertionResult queued_sweep(const Sweep& s, std::int32_t capacity,
                                            Pair& pair) const;
    // The same with sweep_gains, the fragments of the variables marked
    // filled kept from the start and the others filled as the sweep asks.
    ::testing::AssertionResult kept_sweep(const Sweep& s, const std::vector<bool>& filled,
                                          Pair& pair, std::int32_t& stops) const;
    // reduce_gains over the chunks of one queue, the lanes carried from
    // chunk to chunk.
    ::testing::AssertionResult reduce_chunks(const std::vector<std::vector<Entry>>& chunks,
                                             const std::vector<Curvatures>& entries,
                                             GainLanes& out) const;

private:
    const SweepKernels& kernels_;
    bool masked_tail_;
};

// The kernels of a variant, or nothing (the test skipped) when this
// processor cannot run it.
const SweepKernels* kernels_or_skip(SimdVariant variant) {
    if (!smo::simd_variant_supported(variant)) return nullptr;
    return smo::detail::sweep_kernels_for(variant);
}

#define SKIP_UNLESS_RUNNABLE(variant)                             \
    if (kernels_or_skip(variant) == nullptr) {                    \
        GTEST_SKIP() << "the " << smo::simd_variant_name(variant) \
                     << " variant cannot run on this processor";  \
    }

class SweepKernelContract : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override { SKIP_UNLESS_RUNNABLE(GetParam().variant); }
    KernelRuns runs() const {
        return KernelRuns(*kernels_or_skip(GetParam().variant), GetParam().masked_tail);
    }
};

bool lay_out(const Sweep& s, GroupLanes& lanes) {
    const smo::Grouping grouping(s.n(), s.group_of.data(), s.num_groups);
    if (!lanes.build(grouping)) return false;
    lanes.refresh_all(s.n(), s.alpha.data(), s.lower.data(), s.upper.data());
    for (std::int32_t g = 0; g < lanes.padded_groups(); ++g) {
        lanes.best_up_gradient()[g] = kUnwritten;
        lanes.best_up_index()[g] = kUnwrittenIndex;
    }
    return true;
}

UpResults unwritten_up_results(const PlainGroups& p) {
    return {std::vector<double>(static_cast<std::size_t>(p.padded), kUnwritten),
            std::vector<std::int32_t>(static_cast<std::size_t>(p.padded), kUnwrittenIndex)};
}

Curvatures curvatures_of(const Sweep& s, const std::vector<Entry>& queue, std::size_t room) {
    Curvatures q{std::vector<double>(room, kNaN), std::vector<double>(room, kNaN),
                 std::vector<double>(room, kNaN)};
    for (std::size_t e = 0; e < queue.size(); ++e) {
        q.q_tt[e] = s.q_at(queue[e].t, queue[e].t);
        q.q_ii[e] = s.q_at(queue[e].i, queue[e].i);
        q.q_it[e] = s.q_at(queue[e].i, queue[e].t);
    }
    return q;
}

// Room for a queue of `capacity`, whole vectors of the widest variant.
std::size_t room_for(std::int32_t capacity) {
    return static_cast<std::size_t>((capacity + kMaxLanes - 1) / kMaxLanes * kMaxLanes);
}

::testing::AssertionResult KernelRuns::queued_sweep(const Sweep& s, std::int32_t capacity,
                                                    Pair& pair) const {
    GroupLanes layout;
    if (!lay_out(s, layout)) return ::testing::AssertionFailure() << "no group-major layout";
    const PlainGroups p = plain_groups(s);
    UpResults up = unwritten_up_results(p);
    const std::size_t room = room_for(capacity);
    std::vector<std::int32_t> qt(room, -5), qi(room, -5), qg(room, -5);
    std::vector<double> qv(room, kNaN);
    const UsableQueue queue{qt.data(), qi.data(), qg.data(), qv.data()};
    GainLanes got;
    GainLanes expected;
    got.reset();
    expected.reset();
    SweepPosition at;
    SweepPosition expected_at;
    // Each call either queues an entry or finishes a block.
    const std::int32_t most_calls = s.n() + p.padded + 2;
    for (std::int32_t call = 0; expected_at.block < p.padded; ++call) {
        if (call == most_calls) return ::testing::AssertionFailure() << "the sweep never ends";
        const std::int32_t count = kernels_.sweep_groups(
            at, layout.ranks(), layout.padded_groups(), layout.up_slots(), layout.down_slots(),
            s.gradient.data(), layout.gathered(), layout.best_up_gradient(), layout.best_up_index(),
            capacity, queue);
        const std::vector<Entry> plain =
            plain_sweep_groups(p, lanes(), s.gradient.data(), expected_at, capacity, up);
        for (auto result :
             {same_queue(count, qt, qi, qg, qv, plain), same_position(at, expected_at, p.padded),
              same_up_results(layout, up)}) {
            if (!result) return result << " (sweep_groups call " << call << ")";
        }
        if (count == 0) continue;
        const Curvatures q = curvatures_of(s, plain, room);
        kernels_.reduce_gains(count, q.q_tt.data(), q.q_ii.data(), q.q_it.data(), queue, got);
        plain_reduce_gains(lanes(), masked_tail_, plain, q, expected);
        if (auto result = same_lanes(got, expected); !result) {
            return result << " (reduce_gains after sweep_groups call " << call << ")";
        }
    }
    pair = merged(got);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult KernelRuns::kept_sweep(const Sweep& s, const std::vector<bool>& filled,
                                                  Pair& pair, std::int32_t& stops) const {
    GroupLanes layout;
    if (!lay_out(s, layout)) return ::testing::AssertionFailure() << "no group-major layout";
    const PlainGroups p = plain_groups(s);
    UpResults up = unwritten_up_results(p);
    Kept kept = kept_for(s, p, filled);
    Kept expected_kept = kept;
    GainLanes got;
    GainLanes expected;
    got.reset();
    expected.reset();
    SweepPosition at;
    SweepPosition expected_at;
    stops = 0;
    for (std::int32_t call = 0;; ++call) {
        if (call > s.n()) return ::testing::AssertionFailure() << "the sweep never ends";
        const std::int32_t need = kernels_.sweep_gains(
            at, layout.ranks(), layout.padded_groups(), layout.up_slots(), layout.down_slots(),
            s.gradient.data(), layout.gathered(), layout.best_up_gradient(), layout.best_up_index(),
            kept.rows(), got);
        const std::int32_t expected_need = plain_sweep_gains(
            p, lanes(), s.gradient.data(), expected_at, expected_kept, up, expected);
        if (need != expected_need) {
            return ::testing::AssertionFailure() << "sweep_gains call " << call << " asked for "
                                                 << need << "; expected " << expected_need;
        }
        for (auto result : {same_position(at, expected_at, p.padded), same_up_results(layout, up),
                            same_lanes(got, expected)}) {
            if (!result) return result << " (sweep_gains call " << call << ")";
        }
        if (need < 0) break;
        ++stops;
        kept.fill(need);
        expected_kept.fill(need);
    }
    pair = merged(got);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult KernelRuns::reduce_chunks(const std::vector<std::vector<Entry>>& chunks,
                                                     const std::vector<Curvatures>& entries,
                                                     GainLanes& out) const {
    GainLanes expected;
    out.reset();
    expected.reset();
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const std::vector<Entry>& chunk = chunks[c];
        const std::size_t room = room_for(static_cast<std::int32_t>(chunk.size()));
        std::vector<std::int32_t> qt(room, -5), qi(room, -5), qg(room, -5);
        std::vector<double> qv(room, kNaN);
        for (std::size_t e = 0; e < chunk.size(); ++e) {
            qt[e] = chunk[e].t;
            qi[e] = chunk[e].i;
            qg[e] = chunk[e].g;
            qv[e] = chunk[e].v;
        }
        Curvatures q = entries[c];
        q.q_tt.resize(room, kNaN);
        q.q_ii.resize(room, kNaN);
        q.q_it.resize(room, kNaN);
        kernels_.reduce_gains(static_cast<std::int32_t>(chunk.size()), q.q_tt.data(), q.q_ii.data(),
                              q.q_it.data(),
                              UsableQueue{qt.data(), qi.data(), qg.data(), qv.data()}, out);
        plain_reduce_gains(lanes(), masked_tail_, chunk, q, expected);
        if (auto result = same_lanes(out, expected); !result)
            return result << " (chunk " << c << ")";
    }
    return ::testing::AssertionSuccess();
}

INSTANTIATE_TEST_SUITE_P(Variants, SweepKernelContract,
                         ::testing::Values(Variant{SimdVariant::avx2, false},
                                           Variant{SimdVariant::avx512, true}),
                         [](const ::testing::TestParamInfo<Variant>& test) {
                             return std::string(smo::simd_variant_name(test.param.variant));
                         });

// ---------------------------------------------------------------------------
// Tie-heavy random inputs.

template <class T, std::size_t N>
T pick(std::mt19937& random, const T (&values)[N]) {
    return values[random() % N];
}

// Mostly a few ordinary values that tie, now and then a special one.
double tie_gradient(std::mt19937& random) {
    const double common[] = {-1.0, 0.0, 0.5, 1.0, 1.0, 2.0};
    const double special[] = {kNaN, kInf, -kInf, BIG, -BIG, kAboveMinusBig, kBelowBig, -0.0};
    return random() % 8 == 0 ? pick(random, special) : pick(random, common);
}

double tie_entry(std::mt19937& random) {
    const double common[] = {0.0, 0.5, 1.0, 1.0, 2.0, -1.0};
    const double special[] = {kNaN, BIG, -0.0, 1e-300, -BIG, kInf};
    return random() % 10 == 0 ? pick(random, special) : pick(random, common);
}

// Alpha within [0, 1] on, next to or between its bounds; now and then a
// variable fixed (lower == upper) or a NaN alpha.
void tie_bounds(std::mt19937& random, Sweep& s) {
    const double alpha[] = {0.0, 1.0, 0.5, std::nextafter(0.0, 1.0), std::nextafter(1.0, 0.0)};
    const auto kind = static_cast<std::uint32_t>(random() % 16);
    s.lower.push_back(0.0);
    s.upper.push_back(kind == 0 ? 0.0 : 1.0);
    s.alpha.push_back(kind == 1 ? kNaN : pick(random, alpha));
}

// Groups whose largest size is 1, 2, 3, lanes - 1, lanes, lanes + 1 or
// 2 lanes + 1, the others between half that and that, or 0, 1 or 2; one to a
// few blocks of groups; the members contiguous, interleaved or spread at
// random over the index range.
Sweep random_sweep(std::mt19937& random, std::int32_t lanes) {
    const std::int32_t group_counts[] = {1, lanes - 1, lanes, lanes + 1, 2 * lanes + 3, 17};
    const std::int32_t largest[] = {1, 2, 3, lanes - 1, lanes, lanes + 1, 2 * lanes + 1};
    const std::int32_t small[] = {0, 1, 2};
    Sweep s;
    s.num_groups = random() % 3 == 0 ? 1 + static_cast<std::int32_t>(random() % 24)
                                     : pick(random, group_counts);
    const std::int32_t most = pick(random, largest);
    std::vector<std::int32_t> size(static_cast<std::size_t>(s.num_groups));
    for (std::int32_t& z : size) {
        const auto spread = static_cast<std::uint32_t>(most - most / 2 + 1);
        z = random() % 4 == 0 ? std::min(most, pick(random, small))
                              : most / 2 + static_cast<std::int32_t>(random() % spread);
    }
    std::vector<double> tags;
    for (std::size_t g = 0; g < size.size(); ++g) {
        for (std::int32_t k = 0; k < size[g]; ++k) tags.push_back(static_cast<double>(g + 1));
    }
    if (tags.empty()) tags.push_back(1.0);
    switch (random() % 3) {
        case 0: break;
        case 1: std::shuffle(tags.begin(), tags.end(), random); break;
        default:
            std::sort(tags.begin(), tags.end(),
                      [](double a, double b) { return std::fmod(a, 3.0) < std::fmod(b, 3.0); });
            break;
    }
    s.group_of = tags;
    for (std::size_t t = 0; t < tags.size(); ++t) {
        tie_bounds(random, s);
        s.gradient.push_back(tie_gradient(random));
    }
    const std::size_t n = tags.size();
    s.q.resize(n * n);
    for (double& entry : s.q) entry = tie_entry(random);
    return s;
}

// A random sweep even enough for the group-major layout, which the engine
// needs before it runs the kernels.
Sweep random_laid_out_sweep(std::mt19937& random, std::int32_t lanes) {
    for (;;) {
        Sweep s = random_sweep(random, lanes);
        GroupLanes check;
        if (check.build(smo::Grouping(s.n(), s.group_of.data(), s.num_groups))) return s;
    }
}

// ---------------------------------------------------------------------------
// Named sweeps.

// Groups given as their members' gradients; every variable may increase and
// decrease unless listed in `at_upper` or `at_lower`; Q(t, t) = 1 and
// Q(a, b) = 0 otherwise, so that equal violations have equal gains.
Sweep named_sweep(const std::vector<std::vector<double>>& groups,
                  const std::vector<std::int32_t>& at_upper = {},
                  const std::vector<std::int32_t>& at_lower = {}) {
    Sweep s;
    s.num_groups = static_cast<std::int32_t>(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const double gradient : groups[g]) {
            s.group_of.push_back(static_cast<double>(g + 1));
            s.gradient.push_back(gradient);
            s.lower.push_back(0.0);
            s.upper.push_back(1.0);
            s.alpha.push_back(0.5);
        }
    }
    for (const std::int32_t t : at_upper) s.alpha[t] = 1.0;
    for (const std::int32_t t : at_lower) s.alpha[t] = 0.0;
    const std::size_t n = s.group_of.size();
    s.q.assign(n * n, 0.0);
    for (std::size_t t = 0; t < n; ++t) s.q[t * n + t] = 1.0;
    return s;
}

struct NamedSweep {
    std::string name;
    Sweep sweep;
    // The pair the sweep must pick (group -1: none) and its max_top.
    std::int32_t group;
    std::int32_t t;
    double top;
};

void PrintTo(const NamedSweep& c, std::ostream* os) { *os << c.name; }

std::vector<NamedSweep> named_sweeps() {
    std::vector<NamedSweep> cases;
    {
        // Eight groups of the first block; group 0's first two members cannot
        // decrease, so its first usable entry comes after fourteen entries of
        // groups 1-7, and every gain is the same: the lowest group must win
        // over a higher group met earlier in the same lane of the reduction.
        std::vector<std::vector<double>> groups(8, {0.0, 0.0, 0.0, 1.0});
        cases.push_back(
            {"LowestGroupMetLateInItsLane", named_sweep(groups, {}, {0, 1}), 0, 2, 1.0});
    }
    {
        // Two members share the largest gradient: the lower index is the up
        // candidate; two partners share the largest violation: the lower t;
        // and eight groups alike tie with each other: the lowest group.
        cases.push_back({"UpAndDownTiesToTheLowestIndex",
                         named_sweep(std::vector<std::vector<double>>(
                             kMaxLanes, {0.5, 2.0, 2.0, -1.0, -1.0, 1.0})),
                         0, 3, 3.0});
    }
    {
        // An up candidate needs a gradient above -BIG: group 0 has none, group
        // 1 the next double above it; a violation of 0 (also -0.0 - +0.0) is
        // no violation.
        cases.push_back(
            {"UpCandidateAtMinusBigAndViolationsAtZero",
             named_sweep(
                 {{-BIG, -BIG}, {kAboveMinusBig, -BIG}, {-0.0, 0.0, -0.0}, {0.0, 0.0, 0.0}}),
             1, 3, kAboveMinusBig - -BIG});
    }
    {
        // NaN is never an up candidate and its violation is NaN, which is
        // queued but has no gain; +inf is one, and its violation over +inf is
        // NaN; -inf under a finite candidate is an infinite violation with a
        // gain of -inf.
        cases.push_back({"NaNAndInfinities",
                         named_sweep({{kNaN, 1.0, kNaN}, {kInf, kInf, 0.0}, {1.0, -kInf, 0.5}}), 1,
                         5, kInf});
    }
    {
        // Variables on their bounds: an up candidate must be able to increase,
        // a partner to decrease. Group 0's largest gradient is at its upper
        // bound; group 1's partners are at their lower bounds.
        cases.push_back(
            {"VariablesOnTheirBounds",
             named_sweep({{3.0, 2.0, 1.0}, {2.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}, {0}, {4, 5}), 0, 2,
             1.0});
    }
    {
        // Seventeen groups: a first block with a pair in group 0 only, a
        // block of groups without an up candidate (every member at its upper
        // bound), and a last block with group 16 alone.
        std::vector<std::vector<double>> groups(17, {0.0});
        groups[0] = {1.0, 0.0};
        groups[16] = {1.0, 0.5};
        cases.push_back({"EmptyAndPartialBlocks",
                         named_sweep(groups, {9, 10, 11, 12, 13, 14, 15, 16}), 0, 1, 1.0});
    }
    cases.push_back({"OneVariable", named_sweep({{1.0}}), -1, -1, -BIG});
    {
        // One block whose queue fills many times over: every group's up
        // candidate last, twenty partners each.
        std::vector<std::vector<double>> groups(kMaxLanes, std::vector<double>(20, 0.0));
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (std::size_t k = 0; k < 20; ++k) groups[g][k] = -static_cast<double>((g + k) % 3);
            groups[g].push_back(1.0);
        }
        cases.push_back({"QueueFillsWithinOneBlock", named_sweep(groups), 0, 2, 3.0});
    }
    return cases;
}

// ---------------------------------------------------------------------------
// Named queues for reduce_gains: entries with their curvature eta given as
// Q(t, t) = eta, Q(i, i) = Q(i, t) = 0.

struct QueueEntry {
    Entry entry;
    double eta;
};

struct NamedQueue {
    std::string name;
    std::vector<std::vector<QueueEntry>> chunks;
    // The pair the queue must give (group -1: none) and its unpaired count.
    std::int32_t group;
    std::int32_t t;
    std::int32_t unpaired;
};

void PrintTo(const NamedQueue& c, std::ostream* os) { *os << c.name; }

// The entry of group g at rank k (t = 8 k + g, as in one block of eight
// groups) with up candidate 100 + g.
QueueEntry at_rank(std::int32_t g, std::int32_t k, double v, double eta) {
    return {{kMaxLanes * k + g, 100 + g, g, v}, eta};
}

// An eta for which v = 1 gives a gain of exactly BIG, and the next one
// below BIG.
const double kEtaAtBig = -1.0 / BIG;
const double kEtaBelowBig = std::nextafter(-1.0 / BIG, -1.0);

std::vector<NamedQueue> named_queues() {
    std::vector<NamedQueue> cases;
    // Gains: v = 1 and eta 2 give -0.5, eta 4 gives -0.25.
    cases.push_back({"CarriedLaneOfAHigherGroup",
                     {{at_rank(3, 0, 1.0, 2.0)},
                      {at_rank(0, 1, 1.0, 2.0), at_rank(1, 1, 1.0, 4.0), at_rank(2, 1, 1.0, 4.0),
                       at_rank(3, 1, 1.0, 4.0), at_rank(1, 2, 1.0, 4.0), at_rank(2, 2, 1.0, 4.0),
                       at_rank(3, 2, 1.0, 4.0)}},
                     0,
                     8,
                     0});
    {
        // In one call: groups 1-7 at ranks 0 and 1 before group 0 at rank 2,
        // every gain the same.
        std::vector<QueueEntry> queue;
        for (std::int32_t k = 0; k < 3; ++k) {
            for (std::int32_t g = k < 2 ? 1 : 0; g < kMaxLanes; ++g) {
                queue.push_back(at_rank(g, k, 1.0, 2.0));
            }
        }
        cases.push_back({"LowestGroupAfterTwoRanksOfHigherOnes", {queue}, 0, 16, 0});
    }
    cases.push_back({"WinnerInTheLastPartialVector",
                     {{at_rank(0, 0, 1.0, 4.0), at_rank(1, 0, 1.0, 4.0), at_rank(2, 0, 1.0, 4.0),
                       at_rank(3, 0, 1.0, 4.0), at_rank(4, 0, 1.0, 4.0), at_rank(5, 0, 1.0, 4.0),
                       at_rank(6, 0, 1.0, 2.0)}},
                     6,
                     6,
                     0});
    cases.push_back({"GainAtBigIsUnpaired",
                     {{at_rank(0, 0, 1.0, kEtaAtBig), at_rank(1, 0, 1.0, kEtaBelowBig),
                       at_rank(2, 0, 1.0, -1e-13)}},
                     1,
                     1,
                     2});
    // 1e-300 squared is +0: a gain of -0.0 with eta 1, +0.0 with eta -1;
    // they tie, and the lower group's gain is the one kept.
    cases.push_back(
        {"SignedZeroGainsTie",
         {{at_rank(2, 0, 1e-300, -1.0)}, {at_rank(1, 1, 1e-300, 1.0), at_rank(3, 1, 1e-300, 1.0)}},
         1,
         9,
         0});
    // A NaN violation, an infinite one over a negative eta (+inf), a NaN eta:
    // unpaired. An infinite violation and an eta of 0: gains of -inf that
    // tie.
    cases.push_back(
        {"NaNAndInfinities",
         {{at_rank(4, 0, kNaN, 2.0), at_rank(5, 0, kInf, -2.0), at_rank(6, 0, 1.0, kNaN),
           at_rank(3, 0, kInf, 2.0), at_rank(2, 1, 1.0, 0.0), at_rank(3, 1, 1.0, 0.0)}},
         2,
         10,
         3});
    cases.push_back({"NoEntries", {{}}, -1, -1, 0});
    cases.push_back({"OneEntry", {{at_rank(5, 3, 2.0, 1.0)}}, 5, 29, 0});
    cases.push_back(
        {"OnlyUnpaired", {{at_rank(0, 0, kNaN, 1.0), at_rank(1, 0, 1.0, -1e-20)}}, -1, -1, 2});
    return cases;
}

// ---------------------------------------------------------------------------
// The tests.

// sweep_groups and reduce_gains as the engine runs them, at capacities that
// cut the queue anywhere from every rank to never, on random tie-heavy
// sweeps.
TEST_P(SweepKernelContract, QueuedSweepMatchesThePlainStatement) {
    const KernelRuns k = runs();
    std::mt19937 random(20240611u + static_cast<std::uint32_t>(k.lanes()));
    const std::int32_t capacities[] = {kMaxLanes, kMaxLanes + 1, 13, 16, 23, 128};
    for (std::int32_t c = 0; c < 3000; ++c) {
        const Sweep s = random_laid_out_sweep(random, k.lanes());
        const std::int32_t capacity = pick(random, capacities);
        Pair pair;
        ASSERT_TRUE(k.queued_sweep(s, capacity, pair)) << "case " << c << ", capacity " << capacity;
    }
}

// sweep_gains with none, some or all fragments filled from the start, the
// others filled where it stops for them; and the pair it picks is the pair
// of the queued sweep.
TEST_P(SweepKernelContract, KeptSweepMatchesThePlainStatement) {
    const KernelRuns k = runs();
    std::mt19937 random(777u + static_cast<std::uint32_t>(k.lanes()));
    std::int32_t stops = 0;
    for (std::int32_t c = 0; c < 3000; ++c) {
        const Sweep s = random_laid_out_sweep(random, k.lanes());
        const auto share = static_cast<std::uint32_t>(random() % 3);  // none, half, all filled
        std::vector<bool> filled;
        for (std::int32_t t = 0; t < s.n(); ++t) {
            filled.push_back(share == 2 || (share == 1 && random() % 2 == 0));
        }
        Pair kept;
        std::int32_t stopped = 0;
        ASSERT_TRUE(k.kept_sweep(s, filled, kept, stopped)) << "case " << c;
        stops += stopped;
        Pair queued;
        ASSERT_TRUE(k.queued_sweep(s, 128, queued)) << "case " << c;
        EXPECT_EQ(bits_of(kept.gain), bits_of(queued.gain)) << "case " << c;
        EXPECT_EQ(kept.group, queued.group) << "case " << c;
        EXPECT_EQ(kept.t, queued.t) << "case " << c;
        EXPECT_EQ(kept.i, queued.i) << "case " << c;
        EXPECT_EQ(bits_of(kept.top), bits_of(queued.top)) << "case " << c;
    }
    EXPECT_GT(stops, 1000);
}

// reduce_gains on queues in the order the sweeps queue (block by block,
// rank by rank, lane by lane), cut into chunks anywhere, with violations and
// curvatures that tie or sit at BIG; and the merged lanes give the queue's
// entry with the smallest gain below BIG, ties to the lowest group and then
// the lowest t.
TEST_P(SweepKernelContract, ReduceGainsMatchesThePlainStatement) {
    const KernelRuns k = runs();
    ASSERT_EQ(-(1.0 / kEtaAtBig), BIG);
    ASSERT_LT(-(1.0 / kEtaBelowBig), BIG);
    std::mt19937 random(4242u + static_cast<std::uint32_t>(k.lanes()));
    const double violations[] = {1.0, 1.0, 2.0, 0.5, 1e-300, 1e200, kInf, kNaN, BIG};
    for (std::int32_t c = 0; c < 3000; ++c) {
        std::vector<Entry> queue;
        std::vector<double> q_tt, q_ii, q_it;
        const std::int32_t blocks = 1 + static_cast<std::int32_t>(random() % 3);
        const std::int32_t ranks = 1 + static_cast<std::int32_t>(random() % 6);
        const auto density = static_cast<std::uint32_t>(1 + random() % 4);
        for (std::int32_t b = 0; b < blocks * kMaxLanes; b += kMaxLanes) {
            for (std::int32_t r = 0; r < ranks; ++r) {
                for (std::int32_t l = 0; l < kMaxLanes; ++l) {
                    if (random() % 4 >= density) continue;
                    const std::int32_t g = b + l;
                    queue.push_back(
                        {r * blocks * kMaxLanes + g, 1000 + g, g, pick(random, violations)});
                    const auto kind = static_cast<std::uint32_t>(random() % 16);
                    q_tt.push_back(kind == 0   ? kEtaAtBig
                                   : kind == 1 ? kEtaBelowBig
                                               : tie_entry(random));
                    q_ii.push_back(kind < 2 ? 0.0 : tie_entry(random));
                    q_it.push_back(kind < 2 ? 0.0 : tie_entry(random));
                }
            }
        }
        // Cut where a capacity would: anywhere, a whole chunk at a time.
        std::vector<std::vector<Entry>> chunks;
        std::vector<Curvatures> entries;
        for (std::size_t e = 0; e < queue.size() || chunks.empty();) {
            const std::size_t length = std::min(queue.size() - e, std::size_t{random() % 20});
            chunks.emplace_back(queue.begin() + static_cast<std::ptrdiff_t>(e),
                                queue.begin() + static_cast<std::ptrdiff_t>(e + length));
            const auto slice = [&](const std::vector<double>& all) {
                return std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(e),
                                           all.begin() + static_cast<std::ptrdiff_t>(e + length));
            };
            entries.push_back({slice(q_tt), slice(q_ii), slice(q_it)});
            e += length;
            if (queue.empty()) break;
        }
        GainLanes out;
        ASSERT_TRUE(k.reduce_chunks(chunks, entries, out)) << "case " << c;
        // The queue's best, entry by entry.
        GainLanes whole;
        whole.reset();
        for (std::size_t e = 0; e < queue.size(); ++e) {
            plain_take(q_tt[e], q_ii[e], q_it[e], queue[e], 0, whole);
        }
        const Pair pair = merged(out);
        EXPECT_EQ(bits_of(pair.gain), bits_of(whole.t[0] == -1 ? BIG : whole.gain[0]))
            << "case " << c;
        EXPECT_EQ(pair.group, whole.t[0] == -1 ? -1 : whole.group[0]) << "case " << c;
        EXPECT_EQ(pair.t, whole.t[0]) << "case " << c;
        EXPECT_EQ(pair.i, whole.i[0]) << "case " << c;
        EXPECT_EQ(bits_of(pair.top), bits_of(whole.top[0])) << "case " << c;
        EXPECT_EQ(out.unpaired, whole.unpaired) << "case " << c;
    }
}

// subtract_columns at every length about the lane boundaries, with the
// special values, and nothing written past the last variable.
TEST_P(SweepKernelContract, SubtractColumnsMatchesThePlainStatement) {
    const KernelRuns k = runs();
    std::mt19937 random(99u + static_cast<std::uint32_t>(k.lanes()));
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double steps[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, BIG, kNaN, kInf, 0.3};
    for (std::int32_t n = 0; n <= 4 * kMaxLanes + 3; ++n) {
        for (std::int32_t trial = 0; trial < 40; ++trial) {
            const auto value = [&] {
                return random() % 3 == 0 ? tie_gradient(random) : unit(random);
            };
            const std::size_t room = static_cast<std::size_t>(n) + kMaxLanes;
            std::vector<double> column_i(room), column_j(room), gradient(room);
            for (std::size_t e = 0; e < room; ++e) {
                column_i[e] = value();
                column_j[e] = random() % 4 == 0 ? column_i[e] : value();
                gradient[e] = value();
            }
            const double d = random() % 2 == 0 ? pick(random, steps) : unit(random);
            std::vector<double> expected = gradient;
            for (std::int32_t e = 0; e < n; ++e) {
                expected[e] = expected[e] - ((column_i[e] - column_j[e]) * d);
            }
            k.kernels().subtract_columns(n, column_i.data(), column_j.data(), d, gradient.data());
            ASSERT_EQ(bit_equality::bits_of(gradient), bit_equality::bits_of(expected))
                << "n " << n << ", d " << d;
        }
    }
}

class NamedSweeps : public ::testing::TestWithParam<std::tuple<Variant, NamedSweep>> {
protected:
    void SetUp() override { SKIP_UNLESS_RUNNABLE(std::get<0>(GetParam()).variant); }
};

// Each named sweep through sweep_groups and reduce_gains at several
// capacities and through sweep_gains with no fragment and every fragment
// filled: each call as the plain statements say, and the pair named.
TEST_P(NamedSweeps, MatchThePlainStatementAndPickTheNamedPair) {
    const Variant variant = std::get<0>(GetParam());
    const NamedSweep& c = std::get<1>(GetParam());
    const KernelRuns k(*kernels_or_skip(variant.variant), variant.masked_tail);
    const auto expect_named_pair = [&](const Pair& pair) {
        EXPECT_EQ(pair.group, c.group);
        EXPECT_EQ(pair.t, c.t);
        EXPECT_EQ(bits_of(pair.top), bits_of(c.top));
    };
    for (const std::int32_t capacity : {kMaxLanes, kMaxLanes + 1, 16, 128}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        Pair pair;
        ASSERT_TRUE(k.queued_sweep(c.sweep, capacity, pair));
        expect_named_pair(pair);
    }
    for (const bool all_filled : {false, true}) {
        SCOPED_TRACE(all_filled ? "every fragment filled" : "no fragment filled");
        Pair pair;
        std::int32_t stops = 0;
        ASSERT_TRUE(k.kept_sweep(c.sweep, std::vector<bool>(c.sweep.group_of.size(), all_filled),
                                 pair, stops));
        expect_named_pair(pair);
        if (all_filled) {
            EXPECT_EQ(stops, 0);
        }
    }
}

const Variant kVariants[] = {{SimdVariant::avx2, false}, {SimdVariant::avx512, true}};

template <class Case>
std::string variant_and_case(const ::testing::TestParamInfo<std::tuple<Variant, Case>>& info) {
    return std::string(smo::simd_variant_name(std::get<0>(info.param).variant)) + "_" +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(HardCases, NamedSweeps,
                         ::testing::Combine(::testing::ValuesIn(kVariants),
                                            ::testing::ValuesIn(named_sweeps())),
                         variant_and_case<NamedSweep>);

class NamedQueues : public ::testing::TestWithParam<std::tuple<Variant, NamedQueue>> {
protected:
    void SetUp() override { SKIP_UNLESS_RUNNABLE(std::get<0>(GetParam()).variant); }
};

// Each named queue through reduce_gains, chunk by chunk: each call as the
// plain statement says, and the pair named.
TEST_P(NamedQueues, MatchThePlainStatementAndPickTheNamedPair) {
    const Variant variant = std::get<0>(GetParam());
    const NamedQueue& c = std::get<1>(GetParam());
    const KernelRuns k(*kernels_or_skip(variant.variant), variant.masked_tail);
    std::vector<std::vector<Entry>> chunks;
    std::vector<Curvatures> entries;
    for (const auto& chunk : c.chunks) {
        chunks.emplace_back();
        entries.emplace_back();
        for (const QueueEntry& e : chunk) {
            chunks.back().push_back(e.entry);
            entries.back().q_tt.push_back(e.eta);
            entries.back().q_ii.push_back(0.0);
            entries.back().q_it.push_back(0.0);
        }
    }
    GainLanes out;
    ASSERT_TRUE(k.reduce_chunks(chunks, entries, out));
    const Pair pair = merged(out);
    EXPECT_EQ(pair.group, c.group);
    EXPECT_EQ(pair.t, c.t);
    EXPECT_EQ(out.unpaired, c.unpaired);
}

INSTANTIATE_TEST_SUITE_P(HardCases, NamedQueues,
                         ::testing::Combine(::testing::ValuesIn(kVariants),
                                            ::testing::ValuesIn(named_queues())),
                         variant_and_case<NamedQueue>);

}  // namespace
