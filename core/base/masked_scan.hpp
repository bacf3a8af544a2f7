// Strict scans over per-group values, skipping groups whose mask is -1.
#pragma once

#include <cstdint>

#include "base/big.hpp"

namespace smo {

// Largest entry whose mask is not -1, starting from -BIG. Only a strictly
// greater entry replaces the best, so ties keep the lowest index and NaN never
// qualifies. best_index is written only when an entry qualifies.
inline double masked_argmax(const double* entries, std::int32_t entry_count,
                            const std::int32_t* mask, std::int32_t& best_index) {
    double best = -BIG;
    for (std::int32_t k = 0; k < entry_count; ++k) {
        if (entries[k] > best && mask[k] != -1) {
            best = entries[k];
            best_index = k;
        }
    }
    return best;
}

// Smallest entry whose mask is not -1, starting from BIG; same rules.
inline double masked_argmin(const double* entries, std::int32_t entry_count,
                            const std::int32_t* mask, std::int32_t& best_index) {
    double best = BIG;
    for (std::int32_t k = 0; k < entry_count; ++k) {
        if (entries[k] < best && mask[k] != -1) {
            best = entries[k];
            best_index = k;
        }
    }
    return best;
}

}  // namespace smo
