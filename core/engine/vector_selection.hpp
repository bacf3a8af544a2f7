// An iteration's selection (the up pass, the down pass and its gains) with
// the vectorised sweep kernels, giving the pair and max_top that the plain
// passes and the scans over the groups give.
//
// The plain passes keep per-group bests and then scan the groups; here the
// down pass needs no per-group state: the pair is the queued entry with the
// smallest gain below BIG, ties to the lowest group and then the lowest t,
// which is what the smallest gain per group (ties to the lowest t) followed
// by the smallest over the groups (ties to the lowest group) picks. max_top
// is the largest violation over the groups that have a pair; when every
// queued entry has a gain below BIG, those are exactly the groups with a
// queued entry, and max_top is the largest v in the queue (all positive, so
// the order of the maximum does not matter). Once some entry has no gain
// below BIG (a NaN, or an eta that makes the gain huge), the per-group
// bookkeeping of the plain passes decides max_top instead.
//
// With an accessor that keeps its entries in place by the run's grouping
// (kept_entries, accessor_protocol.hpp: the kernel cache holding a row for
// every variable), the sweep looks the entries up and reduces the gains
// itself (sweep_gains), while the entries are dense enough for its gathers
// to pay.
//
// With a team of threads (select_shared), the members take chunks of whole
// blocks of groups, each sweeping with a queue, lanes and gathered gradients
// of its own; a group is never split, so each member's lanes hold what the
// one-thread sweep's lanes hold for the groups it swept, and merging them by
// gain, group and t gives the same pair whoever swept which chunk. A member that meets an entry
// with no gain below BIG (where max_top needs the per-group bookkeeping) sends the iteration the
// one-thread way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/big.hpp"
#include "base/grouping.hpp"
#include "base/inline_hints.hpp"
#include "base/masked_scan.hpp"
#include "base/simd_variant.hpp"
#include "base/thread_team.hpp"
#include "engine/group_scratch.hpp"
#include "engine/selection_passes.hpp"
#include "kernel/accessor_protocol.hpp"
#include "sweeps/group_lanes.hpp"
#include "sweeps/sweep_kernels.hpp"
#include "sweeps/sweep_variants.hpp"

namespace smo::detail {

class VectorSelection {
public:
    static constexpr std::int32_t kCapacity = CurvatureQueue::kCapacity;

    // Off until start, and for the baseline variant.
    explicit VectorSelection(SimdVariant variant) : kernels_(sweep_kernels_for(variant)) {}

    // Lays the variables out by the run's grouping (group_lanes.hpp) and
    // reads which may increase and which may decrease from alpha. Active
    // from then on only for a vectorised variant and groups even enough for
    // the group-major layout whose memory could be had.
    void start(const Grouping& grouping, const double* alpha, const double* lower_bound,
               const double* upper_bound) {
        if (kernels_ != nullptr && !lanes_.build(grouping)) {
            kernels_ = nullptr;
        }
        if (kernels_ != nullptr) {
            lanes_.refresh_all(grouping.n_vars(), alpha, lower_bound, upper_bound);
        }
    }

    bool active() const { return kernels_ != nullptr; }

    // Scratch for a team of `members` threads to share the sweeps; false,
    // with nothing shared, when it cannot be had or there are fewer than two
    // blocks of groups to share.
    bool share_with(std::int32_t members) {
        if (kernels_ == nullptr || members < 2 || blocks() < 2) {
            return false;
        }
        return members_.allocate(members, lanes_.ranks());
    }

    // Which variables may increase and which may decrease, read afresh from
    // alpha for the two variables a step moved.
    void moved(std::int32_t i, std::int32_t j, const double* alpha, const double* lower_bound,
               const double* upper_bound) {
        lanes_.refresh(i, alpha, lower_bound, upper_bound);
        lanes_.refresh(j, alpha, lower_bound, upper_bound);
    }

