// A queue of located entries for the down pass: entries are located one after
// the other and their first elements fetched at once, then evaluated several
// of one shape at a time in lockstep, each with the bits of single_kernel_entry.
#pragma once

#include <cstdint>

#include "kernel/kernel_batch.hpp"

namespace smo::detail {

// The entries queued and the slots their values go to. Capacity is the number
// of entries (and slots) one fill may hold.
template <int Capacity>
class EntryQueue {
public:
    explicit EntryQueue(const TensorGeometry& geometry) : g_(geometry) {}

    // Every slot starts at +0.0, the value of an entry that is never queued.
    void clear(int slots) {
        for (int s = 0; s < slots; ++s) value[s] = 0.0;
        singles_ = 0;
        diagonals_ = 0;
    }

    // Queues an entry that starts at `start` for `slot`; its first element is
    // fetched at once.
    SMO_ALWAYS_INLINE void add_located(const double* start, bool diagonal, int slot) {
        SMO_PREFETCH(start);
        if (diagonal) {
            diagonal_start_[diagonals_] = start;
            diagonal_slot_[diagonals_] = slot;
            ++diagonals_;
        } else {
            single_start_[singles_] = start;
            single_slot_[singles_] = slot;
            ++singles_;
        }
    }

    // Evaluates every queued entry into its slot.
    void evaluate() {
        evaluate_queue<8, false>(single_start_, single_slot_, singles_);
        evaluate_queue<4, true>(diagonal_start_, diagonal_slot_, diagonals_);
    }

    double value[Capacity];

private:
    template <int Lanes, bool Diagonal>
    SMO_ALWAYS_INLINE void evaluate_lanes(const double* const* start, double* result) const {
        if (Diagonal) {
            evaluate_diagonal_lanes<Lanes>(g_, start, result);
        } else {
            evaluate_single_lanes<Lanes>(g_, start, result);
        }
    }

    template <int Lanes, bool Diagonal>
    SMO_ALWAYS_INLINE void evaluate_queue(const double* const* start, const int* slot, int count) {
        double result[Lanes];
        int e = 0;
        for (; e + Lanes <= count; e += Lanes) {
            evaluate_lanes<Lanes, Diagonal>(start + e, result);
            SMO_UNROLL_LANES
            for (int l = 0; l < Lanes; ++l) value[slot[e + l]] = result[l];
        }
        if (Lanes > 2 && e + Lanes / 2 <= count) {
            evaluate_lanes<(Lanes > 2 ? Lanes / 2 : 1), Diagonal>(start + e, result);
            SMO_UNROLL_LANES
            for (int l = 0; l < Lanes / 2; ++l) value[slot[e + l]] = result[l];
            e += Lanes / 2;
        }
        for (; e < count; ++e) {
            evaluate_lanes<1, Diagonal>(start + e, result);
            value[slot[e]] = result[0];
        }
    }

    const TensorGeometry& g_;
    const double* single_start_[Capacity];
    int single_slot_[Capacity];
    const double* diagonal_start_[Capacity];
    int diagonal_slot_[Capacity];
    int singles_ = 0;
    int diagonals_ = 0;
};

}  // namespace smo::detail
