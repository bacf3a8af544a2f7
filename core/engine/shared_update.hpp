// The gradient update of a step shared among a team of threads: every k is
// updated alone (gradient[k] - ((Q(k, i) - Q(k, j)) * d)), so the members
// take consecutive ranges of k and the bits are those of the whole update.
// The accessor's bookkeeping (which kept columns the update reads, which it
// fills) runs first on the calling thread (plan_update); then the members
// carry the plan out, each over its range.
#pragma once

#include <cstdint>

#include "base/thread_team.hpp"
#include "kernel/accessor_protocol.hpp"

namespace smo::detail {

class SharedUpdate {
public:
    // Ranges are whole multiples of this many variables (a few cache lines
    // of the gradient), so that no two members write the same line.
    static constexpr std::int32_t kGranule = 64;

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
                const std::int32_t members = team_->size();
                const auto range = [&](std::int32_t m) {
                    const Slice part = slice_of(n_vars, m, members, kGranule);
                    return VariableRange{part.begin, part.end};
                };
                if constexpr (plans_update<Kernel>::value) {
                    const auto plan = Q.plan_update(n_vars, i, j);
                    auto job = [&](std::int32_t m) {
                        Q.update_gradient(plan, range(m), d, gradient);
                    };
                    team_->run(job);
                } else {
                    auto job = [&](std::int32_t m) {
                        Q.update_gradient(range(m), i, j, d, gradient);
                    };
                    team_->run(job);
                }
                return;
            }
        }
        smo::update_gradient(Q, n_vars, i, j, d, gradient);
    }

private:
    ThreadTeam* team_ = nullptr;
    TeamShare share_;
};

}  // namespace smo::detail
