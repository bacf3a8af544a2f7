// Test doubles for the grouped SMO engine: a dense matrix as the kernel
// accessor that logs every call, and a console that formats and keeps every
// progress line with what the engine reported in it; and the small problems
// that several suites run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "api/simd_setting.hpp"
#include "base/thread_team.hpp"
#include "cache/cached_kernel.hpp"
#include "engine/grouped_smo.hpp"
#include "recording_console.hpp"

namespace smo_test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct KernelCall {
    std::int32_t i;
    std::int32_t j;
    bool operator==(const KernelCall& other) const { return i == other.i && j == other.j; }
};

inline std::ostream& operator<<(std::ostream& out, const KernelCall& call) {
    return out << "Q(" << call.i << "," << call.j << ")";
}

// Row-major n x n matrix as Q(i, j). Every call is appended to the log; calls
// from index nan_from_call on return NaN instead of the entry, which makes the
// kernel deliberately impure (the only way to reach a NaN step).
struct MatrixKernel {
    const std::vector<double>* entries;
    std::int32_t n;
    std::vector<KernelCall>* log;
    std::size_t nan_from_call;

    double operator()(std::int32_t i, std::int32_t j) const {
        const std::size_t call = log->size();
        log->push_back({i, j});
        if (call >= nan_from_call) {
            return kNaN;
        }
        return (*entries)[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) +
                          static_cast<std::size_t>(j)];
    }
};

// The same matrix with the batched evaluations the engine uses when an
// accessor offers them. Each entry still goes through operator(), in the order
// of the entry-by-entry engine, so the log reads the same either way.
struct BatchedMatrixKernel : MatrixKernel {
    std::size_t* batch_calls;

    void curvature_entries(std::int32_t count, const std::int32_t* t, const std::int32_t* i,
                           double* q_tt, double* q_ii, double* q_it) const {
        ++*batch_calls;
        for (std::int32_t e = 0; e < count; ++e) {
            q_tt[e] = (*this)(t[e], t[e]);
            q_ii[e] = (*this)(i[e], i[e]);
            q_it[e] = (*this)(i[e], t[e]);
        }
    }

    void update_gradient(std::int32_t n_vars, std::int32_t i, std::int32_t j, double d,
                         double* gradient) const {
        ++*batch_calls;
        for (std::int32_t k = 0; k < n_vars; ++k) {
            const double q_ki = (*this)(k, i);
            const double q_kj = (*this)(k, j);
            gradient[k] = gradient[k] - ((q_ki - q_kj) * d);
        }
    }
};

// How the engine reaches the kernel in a run: the matrix itself, entry by
// entry or batched, or through a kernel cache that holds everything (over the
// entry-by-entry matrix), one of 0.01 MiB and a starved one (the diagonal,
// one row fragment, two columns; both over the batched matrix). A cached run
// makes fewer and other calls, but must end with the same bits and lines.
enum class Access { Entry, Batched, CachedLarge, CachedTiny, CachedStarved, CachedOneGroup };

inline const char* access_name(Access access) {
    switch (access) {
        case Access::Entry: return "entry-by-entry accessor";
        case Access::Batched: return "batched accessor";
        case Access::CachedLarge: return "cache holding everything";
        case Access::CachedTiny: return "cache of 0.01 MiB";
        case Access::CachedStarved: return "starved cache";
        case Access::CachedOneGroup: return "cache holding everything, made for one group";
    }
    return "";
}

inline bool is_cached(Access access) {
    return access != Access::Entry && access != Access::Batched;
}

// The two ways to reach the matrix itself, whose kernel calls are the
// documented ones.
inline constexpr Access kUncachedAccesses[] = {Access::Entry, Access::Batched};

struct ProgressLine {
    std::string text;
    std::int32_t iteration;
    std::int32_t i;
    std::int32_t j;
    double delta_obj;
    double max_top;
    std::size_t kernel_calls_before;  // kernel calls made before this line
};

struct Problem {
    std::vector<double> q;  // row-major, n_vars x n_vars
    std::vector<double> alpha;
    std::vector<double> gradient;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<double> group_of;
    std::int32_t num_groups = 1;
    std::size_t nan_from_call = static_cast<std::size_t>(-1);
};

struct Outcome {
    bool returned = false;  // the engine ran (its scratch was allocated)
    smo::RunOutcome run;
    std::vector<double> alpha;
    std::vector<double> gradient;
    std::vector<ProgressLine> lines;
    std::vector<KernelCall> calls;
    std::size_t batch_calls = 0;       // calls of the batched evaluations
    std::int64_t interrupt_polls = 0;  // how often the engine asked for an interrupt
};

