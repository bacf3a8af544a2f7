// The engine's per-group arrays, and the pair an iteration chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/big.hpp"
#include "base/masked_scan.hpp"

namespace smo::detail {

// An iteration's choice: the group to move, its pair (i up, j down) and the
// largest violation over the groups that have a pair.
struct PairChoice {
    std::int32_t group = -1;  // -1: no group has a pair
    std::int32_t i = -1;
    std::int32_t j = -1;
    double max_top = -BIG;
};

// The five per-group arrays, taken from the C allocator once per run.
struct GroupScratch {
    double* best_up_gradient = nullptr;
    std::int32_t* best_up_index = nullptr;
    double* best_gain = nullptr;
    double* max_violation = nullptr;
    std::int32_t* partner_index = nullptr;

    explicit GroupScratch(std::int32_t num_groups) {
        // At least one element, so that zero groups is not mistaken for a
        // failed allocation.
        const std::size_t count = num_groups > 0 ? static_cast<std::size_t>(num_groups) : 1;
        best_up_gradient = static_cast<double*>(std::malloc(count * sizeof(double)));
        best_up_index = static_cast<std::int32_t*>(std::malloc(count * sizeof(std::int32_t)));
        best_gain = static_cast<double*>(std::malloc(count * sizeof(double)));
        max_violation = static_cast<double*>(std::malloc(count * sizeof(double)));
        partner_index = static_cast<std::int32_t*>(std::malloc(count * sizeof(std::int32_t)));
    }
    ~GroupScratch() {
        std::free(best_up_gradient);
        std::free(best_up_index);
        std::free(best_gain);
        std::free(max_violation);
        std::free(partner_index);
    }
    GroupScratch(const GroupScratch&) = delete;
    GroupScratch& operator=(const GroupScratch&) = delete;

    bool allocated() const {
        return best_up_gradient && best_up_index && best_gain && max_violation && partner_index;
    }

    // The values every iteration starts from.
    void reset(std::int32_t num_groups) {
        for (std::int32_t g = 0; g < num_groups; ++g) {
            best_up_gradient[g] = -BIG;
            best_up_index[g] = -1;
            best_gain[g] = BIG;
            max_violation[g] = -BIG;
            partner_index[g] = -1;
        }
    }

    // The pair the passes left here: the group with the smallest gain among
    // those with a partner (ties to the lowest group), and max_top, the
    // largest violation among them.
    PairChoice choice(std::int32_t num_groups) const {
        PairChoice choice;
        masked_argmin(best_gain, num_groups, partner_index, choice.group);
        if (choice.group != -1) {
            choice.i = best_up_index[choice.group];
            choice.j = partner_index[choice.group];
            std::int32_t unused_index = -1;
            choice.max_top = masked_argmax(max_violation, num_groups, partner_index, unused_index);
        }
        return choice;
    }
};

}  // namespace smo::detail
