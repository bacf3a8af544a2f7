// A team of threads that lives for one call. run(job) runs job(0) on the
// calling thread and offers the job to the other members: each member that
// comes while the caller is still at job(0) runs job(member) once, and run
// returns once job(0) and every member that came are done. A member that
// comes late (descheduled on a busy machine) does not take part, and nobody
// waits for it; a job therefore shares its work out in chunks (WorkChunks)
// that whoever comes takes, the caller taking whatever is left. A member
// waits for the next job, and the caller for the members at work, by
// spinning briefly and then blocking, so that a machine with more threads
// than free cores loses little more than the spin.
//
// The members' threads are started with every signal blocked, so that the
// host's signals (Ctrl-C) reach its own threads only. A thread that cannot
// be started leaves the team smaller (size() says how large it is); a team
// of one runs every job on the calling thread. A job must not throw, and
// must not call the host.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#define SMO_HAS_PTHREAD_SIGMASK 1
#else
#define SMO_HAS_PTHREAD_SIGMASK 0
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace smo {

// The cores this process may run on (its affinity mask where the system
// has one), at least 1.
inline std::int32_t usable_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<std::int32_t>(count) : 1;
}

// Member `member` of `members` takes [begin, end) of 0 .. count-1: the
// members' parts in member order, each a whole number of granules but the
// last, and as even as the granules allow (the first count % members get one
// more). The split depends on count, members and granule only.
struct Slice {
    std::int32_t begin;
    std::int32_t end;
};

inline Slice slice_of(std::int32_t count, std::int32_t member, std::int32_t members,
                      std::int32_t granule = 1) {
    const std::int64_t granules = (std::int64_t{count} + granule - 1) / granule;
    const std::int64_t each = granules / members;
    const std::int64_t extra = granules % members;
    const auto start = [&](std::int64_t m) {
        const std::int64_t g = m * each + (m < extra ? m : extra);
        const std::int64_t at = g * granule;
        return static_cast<std::int32_t>(at < count ? at : count);
    };
    return {start(member), start(std::int64_t{member} + 1)};
}

// The chunks 0 .. count-1 of a job's work, each taken by exactly one of the
// threads that ask: take() gives the next one, or -1 once all are taken.
class WorkChunks {
public:
    explicit WorkChunks(std::int32_t count) : count_(count) {}
    std::int32_t take() {
        const std::int32_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
        return chunk < count_ ? chunk : -1;
    }

private:
    std::int32_t count_;
    std::atomic<std::int32_t> next_{0};
};

class ThreadTeam {
public:
    // How long a waiting member (or the caller) spins before it blocks by
    // default: about what one job of the engine takes on a large problem.
    static constexpr double kSpinMicroseconds = 20.0;

    // A team of up to `members` (at least 1) whose waits spin for
    // spin_microseconds before they block.
    explicit ThreadTeam(std::int32_t members, double spin_microseconds = kSpinMicroseconds)
        : spin_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double, std::micro>(spin_microseconds))) {
        const std::int32_t wanted = members > kMaxMembers ? kMaxMembers : members;
#if SMO_HAS_PTHREAD_SIGMASK
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        const bool masked = pthread_sigmask(SIG_SETMASK, &all, &previous) == 0;
#endif
        for (std::int32_t m = 1; m < wanted; ++m) {
            try {
                threads_[m] = std::thread([this, m] { serve(m); });
            } catch (...) {
                break;
            }
            size_ = m + 1;
        }
#if SMO_HAS_PTHREAD_SIGMASK
        if (masked) {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
#endif
    }

    ~ThreadTeam() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            state_.store(((generation_of(state_.load()) + 1) << 32) | kClosed);
        }
        wake_.notify_all();
        for (std::int32_t m = 1; m < size_; ++m) {
            threads_[m].join();
        }
    }

    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    std::int32_t size() const { return size_; }

    // job(0) here, and job(member) on each member that comes in time;
    // returns when all of those are done.
    template <class Job>
    void run(Job& job) {
        if (size_ == 1) {
            job(std::int32_t{0});
            return;
        }
        job_ = &job;
        call_ = [](void* j, std::int32_t member) { (*static_cast<Job*>(j))(member); };
        finished_.store(0);
        // A new generation, open, with no member in yet.
        const std::uint64_t generation = generation_of(state_.load()) + 1;
        state_.store(generation << 32);
        if (sleepers_.load() > 0) {
            // A member that counted itself asleep before the new generation
            // was published holds the mutex until it waits.
            { std::lock_guard<std::mutex> lock(mutex_); }
            wake_.notify_all();
        }
        job(std::int32_t{0});
        // Closed: a member that comes from now on stays out.
        const std::uint64_t last = state_.exchange((generation << 32) | kClosed);
        wait_for_members(static_cast<std::int32_t>(last & kCountMask));
    }

