// The gradient update of a step shared among a team of threads: every k is
// updated alone (gradient[k] - ((Q(k, i) - Q(k, j)) * d)), so the threads
// take chunks of consecutive k and the bits are those of the whole update.
// The accessor's bookkeeping (which kept columns the update reads, which it
// fills) runs first on the calling thread (plan_update); then the threads
// carry the plan out, chunk by chunk.
#pragma once

#include <cstdint>

#include "base/thread_team.hpp"
#include "kernel/accessor_protocol.hpp"

namespace smo::detail {

class SharedUpdate {
public:
    // Chunks are whole multiples of this many variables (a few cache lines
    // of the gradient), so that no two threads write the same line, and a
    // few per member, so that the members that come share the chunks of one
    // that does not.
    static constexpr std::int32_t kGranule = 64;
    static constexpr std::int32_t kChunksPerMember = 4;

    // What team (null: none) may share of Q's work: asked once, before the
    // run, on the calling thread.
    template <class Kernel>
    SharedUpdate(ThreadTeam* team, const Kernel& Q) {
        if constexpr (joins_team<Kernel>::value) {
            if (team != nullptr && team->size() > 1) {
                share_ = Q.prepare_for_team();
                team_ = team;
            }
        }
    }

    // The team for the selection's sweeps, or null.
    ThreadTeam* selection_team() const { return share_.selection ? team_ : nullptr; }

    // For k below n_vars: gradient[k] = gradient[k] - ((Q(k, i) - Q(k, j)) * d),
    // shared among the team when Q allows.
    template <class Kernel>
    void update_gradient(const Kernel& Q, std::int32_t n_vars, std::int32_t i, std::int32_t j,
                         double d, double* gradient) const {
        if constexpr (joins_team<Kernel>::value) {
            if (share_.update) {
                if constexpr (plans_update<Kernel>::value) {
                    const auto plan = Q.plan_update(n_vars, i, j);
                    in_chunks(n_vars,
                              [&](VariableRange k) { Q.update_gradient(plan, k, d, gradient); });
                } else {
                    in_chunks(n_vars,
                              [&](VariableRange k) { Q.update_gradient(k, i, j, d, gradient); });
                }
                return;
            }
        }
        smo::update_gradient(Q, n_vars, i, j, d, gradient);
    }

private:
    // update(k) for the chunks of 0 .. n_vars-1, by whoever of the team
    // takes them.
    template <class Update>
    void in_chunks(std::int32_t n_vars, const Update& update) const {
        const std::int32_t share = n_vars / (kChunksPerMember * team_->size());
        const std::int32_t each =
            share < kGranule ? kGranule : (share + kGranule - 1) / kGranule * kGranule;
        WorkChunks work((n_vars + each - 1) / each);
        auto job = [&](std::int32_t) {
            for (std::int32_t c = work.take(); c >= 0; c = work.take()) {
                const std::int32_t begin = c * each;
                update(VariableRange{begin, n_vars - begin > each ? begin + each : n_vars});
            }
        };
        team_->run(job);
    }

    ThreadTeam* team_ = nullptr;
    TeamShare share_;
};

}  // namespace smo::detail
