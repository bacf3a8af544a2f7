// The team of threads: job(0) runs on the calling thread, every other member
// takes part in a job at most once, and the chunks of a job's work are each
// done exactly once whoever comes; waits that end in blocking are woken; the
// members' threads take no signals; the split of a range is fixed by its
// arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_team.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#endif

namespace {

using smo::Slice;
using smo::ThreadTeam;

// Each thread that takes part counts itself in and then does chunks of the
// job's work, adding each chunk's number plus one to that chunk's counter;
// after `runs` jobs every chunk's counter holds runs * (chunk + 1).
struct ChunkedJob {
    static constexpr std::int32_t kChunks = 37;
    std::vector<std::atomic<std::int64_t>> chunk_counts;
    std::vector<std::atomic<std::int32_t>> part_taken;  // per member, this run
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> member0_elsewhere{false};
    std::atomic<bool> took_part_twice{false};
    std::atomic<bool> out_of_range{false};
    std::unique_ptr<smo::WorkChunks> work;
    // A member that sleeps in some jobs, so that the others' waits run past
    // their spin and block.
    std::int32_t sleeper = -1;
    std::int32_t run = 0;

    explicit ChunkedJob(std::int32_t members)
        : chunk_counts(kChunks), part_taken(static_cast<std::size_t>(members)) {}

    void start(std::int32_t r) {
        run = r;
        work = std::make_unique<smo::WorkChunks>(kChunks);
        for (auto& taken : part_taken) taken = 0;
    }

    bool any_member_in() const {
        for (std::size_t m = 1; m < part_taken.size(); ++m) {
            if (part_taken[m].load() != 0) return true;
        }
        return false;
    }

    void operator()(std::int32_t member) {
        if (member == 0 && std::this_thread::get_id() != caller) {
            member0_elsewhere = true;
        }
        if (member < 0 || member >= static_cast<std::int32_t>(part_taken.size())) {
            out_of_range = true;
            return;
        }
        if (part_taken[static_cast<std::size_t>(member)]++ != 0) {
            took_part_twice = true;
        }
        if (member == sleeper && run % 7 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // Now and then the caller waits for a member to come before it
        // starts, so that even members that block before every job take
        // part in some (a team whose members never came would end that wait
        // after 10 s, and the test would fail).
        if (member == 0 && run % 50 == 0 && part_taken.size() > 1) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!any_member_in() && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::yield();
            }
        }
        for (std::int32_t c = work->take(); c >= 0; c = work->take()) {
            chunk_counts[static_cast<std::size_t>(c)] += c + 1;
        }
    }
};

struct TeamCase {
    const char* name;
    std::int32_t members;
    double spin_microseconds;
    std::int32_t sleeper;     // -1: none
    bool pause_between_runs;  // so that every member blocks before each job
    std::int32_t runs;
};

class ThreadTeamRuns : public ::testing::TestWithParam<TeamCase> {};