    // The pair and max_top of the iteration at this gradient (and the alpha
    // the slots were last refreshed from). scratch (the plain passes'
    // per-group arrays, one per group in use) is used only when some entry
    // has no gain below BIG. Kept out of the engine's loop: inlined there,
    // the late phase through a starved cache ran about 5 % slower.
    template <class Kernel>
    SMO_NOINLINE PairChoice select(const Grouping& grouping, const double* gradient,
                                   const Kernel& Q, GroupScratch& scratch) {
        PairChoice choice;
        if constexpr (keeps_entries<Kernel>::value) {
            if (dense() && !unpaired_ && select_from_kept_entries(grouping, gradient, Q, choice)) {
                return choice;
            }
        }
        const std::int32_t num_groups = grouping.groups_in_use();
        double* const best_up_gradient = lanes_.best_up_gradient();
        std::int32_t* const best_up_index = lanes_.best_up_index();
        const UsableQueue queue{queue_.t, queue_.i, queue_.g, queue_.v};
        GainLanes lanes;
        lanes.reset();
        usable_ = 0;
        bool per_group = false;
        SweepPosition at;
        while (at.block < lanes_.padded_groups()) {
            const SweepPosition first = at;
            const std::int32_t count = kernels_->sweep_groups(
                at, lanes_.ranks(), lanes_.padded_groups(), lanes_.up_slots(), lanes_.down_slots(),
                gradient, lanes_.gathered(), best_up_gradient, best_up_index, kCapacity, queue);
            usable_ += count;
            if (count == 0) {
                continue;
            }
            Q.curvature_entries(count, queue_.t, queue_.i, queue_.q_tt, queue_.q_ii, queue_.q_it);
            kernels_->reduce_gains(count, queue_.q_tt, queue_.q_ii, queue_.q_it, queue, lanes);
            if (!per_group && lanes.unpaired > 0) {
                per_group = true;
                violations_before(first, gradient, num_groups, scratch);
            }
            if (per_group) {
                violations_of_queue(count, scratch);
            }
        }

        unpaired_ = lanes.unpaired > 0;
        merge_lanes(lanes, choice);
        if (per_group) {
            std::int32_t unused_index = -1;
            choice.max_top = masked_argmax(scratch.max_violation, num_groups, scratch.partner_index,
                                           unused_index);
        }
        return choice;
    }

    // The same selection with team's members each sweeping blocks of their
    // own (share_with must have succeeded for a team of that size). Q's
    // selection calls must be safe at once for the up candidates of
    // distinct groups (prepare_for_team, accessor_protocol.hpp).
    template <class Kernel>
    SMO_NOINLINE PairChoice select_shared(const Grouping& grouping, const double* gradient,
                                          const Kernel& Q, GroupScratch& scratch,
                                          ThreadTeam& team) {
        KeptEntries kept;
        if constexpr (keeps_entries<Kernel>::value) {
            if (dense() && !unpaired_) {
                kept = Q.kept_entries(grouping);
            }
        }
        const std::int32_t members = members_.count();
        for (std::int32_t m = 0; m < members; ++m) {
            members_[m].lanes.reset();
            members_[m].usable = 0;
        }
        // A few chunks of blocks per member, so that the members that come
        // share the blocks of one that does not.
        const std::int32_t per_chunk = blocks() / (4 * members) > 0 ? blocks() / (4 * members) : 1;
        const std::int32_t chunks = (blocks() + per_chunk - 1) / per_chunk;
        WorkChunks work(chunks);
        auto job = [&](std::int32_t m) {
            MemberSweep& w = members_[m];
            for (std::int32_t c = work.take(); c >= 0; c = work.take()) {
                SweepPosition at;
                at.block = c * per_chunk * kernels_->lanes;
                const std::int32_t end_block = (c + 1) * per_chunk;
                at.end = (end_block < blocks() ? end_block : blocks()) * kernels_->lanes;
                const bool paired = kept.row != nullptr ? sweep_kept_part(at, gradient, Q, kept, w)
                                                        : sweep_queued_part(at, gradient, Q, w);
                if (!paired) {
                    return;
                }
            }
        };
        team.run(job);

        std::int32_t usable = 0;
        bool unpaired = false;
        for (std::int32_t m = 0; m < members; ++m) {
            usable += kept.row != nullptr ? members_[m].lanes.usable : members_[m].usable;
            unpaired = unpaired || members_[m].lanes.unpaired > 0;
        }
        if (unpaired) {
            // As the one-thread kept-entries sweep, which then goes the
            // queued way with the per-group bookkeeping.
            if (kept.row != nullptr) {
                usable_ = usable;
                unpaired_ = true;
            }
            return select(grouping, gradient, Q, scratch);
        }
        usable_ = usable;
        unpaired_ = false;
        PairChoice choice;
        double best_gain = BIG;
        for (std::int32_t m = 0; m < members; ++m) {
            merge_lanes(members_[m].lanes, choice, best_gain);
        }
        return choice;
    }

private:
    // The selection with the sweep looking the accessor's kept entries up
    // itself (sweep_gains): no queue, and no lookups one entry at a time.
    // False, with nothing chosen, when the accessor keeps no entries by this
    // grouping that stay where they are, or when some entry has no gain
    // below BIG, where max_top needs the queued path's per-group
    // bookkeeping. Either way the rows filled are ones that path fills, with
    // the same bits.
    template <class Kernel>
    bool select_from_kept_entries(const Grouping& grouping, const double* gradient, const Kernel& Q,
                                  PairChoice& choice) {
        const KeptEntries kept = Q.kept_entries(grouping);
        if (kept.row == nullptr) {
            return false;
        }
        GainLanes lanes;
        lanes.reset();
        SweepPosition at;
        for (;;) {
            const std::int32_t unfilled = kernels_->sweep_gains(
                at, lanes_.ranks(), lanes_.padded_groups(), lanes_.up_slots(), lanes_.down_slots(),
                gradient, lanes_.gathered(), lanes_.best_up_gradient(), lanes_.best_up_index(),
                kept, lanes);
            if (unfilled < 0) {
                break;
            }
            Q.fill_row(unfilled);
        }
        usable_ = lanes.usable;
        if (lanes.unpaired > 0) {
            unpaired_ = true;
            return false;
        }
        merge_lanes(lanes, choice);
        return true;
    }

