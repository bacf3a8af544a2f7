// The team of threads: every member does every job once, member 0 on the
// calling thread; waits that end in blocking are woken; the members' threads
// take no signals; the split of a range is fixed by its arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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

// Each member adds its number plus one to its own counter; after `runs` jobs
// every counter holds runs * (member + 1).
struct CountingJob {
    std::vector<std::atomic<std::int64_t>> counts;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> member0_elsewhere{false};
    // A member that sleeps in some jobs, so that the others' waits run past
    // their spin and block.
    std::int32_t sleeper = -1;
    std::int32_t run = 0;

    explicit CountingJob(std::int32_t members) : counts(static_cast<std::size_t>(members)) {}

    void operator()(std::int32_t member) {
        if (member == 0 && std::this_thread::get_id() != caller) {
            member0_elsewhere = true;
        }
        if (member == sleeper && run % 7 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        counts[static_cast<std::size_t>(member)] += member + 1;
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

TEST_P(ThreadTeamRuns, EveryMemberDoesEveryJobOnceAndMemberZeroIsTheCaller) {
    const TeamCase c = GetParam();
    ThreadTeam team(c.members, c.spin_microseconds);
    ASSERT_EQ(team.size(), c.members);
    CountingJob job(c.members);
    job.sleeper = c.sleeper;
    for (std::int32_t r = 0; r < c.runs; ++r) {
        job.run = r;
        team.run(job);
        // run returns only once every member is done with this job.
        for (std::int32_t m = 0; m < c.members; ++m) {
            ASSERT_EQ(job.counts[static_cast<std::size_t>(m)].load(), std::int64_t{r + 1} * (m + 1))
                << "member " << m << " after run " << r;
        }
        if (c.pause_between_runs) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    EXPECT_FALSE(job.member0_elsewhere.load());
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
    std::atomic<std::int32_t> blocking{0};
    auto job = [&](std::int32_t member) {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        if (member > 0 && sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1) {
            ++blocking;
        }
    };
    team.run(job);
    EXPECT_EQ(blocking.load(), 2);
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