// Two variables in one group, Q(0,0) = Q(1,1) = 3, Q(0,1) = Q(1,0) = 2: two
// steps, then no pair (or a tolerance stop after the second step).
inline Problem worked_example() {
    Problem p;
    p.q = {3, 2, 2, 3};
    p.alpha = {0, 1};
    p.gradient = {0, -3};
    p.lower = {0, 0};
    p.upper = {1, 1};
    p.group_of = {1, 1};
    return p;
}

// An indefinite Q whose chosen pair cannot move after a few steps: the
// single-tensor kernel of one sample with one component, weight -1, over the
// slice [10 6; 6 10], for one sample-level and two component-level variables.
inline Problem stalling_problem() {
    Problem p;
    p.q = {-10, -6, -6, -6, -10, -10, -6, -10, -10};
    p.alpha = {0, 0, 0};
    p.gradient = {0, 0, 1};
    p.lower = {-1, -1, -1};
    p.upper = {1, 1, 1};
    p.group_of = {1, 1, 1};
    return p;
}

// interrupt_at_poll: the poll (counted from 0) at which an interrupt is
// pending; -1 for none.
// simd: the sweeps' variant, by default the one COUPLED_SMO_SIMD picks.
inline Outcome run(const Problem& p, std::int32_t max_iterations, double tolerance,
                   std::int32_t quiet = 0, Access access = Access::Entry,
                   std::int64_t interrupt_at_poll = -1,
                   smo::SimdVariant simd = smo::api::simd_choice_from_environment().variant,
                   smo::ThreadTeam* team = nullptr) {
    Outcome out;
    out.alpha = p.alpha;
    out.gradient = p.gradient;
    const auto n_vars = static_cast<std::int32_t>(p.alpha.size());
    const MatrixKernel kernel{&p.q, n_vars, &out.calls, p.nan_from_call};
    const BatchedMatrixKernel batched_kernel{kernel, &out.batch_calls};
    auto console = [&out](const char* format, std::int32_t iteration, std::int32_t i,
                          std::int32_t j, double delta_obj, double max_top) {
        out.lines.push_back(
            {recording_console::format_line(format, iteration, i, j, delta_obj, max_top), iteration,
             i, j, delta_obj, max_top, out.calls.size()});
    };
    const smo::Grouping grouping(n_vars, p.group_of.data(), p.num_groups);
    const smo::SmoProblem problem{n_vars,         out.alpha.data(), out.gradient.data(),
                                  p.lower.data(), p.upper.data(),   grouping};
    auto engine = [&](const auto& Q) {
        return smo::run_grouped_smo(
            problem, {max_iterations, tolerance, quiet}, Q, console,
            [&out, interrupt_at_poll] { return out.interrupt_polls++ == interrupt_at_poll; }, simd,
            team);
    };
    switch (access) {
        case Access::Entry: out.run = engine(kernel); break;
        case Access::Batched: out.run = engine(batched_kernel); break;
        case Access::CachedLarge:
        case Access::CachedOneGroup: {
            // A cache made for other groups than the run's still answers
            // every entry with its bits; only its fragments hold others.
            const std::vector<double> one_group(p.group_of.size(), 1.0);
            const smo::Grouping in_one_group(n_vars, one_group.data(), 1);
            const bool own = access == Access::CachedLarge;
            smo::KernelCache cache(own ? grouping : in_one_group, 1e9);
            cache.use_simd(simd);
            out.run = engine(smo::CachedKernel<MatrixKernel>(kernel, cache));
            break;
        }
        case Access::CachedTiny:
        case Access::CachedStarved: {
            smo::KernelCache cache = access == Access::CachedTiny
                                         ? smo::KernelCache(grouping, 0.01 * 1048576.0)
                                         : smo::KernelCache(grouping, smo::CacheSizes{true, 1, 2});
            cache.use_simd(simd);
            out.run = engine(smo::CachedKernel<BatchedMatrixKernel>(batched_kernel, cache));
            break;
        }
    }
    out.returned = out.run.stop != smo::StopReason::out_of_memory;
    return out;
}

// Every line a run printed, as one text.
inline std::string printed_of(const Outcome& out) {
    std::string text;
    for (const auto& line : out.lines) {
        text += line.text;
    }
    return text;
}

}  // namespace smo_test