    // Whether the last selection's usable entries were dense enough for
    // sweep_gains, whose gathers take a whole vector of entries at a time:
    // at least one in eight variables. With fewer, the queue and the
    // lookups one entry at a time measured faster. Both give the same bits.
    bool dense() const { return usable_ < 0 || std::int64_t{usable_} * 8 >= lanes_.n_vars(); }

    // The pair with the smallest gain over the lanes, ties to the lowest
    // group and then the lowest t, and the largest violation.
    static void merge_lanes(const GainLanes& lanes, PairChoice& choice) {
        choice = PairChoice{};
        double best_gain = BIG;
        merge_lanes(lanes, choice, best_gain);
    }

    // The same, going on from choice and its gain best_gain: the outcome
    // does not depend on the order lanes are merged in.
    static void merge_lanes(const GainLanes& lanes, PairChoice& choice, double& best_gain) {
        for (std::int32_t l = 0; l < kMaxLanes; ++l) {
            if (lanes.t[l] == -1) {
                continue;
            }
            const bool better = lanes.gain[l] < best_gain ||
                                (lanes.gain[l] == best_gain &&
                                 (lanes.group[l] < choice.group ||
                                  (lanes.group[l] == choice.group && lanes.t[l] < choice.j)));
            if (choice.group == -1 || better) {
                best_gain = lanes.gain[l];
                choice.group = lanes.group[l];
                choice.i = lanes.i[l];
                choice.j = lanes.t[l];
            }
            choice.max_top = lanes.top[l] > choice.max_top ? lanes.top[l] : choice.max_top;
        }
    }

    // What one member of a team keeps while it sweeps its blocks.
    struct alignas(64) MemberSweep {
        CurvatureQueue queue;
        GainLanes lanes;
        std::int32_t usable;  // queued (the kept-entries sweep counts in lanes)
        double* gathered;     // ranks * kMaxLanes doubles
    };

    // The members' scratch, from the C allocator, for one run.
    class MemberSweeps {
    public:
        MemberSweeps() = default;
        ~MemberSweeps() { release(); }
        MemberSweeps(const MemberSweeps&) = delete;
        MemberSweeps& operator=(const MemberSweeps&) = delete;

        bool allocate(std::int32_t members, std::int32_t ranks) {
            release();
            const std::size_t bytes = sizeof(MemberSweep) * static_cast<std::size_t>(members);
            void* memory = std::aligned_alloc(alignof(MemberSweep), bytes);
            if (memory == nullptr) {
                return false;
            }
            sweeps_ = static_cast<MemberSweep*>(memory);
            const std::size_t each = static_cast<std::size_t>(ranks > 0 ? ranks : 1) * kMaxLanes;
            for (; count_ < members; ++count_) {
                MemberSweep* w = new (sweeps_ + count_) MemberSweep;
                w->gathered = static_cast<double*>(std::malloc(each * sizeof(double)));
                if (w->gathered == nullptr) {
                    release();
                    return false;
                }
            }
            return true;
        }

        std::int32_t count() const { return count_; }
        MemberSweep& operator[](std::int32_t m) { return sweeps_[m]; }

    private:
        void release() {
            for (std::int32_t m = 0; m < count_; ++m) {
                std::free(sweeps_[m].gathered);
            }
            std::free(sweeps_);
            sweeps_ = nullptr;
            count_ = 0;
        }

        MemberSweep* sweeps_ = nullptr;
        std::int32_t count_ = 0;
    };

    // The blocks of kernels_->lanes groups the sweeps walk.
    std::int32_t blocks() const { return lanes_.padded_groups() / kernels_->lanes; }