TEST_P(ThreadTeamRuns, EveryChunkOnceTheCallerAlwaysAndEachMemberAtMostOnce) {
    const TeamCase c = GetParam();
    ThreadTeam team(c.members, c.spin_microseconds);
    ASSERT_EQ(team.size(), c.members);
    ChunkedJob job(c.members);
    job.sleeper = c.sleeper;
    std::int64_t members_in = 0;
    for (std::int32_t r = 0; r < c.runs; ++r) {
        job.start(r);
        team.run(job);
        // run returns only once the caller and every member that came are
        // done: every chunk is counted, and no member is still in.
        for (std::int32_t k = 0; k < ChunkedJob::kChunks; ++k) {
            ASSERT_EQ(job.chunk_counts[static_cast<std::size_t>(k)].load(),
                      std::int64_t{r + 1} * (k + 1))
                << "chunk " << k << " after run " << r;
        }
        ASSERT_EQ(job.part_taken[0].load(), 1) << "the caller, run " << r;
        for (std::int32_t m = 1; m < c.members; ++m) {
            members_in += job.part_taken[static_cast<std::size_t>(m)].load();
        }
        if (c.pause_between_runs) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    EXPECT_FALSE(job.member0_elsewhere.load());
    EXPECT_FALSE(job.took_part_twice.load());
    EXPECT_FALSE(job.out_of_range.load());
    // The members do come: a team whose members never took part would pass
    // every check above.
    if (c.members > 1) {
        EXPECT_GT(members_in, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Teams, ThreadTeamRuns,
                         // Spinning waits, then waits that always block (no spin), then blocking
                         // forced by a slow member, by a slow caller and by idle gaps, and more
                         // members than this machine may have cores.
                         ::testing::Values(TeamCase{"alone", 1, 20.0, -1, false, 100},
                                           TeamCase{"spinning", 2, 20.0, -1, false, 5000},
                                           TeamCase{"blocking3", 3, 0.0, -1, false, 3000},
                                           TeamCase{"blocking8", 8, 0.0, -1, false, 2000},
                                           TeamCase{"slow_member", 4, 20.0, 2, false, 300},
                                           TeamCase{"slow_caller", 4, 5.0, 0, false, 300},
                                           TeamCase{"idle_gaps", 3, 20.0, -1, true, 200},
                                           TeamCase{"oversubscribed", 24, 2.0, -1, false, 300}),
                         [](const ::testing::TestParamInfo<TeamCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

#if defined(__unix__) || defined(__APPLE__)
TEST(ThreadTeam, MembersThreadsBlockEverySignalAndTheCallersMaskIsKept) {
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    ASSERT_EQ(sigismember(&before, SIGINT), 0);
    ThreadTeam team(3);
    // Per member: 1 once it took part with SIGINT and SIGTERM blocked, -1 if
    // it took part without. The caller holds the job open until both have
    // come (or 10 s have passed, and the test fails).
    std::atomic<std::int32_t> seen[3] = {{0}, {0}, {0}};
    auto job = [&](std::int32_t member) {
        if (member > 0) {
            sigset_t mask;
            pthread_sigmask(SIG_SETMASK, nullptr, &mask);
            const bool blocked =
                sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
            seen[member] = blocked ? 1 : -1;
            return;
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((seen[1].load() == 0 || seen[2].load() == 0) &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        }
    };
    team.run(job);
    EXPECT_EQ(seen[1].load(), 1);
    EXPECT_EQ(seen[2].load(), 1);
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    EXPECT_EQ(sigismember(&after, SIGINT), 0);
}
#endif

TEST(ThreadTeam, UsableCoresIsAtLeastOne) { EXPECT_GE(smo::usable_cores(), 1); }

struct SliceCase {
    std::int32_t count, members, granule;
    std::vector<Slice> slices;
};

TEST(SliceOf, SplitsInMemberOrderAsEvenlyAsTheGranulesAllow) {
    const SliceCase cases[] = {
        {10, 1, 1, {{0, 10}}},
        {10, 3, 1, {{0, 4}, {4, 7}, {7, 10}}},
        {10, 4, 1, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {2, 4, 1, {{0, 1}, {1, 2}, {2, 2}, {2, 2}}},
        {0, 2, 1, {{0, 0}, {0, 0}}},
        // Whole granules of 8, the last part short.
        {20, 2, 8, {{0, 16}, {16, 20}}},
        {33, 3, 8, {{0, 16}, {16, 32}, {32, 33}}},
        {7, 3, 8, {{0, 7}, {7, 7}, {7, 7}}},
    };
    for (const SliceCase& c : cases) {
        for (std::int32_t m = 0; m < c.members; ++m) {
            const Slice s = smo::slice_of(c.count, m, c.members, c.granule);
            EXPECT_EQ(s.begin, c.slices[static_cast<std::size_t>(m)].begin)
                << c.count << " over " << c.members << " by " << c.granule << ", member " << m;
            EXPECT_EQ(s.end, c.slices[static_cast<std::size_t>(m)].end)
                << c.count << " over " << c.members << " by " << c.granule << ", member " << m;
        }
    }
}

}  // namespace
