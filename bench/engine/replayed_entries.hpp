// The engine fed its kernel entries from a tape: a run with the real
// accessor records the value of every entry the engine asks for, in the order
// it asks, and a replay serves the same values back from one sequential
// stream. The replay takes the engine's exact path (same bits), so its time
// is the engine's own work (sweeps, selection, step, the update's arithmetic)
// plus streaming the tape, without a single tensor read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct EntryTape {
    std::vector<double> values;
};

// Wraps an accessor and appends every entry it hands out to the tape. The
// update is taped as Q(k, i) - Q(k, j), the one value the engine's update
// uses per k, computed with the same rounding.
template <class Kernel>
struct TapingKernel {
    const Kernel& kernel;
    EntryTape* tape;

    double operator()(std::int32_t i, std::int32_t j) const {
        const double q = kernel(i, j);
        tape->values.push_back(q);
        return q;
    }
    void curvature_entries(std::int32_t count, const std::int32_t* t, const std::int32_t* i,
                           double* q_tt, double* q_ii, double* q_it) const {
        kernel.curvature_entries(count, t, i, q_tt, q_ii, q_it);
        for (std::int32_t e = 0; e < count; ++e) {
            tape->values.push_back(q_tt[e]);
            tape->values.push_back(q_ii[e]);
            tape->values.push_back(q_it[e]);
        }
    }
    void update_gradient(std::int32_t n_vars, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        for (std::int32_t k = 0; k < n_vars; ++k) {
            const double difference = kernel(k, i) - kernel(k, j);
            tape->values.push_back(difference);
            gradient[k] = gradient[k] - (difference * d);
        }
    }
};

// Serves a tape back in order. The engine calls the accessor through a const
// reference, so the read position lives outside it.
struct ReplayKernel {
    const double** next;

    double operator()(std::int32_t, std::int32_t) const { return *(*next)++; }
    void curvature_entries(std::int32_t count, const std::int32_t*, const std::int32_t*,
                           double* q_tt, double* q_ii, double* q_it) const {
        const double* v = *next;
        for (std::int32_t e = 0; e < count; ++e) {
            q_tt[e] = v[0];
            q_ii[e] = v[1];
            q_it[e] = v[2];
            v += 3;
        }
        *next = v;
    }
    void update_gradient(std::int32_t n_vars, std::int32_t, std::int32_t, double d,
                         double* gradient) const {
        const double* v = *next;
        for (std::int32_t k = 0; k < n_vars; ++k) {
            gradient[k] = gradient[k] - (v[k] * d);
        }
        *next = v + n_vars;
    }
};

}  // namespace bench