    // Blocks [at.block, at.end) into a member's lanes, looking the kept
    // entries up and filling the rows of their up candidates. False once
    // some entry had no gain below BIG.
    template <class Kernel>
    bool sweep_kept_part(SweepPosition& at, const double* gradient, const Kernel& Q,
                         const KeptEntries& kept, MemberSweep& w) {
        for (;;) {
            const std::int32_t unfilled = kernels_->sweep_gains(
                at, lanes_.ranks(), lanes_.padded_groups(), lanes_.up_slots(), lanes_.down_slots(),
                gradient, w.gathered, lanes_.best_up_gradient(), lanes_.best_up_index(), kept,
                w.lanes);
            if (unfilled < 0) {
                break;
            }
            if constexpr (keeps_entries<Kernel>::value) {
                Q.fill_row(unfilled);
            }
        }
        return w.lanes.unpaired == 0;
    }

    // The same through a member's own queue; it stops at the first entry
    // without a gain below BIG, which sends the iteration the one-thread way.
    template <class Kernel>
    bool sweep_queued_part(SweepPosition& at, const double* gradient, const Kernel& Q,
                           MemberSweep& w) {
        CurvatureQueue& q = w.queue;
        const UsableQueue queue{q.t, q.i, q.g, q.v};
        while (at.block < at.end) {
            const std::int32_t count = kernels_->sweep_groups(
                at, lanes_.ranks(), lanes_.padded_groups(), lanes_.up_slots(), lanes_.down_slots(),
                gradient, w.gathered, lanes_.best_up_gradient(), lanes_.best_up_index(), kCapacity,
                queue);
            w.usable += count;
            if (count == 0) {
                continue;
            }
            Q.curvature_entries(count, q.t, q.i, q.q_tt, q.q_ii, q.q_it);
            kernels_->reduce_gains(count, q.q_tt, q.q_ii, q.q_it, queue, w.lanes);
            if (w.lanes.unpaired > 0) {
                return false;
            }
        }
        return true;
    }

    // Once an entry without a gain below BIG is seen, max_top needs the
    // plain passes' per-group bookkeeping: the largest violation of every
    // group (over all its queued entries) and whether it has a partner. What
    // the sweep queued before `end` (every group of an earlier block; the
    // ranks below end.rank of its block once that block's up pass is done)
    // had gains below BIG only, so its bookkeeping needs no kernel entry.
    void violations_before(const SweepPosition& end, const double* gradient,
                           std::int32_t num_groups, GroupScratch& scratch) const {
        for (std::int32_t g = 0; g < num_groups; ++g) {
            scratch.max_violation[g] = -BIG;
            scratch.partner_index[g] = -1;
        }
        const std::int32_t padded = lanes_.padded_groups();
        const std::int32_t* const down_slots = lanes_.down_slots();
        const std::int32_t last_group = end.block + (end.up_done ? kernels_->lanes : 0);
        for (std::int32_t g = 0; g < last_group && g < num_groups; ++g) {
            const std::int32_t ranks = g < end.block ? lanes_.ranks() : end.rank;
            const std::int32_t i = lanes_.best_up_index()[g];
            if (i == -1) {
                continue;
            }
            for (std::int32_t k = 0; k < ranks; ++k) {
                const std::int32_t t = down_slots[static_cast<std::ptrdiff_t>(k) * padded + g];
                if (t < 0) {
                    continue;
                }
                const double v = lanes_.best_up_gradient()[g] - gradient[t];
                if (!(0.0 >= v)) {
                    scratch.max_violation[g] =
                        v > scratch.max_violation[g] ? v : scratch.max_violation[g];
                    scratch.partner_index[g] = t;
                }
            }
        }
    }

    void violations_of_queue(std::int32_t count, GroupScratch& scratch) const {
        for (std::int32_t e = 0; e < count; ++e) {
            const std::int32_t g = queue_.g[e];
            const double v = queue_.v[e];
            scratch.max_violation[g] = v > scratch.max_violation[g] ? v : scratch.max_violation[g];
            const double eta = (queue_.q_tt[e] + queue_.q_ii[e]) - queue_.q_it[e];
            const double gain = -((v * v) / eta);
            if (gain < BIG) {
                scratch.partner_index[g] = queue_.t[e];
            }
        }
    }

    const SweepKernels* kernels_;
    GroupLanes lanes_;
    // The usable entries of the last selection (-1 before the first), and
    // whether one of them had no gain below BIG: then the next selection
    // goes the queued way at once.
    std::int32_t usable_ = -1;
    bool unpaired_ = false;
    CurvatureQueue queue_;
    MemberSweeps members_;
};

}  // namespace smo::detail