private:
    static constexpr std::int32_t kMaxMembers = 256;

    // The job's state in one word, so that a member enters the generation
    // it saw or none: the generation above bit 32, below it the members in
    // so far, or kClosed once the caller is done with job(0).
    static constexpr std::uint64_t kClosed = std::uint64_t{1} << 31;
    static constexpr std::uint64_t kCountMask = kClosed - 1;
    static std::uint64_t generation_of(std::uint64_t state) { return state >> 32; }

    using Clock = std::chrono::steady_clock;

    // A spin of a given length: going() pauses the processor briefly and
    // tells whether the time is not yet up (the clock is read every 16
    // pauses, since a pause costs from a few to about a hundred cycles).
    class Spin {
    public:
        explicit Spin(Clock::duration length) : end_(Clock::now() + length) {}
        bool going() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
            __builtin_ia32_pause();
#elif defined(__GNUC__) && defined(__aarch64__)
            __asm__ __volatile__("yield");
#endif
            return (++rounds_ & 15U) != 0 || Clock::now() < end_;
        }

    private:
        Clock::time_point end_;
        std::uint32_t rounds_ = 0;
    };

    void serve(std::int32_t member) {
        std::uint64_t seen = 0;
        for (;;) {
            std::uint64_t state = next_generation(seen);
            seen = generation_of(state);
            if (stopping_) {
                return;
            }
            // Enter this generation while it is open; a member late for it
            // waits for the next.
            while ((state & kClosed) == 0 && generation_of(state) == seen) {
                if (state_.compare_exchange_weak(state, state + 1)) {
                    call_(job_, member);
                    finished_.fetch_add(1);
                    if (caller_waiting_.load()) {
                        { std::lock_guard<std::mutex> lock(mutex_); }
                        done_.notify_one();
                    }
                    break;
                }
            }
        }
    }

    // Waits for a generation after `seen` and returns the state that has it.
    std::uint64_t next_generation(std::uint64_t seen) {
        for (Spin spin(spin_); spin.going();) {
            const std::uint64_t now = state_.load(std::memory_order_acquire);
            if (generation_of(now) != seen) {
                return now;
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1);
        wake_.wait(lock, [&] { return generation_of(state_.load()) != seen; });
        sleepers_.fetch_sub(1);
        return state_.load();
    }

    void wait_for_members(std::int32_t entered) {
        for (Spin spin(spin_); spin.going();) {
            if (finished_.load(std::memory_order_acquire) == entered) {
                return;
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        caller_waiting_.store(true);
        done_.wait(lock, [&] { return finished_.load() == entered; });
        caller_waiting_.store(false);
    }

    Clock::duration spin_;
    std::int32_t size_ = 1;
    std::thread threads_[kMaxMembers];
    // The job of the current generation, published by state_.
    void* job_ = nullptr;
    void (*call_)(void*, std::int32_t) = nullptr;
    std::atomic<std::uint64_t> state_{kClosed};
    std::atomic<std::int32_t> finished_{0};  // members of the current job done
    std::atomic<std::int32_t> sleepers_{0};
    std::atomic<bool> caller_waiting_{false};
    // Set under the mutex with a new generation; atomic, since a member that
    // comes late to a job reads it while the caller may be ending the team.
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
};

}  // namespace smo
