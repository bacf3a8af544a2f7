// Whole engine runs on kernels given by their points: the same outcome, the
// same progress lines and the same bits of alpha and the gradient as the run
// over the tensors built from the same descriptions, at every vector width
// this processor runs, uncached and through kernel caches of several sizes.
// And both, run by teams of 2, 3 and 8 threads, with the bits of the run on
// the calling thread alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/grouping.hpp"
#include "base/thread_team.hpp"
#include "bit_equality.hpp"
#include "cache/cached_kernel.hpp"
#include "described_problems.hpp"
#include "engine/grouped_smo.hpp"
#include "kernel/evaluate_gradient.hpp"
#include "recording_console.hpp"

namespace {

using bit_equality::same_bits;
using described::Problem;
using described::Sources;
using seeded_doubles::unit;

struct Case {
    const char* name;
    bool coupled;
    std::int32_t B, C;
    const char* kernels;
    std::int32_t features;
    Sources sources;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// One variable per sample and one per (sample, component), as the hosts'
// problems have them; the coupled kernel with each of its tensors described
// or a tensor. (With C = 0 every entry is the empty sum and no pair ever
// moves; the protocol suite holds that kernel to its bits.)
const Case kCases[] = {
    {"grouped_rbf", false, 12, 3, "rrr", 16, {true, false}},
    {"grouped_mixed", false, 10, 2, "rlp", 4, {true, false}},
    {"coupled_both_described", true, 8, 3, "rr", 5, {true, true}},
    {"coupled_secondary_described", true, 8, 2, "rl", 4, {true, false}},
    {"coupled_primary_described", true, 6, 3, "rp", 3, {false, true}},
    {"grouped_many_groups", false, 70, 2, "rl", 6, {true, false}},
};

// How the run reaches the kernel: directly, or through a kernel cache of a
// budget that holds everything, of one that holds only part, or of none.
struct Access {
    const char* name;
    double cache_bytes;
};
const Access kAccesses[] = {
    {"uncached", 0.0}, {"cached", 64.0 * 1048576.0}, {"cached_small", 6000.0}};

// Teams for the shared runs: each splits the blocks of groups and the
// gradient update differently (8 has members with nothing to sweep).
const std::int32_t kTeamSizes[] = {2, 3, 8};

struct RunResult {
    smo::RunOutcome outcome;
    std::vector<double> alpha, gradient;
    std::string printed;
};

struct RunSetup {
    Problem problem;
    std::vector<double> group_of, lower, upper, alpha, gradient;
    std::int32_t num_groups = 0;
};

RunSetup setup_of(const Case& c) {
    RunSetup s;
    const std::int32_t half = c.B * (c.C + 1);
    const std::int32_t n_vars = c.coupled ? 2 * half : half;
    s.problem = described::make_problem(c.coupled, c.B, c.C, c.kernels, c.features, n_vars, 1,
                                        101 + n_vars);
    Problem& p = s.problem;
    for (double& w : p.base_weights) w = 0.25 + w * w;  // positive: a convex problem
    // The hosts' tags: sample p's variable, then its components in turn.
    for (std::int32_t v = 0; v < half; ++v) {
        const std::int32_t sample = v < c.B ? v : (v - c.B) / (c.C > 0 ? c.C : 1);
        p.sample_index[v] = sample + 1;
        p.component_index[v] = v < c.B ? 1 : (v - c.B) % c.C + 1;
    }
    s.num_groups = c.coupled ? 2 * c.B : c.B;
    std::uint64_t state = 17;
    for (std::int32_t v = 0; v < n_vars; ++v) {
        const std::int32_t local = v % half;
        const std::int32_t sample = static_cast<std::int32_t>(p.sample_index[local]) - 1;
        s.group_of.push_back((v < half ? sample : c.B + sample) + 1);
        s.lower.push_back(0.0);
        s.upper.push_back(1.0);
        s.alpha.push_back(0.2 + 0.6 * unit(state));
    }
    std::vector<double> linear(n_vars);
    for (double& x : linear) x = unit(state) - 0.5;
    s.gradient.resize(n_vars);
    described::with_tensor_kernel(p, [&](const auto& Q) {
        smo::evaluate_gradient(Q, n_vars, s.alpha.data(), linear.data(), s.gradient.data());
    });
    return s;
}

template <class Kernel>
RunResult run_engine(const RunSetup& s, const Kernel& Q, const Access& access,
                     smo::SimdVariant simd, smo::ThreadTeam* team = nullptr) {
    RunResult run;
    run.alpha = s.alpha;
    run.gradient = s.gradient;
    const recording_console::RecordingConsole console{&run.printed};
    const std::int32_t n_vars = s.problem.n_vars;
    const smo::Grouping grouping(n_vars, s.group_of.data(), s.num_groups);
    const smo::SmoProblem problem{n_vars,         run.alpha.data(), run.gradient.data(),
                                  s.lower.data(), s.upper.data(),   grouping};
    run.outcome =
        smo::run_with_kernel_cache(Q, grouping, access.cache_bytes, simd, [&](const auto& kernel) {
            return smo::run_grouped_smo(problem, {400, 1e-10, 0}, kernel, console,
                                        smo::NeverInterrupted{}, simd, team);
        });
    return run;
}

void expect_same_run(const RunResult& actual, const RunResult& expected) {
    EXPECT_EQ(actual.outcome.stop, expected.outcome.stop);
    EXPECT_EQ(actual.outcome.iterations, expected.outcome.iterations);
    EXPECT_EQ(actual.outcome.last_i, expected.outcome.last_i);
    EXPECT_EQ(actual.outcome.last_j, expected.outcome.last_j);
    EXPECT_TRUE(same_bits(actual.outcome.last_d, expected.outcome.last_d));
    EXPECT_TRUE(same_bits(actual.outcome.max_top, expected.outcome.max_top));
    EXPECT_EQ(actual.printed, expected.printed);
    EXPECT_TRUE(same_bits(actual.alpha, expected.alpha));
    EXPECT_TRUE(same_bits(actual.gradient, expected.gradient));
}

class DescribedRuns : public ::testing::TestWithParam<std::tuple<Case, smo::SimdVariant>> {};

TEST_P(DescribedRuns, SameOutcomeLinesAndBitsAsTheBuiltTensor) {
    const Case& c = std::get<0>(GetParam());
    const smo::SimdVariant simd = std::get<1>(GetParam());
    if (!smo::simd_variant_supported(simd)) {
        GTEST_SKIP() << "this processor does not run the variant";
    }
    const RunSetup s = setup_of(c);
    for (const Access& access : kAccesses) {
        SCOPED_TRACE(access.name);
        const RunResult expected = described::with_tensor_kernel(
            s.problem, [&](const auto& Q) { return run_engine(s, Q, access, simd); });
        const RunResult actual = described::with_described_kernel(
            s.problem, c.sources, simd,
            [&](const auto& Q) { return run_engine(s, Q, access, simd); });
        EXPECT_GT(expected.outcome.iterations, 10);
        expect_same_run(actual, expected);
    }
}

TEST_P(DescribedRuns, SharedAmongThreadsWithTheBitsOfOneThread) {
    const Case& c = std::get<0>(GetParam());
    const smo::SimdVariant simd = std::get<1>(GetParam());
    if (!smo::simd_variant_supported(simd)) {
        GTEST_SKIP() << "this processor does not run the variant";
    }
    const RunSetup s = setup_of(c);
    for (const std::int32_t members : kTeamSizes) {
        smo::ThreadTeam team(members);
        for (const Access& access : kAccesses) {
            SCOPED_TRACE(std::string(access.name) + ", team of " + std::to_string(members));
            const auto both = [&](const auto& Q) {
                return std::make_pair(run_engine(s, Q, access, simd),
                                      run_engine(s, Q, access, simd, &team));
            };
            const auto tensor = described::with_tensor_kernel(s.problem, both);
            expect_same_run(tensor.second, tensor.first);
            const auto points = described::with_described_kernel(s.problem, c.sources, simd, both);
            expect_same_run(points.second, points.first);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DescribedRuns, described::cases_at_every_variant(kCases),
                         described::case_and_variant<Case>);

}  // namespace
