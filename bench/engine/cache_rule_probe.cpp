// One engine run of a benchmark shape in a process of its own, uncached or
// through the kernel cache, for the comparison of 'CacheMB', 'auto' against
// no cache (bench/engine/cache_rule_runs.py runs it in fresh processes, in
// alternation). A fresh process matters: the cache's first touch of its
// memory is part of what a call costs, and a heap warmed by earlier runs
// hides it.
//
//   cache_rule_probe --shape=NAME --iterations=K --cache=auto|MIB
//
// 'auto' takes the optimizers' budget and keeps columns from their second
// use; a number of MiB keeps them from their first.
//
// prints one line: the shape, K, the budget in MiB, the seconds of the run
// (the cache's allocation and release included) and a checksum of the bits
// of the end state, which must not depend on the budget.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/cache_rule.hpp"
#include "late_phase.hpp"
#include "problems.hpp"

namespace {

std::uint64_t checksum(const std::vector<double>& values, std::uint64_t sum) {
    for (const double v : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        sum = (sum ^ bits) * 0x100000001b3ull;
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    std::string shape_name = "grouped";
    std::string cache = "0";
    std::int32_t iterations = 1000;
    for (int a = 1; a < argc; ++a) {
        if (std::strncmp(argv[a], "--shape=", 8) == 0) {
            shape_name = argv[a] + 8;
        } else if (std::strncmp(argv[a], "--iterations=", 13) == 0) {
            iterations = std::atoi(argv[a] + 13);
        } else if (std::strncmp(argv[a], "--cache=", 8) == 0) {
            cache = argv[a] + 8;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[a]);
            return 2;
        }
    }
    for (std::size_t s = 0; s < sizeof bench::kShapes / sizeof bench::kShapes[0]; ++s) {
        const bench::Shape& shape = bench::kShapes[s];
        if (shape_name != shape.name) continue;
        const bench::Problem p =
            bench::make_problem(shape.name, shape.coupled, shape.B, shape.C, shape.N, 1000 + s);
        double mib = std::atof(cache.c_str());
        if (cache == "auto") {
            const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
            const double tensors =
                static_cast<double>(p.tensor_elements) * 8.0 * (p.coupled ? 2.0 : 1.0);
            bench::with_accessor(p, [&](const auto& Q) {
                mib = smo::api::auto_cache_bytes(Q, grouping, tensors) / 1048576.0;
            });
        }
        // 'auto' keeps columns from their second use, as the optimizers do.
        const smo::ColumnAdmission admission =
            cache == "auto" ? smo::ColumnAdmission::second_use : smo::ColumnAdmission::first_use;
        bench::EngineState state{p.alpha, p.gradient};
        const auto start = std::chrono::steady_clock::now();
        bench::with_accessor(p, [&](const auto& Q) {
            const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
            const smo::SimdVariant simd = smo::api::simd_choice_from_environment().variant;
            smo::run_with_kernel_cache(
                Q, grouping, mib * 1048576.0, simd, admission, [&](const auto& kernel) {
                    bench::run_from(p, grouping, state, kernel, iterations, simd);
                    return true;
                });
        });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::uint64_t sum =
            checksum(state.gradient, checksum(state.alpha, 14695981039346656037ull));
        std::printf("%s %d %.3f %.6f %016llx\n", shape.name, iterations, mib, seconds,
                    static_cast<unsigned long long>(sum));
        return 0;
    }
    std::fprintf(stderr, "no shape %s\n", shape_name.c_str());
    return 2;
}
