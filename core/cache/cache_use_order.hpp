// The order of use of a kernel cache's slots, for eviction by least recent
// use.
#pragma once

#include <cstdint>

namespace smo::detail {

// A fixed set of slots in order of use: a doubly linked list with the most
// recently used slot at the head, so that both a use and an eviction cost a
// few stores, whatever the number of slots.
class UseOrder {
public:
    void attach(std::int32_t* previous, std::int32_t* following, std::int32_t count) {
        previous_ = previous;
        next_ = following;
        for (std::int32_t s = 0; s < count; ++s) {
            previous_[s] = s - 1;
            next_[s] = s + 1 < count ? s + 1 : -1;
        }
        head_ = count > 0 ? 0 : -1;
        tail_ = count > 0 ? count - 1 : -1;
    }

    void use(std::int32_t slot) {
        if (slot == head_) {
            return;
        }
        const std::int32_t before = previous_[slot];
        const std::int32_t after = next_[slot];
        next_[before] = after;  // slot is not the head, so it has a predecessor
        if (after >= 0) {
            previous_[after] = before;
        } else {
            tail_ = before;
        }
        previous_[slot] = -1;
        next_[slot] = head_;
        previous_[head_] = slot;
        head_ = slot;
    }

    std::int32_t least_recent() const { return tail_; }

private:
    std::int32_t* previous_ = nullptr;
    std::int32_t* next_ = nullptr;
    std::int32_t head_ = -1;
    std::int32_t tail_ = -1;
};

}  // namespace smo::detail
