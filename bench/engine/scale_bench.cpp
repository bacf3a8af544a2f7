// A grouped problem far beyond any tensor: B = 20 000 samples of C = 4
// components (n = S = 100 000 variables, one per sample and one per
// component), three rbf base kernels on 30 features, the kernel computed
// from the points (its tensor would take 240 GB). Solved from alpha = 0
// within [-1, 1], with the gradient the linear term, to a tolerance or an
// iteration cap; prints the time, the iterations, how the run ended and the
// peak resident memory (getrusage), which covers the points, their copy row
// by row, the per-variable arrays and the kernel cache.
//
//   bench_scale [--cache-mib=X] [--max-iterations=N] [--tolerance=T]
//               [--samples=B] [--components=C] [--features=D] [--progress=K]
//               [--threads=K]
//
// --threads=K shares each iteration among a team of K threads (1, the
// default: the calling thread alone); the steps are the same for every K.
//
// One run per process, so that the peak memory is that run's alone; `make
// bench-scale` runs it without and with a cache.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <memory>
#include "api/simd_setting.hpp"

#include "base/simd_variant.hpp"
#include "base/thread_team.hpp"
#include "cache/cached_kernel.hpp"
#include "engine/grouped_smo.hpp"
#include "scale_problem.hpp"

namespace {

const char* stop_name(smo::StopReason stop) {
    switch (stop) {
        case smo::StopReason::max_iterations: return "max_iterations";
        case smo::StopReason::tolerance: return "tolerance";
        case smo::StopReason::no_pair: return "no_pair";
        case smo::StopReason::stalled: return "stalled";
        case smo::StopReason::interrupted: return "interrupted";
        case smo::StopReason::out_of_memory: return "out_of_memory";
        case smo::StopReason::time_limit: return "time_limit";
        case smo::StopReason::cycled: return "cycled";
    }
    return "?";
}

double peak_resident_mib() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
    double cache_mib = 0.0;
    std::int32_t max_iterations = 200000;
    double tolerance = 1e-3;
    std::int32_t B = 20000, C = 4, d = 30;
    std::int32_t progress = 20000;
    std::int32_t threads = 1;
    for (int a = 1; a < argc; ++a) {
        if (std::strncmp(argv[a], "--cache-mib=", 12) == 0) {
            cache_mib = std::atof(argv[a] + 12);
        } else if (std::strncmp(argv[a], "--max-iterations=", 17) == 0) {
            max_iterations = std::atoi(argv[a] + 17);
        } else if (std::strncmp(argv[a], "--tolerance=", 12) == 0) {
            tolerance = std::atof(argv[a] + 12);
        } else if (std::strncmp(argv[a], "--samples=", 10) == 0) {
            B = std::atoi(argv[a] + 10);
        } else if (std::strncmp(argv[a], "--components=", 13) == 0) {
            C = std::atoi(argv[a] + 13);
        } else if (std::strncmp(argv[a], "--features=", 11) == 0) {
            d = std::atoi(argv[a] + 11);
        } else if (std::strncmp(argv[a], "--threads=", 10) == 0) {
            threads = std::atoi(argv[a] + 10);
        } else if (std::strncmp(argv[a], "--progress=", 11) == 0) {
            progress = std::atoi(argv[a] + 11);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[a]);
            return 2;
        }
    }
    const std::unique_ptr<bench::ScaleProblem> scale = bench::make_scale_problem(B, C, d);
    const std::int32_t n = scale->n;
    const std::int32_t N = bench::ScaleProblem::N;
    const smo::SimdVariant simd = smo::api::simd_choice_from_environment().variant;
    std::printf(
        "Scale: grouped, B = %d, C = %d (n = S = %d), N = %d rbf kernels on d = %d features, "
        "kernel from the points; tolerance %g, at most %d iterations, cache %g MiB, %s, "
        "%d thread(s)\n",
        B, C, n, N, d, tolerance, max_iterations, cache_mib, smo::simd_variant_name(simd), threads);
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (!scale->ok()) {
        std::printf("out of memory for the points' copy\n");
        return 1;
    }
    std::unique_ptr<smo::ThreadTeam> team;
    if (threads > 1) team = std::make_unique<smo::ThreadTeam>(threads);
    auto console = [&](const char*, std::int32_t iteration, std::int32_t, std::int32_t, double,
                       double max_top) {
        if (progress > 0 && iteration % progress == 0) {
            std::printf("  iteration %8d  max_top %.6g  %8.1f s  peak %.0f MiB\n", iteration,
                        max_top, seconds(), peak_resident_mib());
            std::fflush(stdout);
        }
    };
    const smo::Grouping grouping = scale->grouping();
    const smo::SmoProblem problem{n,
                                  scale->alpha.data(),
                                  scale->gradient.data(),
                                  scale->lower.data(),
                                  scale->upper.data(),
                                  grouping};
    const smo::RunOutcome outcome = bench::with_scale_kernel(*scale, simd, [&](const auto& Q) {
        return smo::run_with_kernel_cache(
            Q, grouping, cache_mib * 1048576.0, simd, [&](const auto& kernel) {
                return smo::run_grouped_smo(problem, {max_iterations, tolerance, 0}, kernel,
                                            console, smo::NeverInterrupted{}, simd, team.get());
            });
    });
    const double elapsed = seconds();
    std::printf(
        "  stop %s after %d iterations, max_top %.6g, %.1f s (%.2f ms per iteration), peak "
        "resident memory %.0f MiB\n",
        stop_name(outcome.stop), outcome.iterations, outcome.max_top, elapsed,
        outcome.iterations > 0 ? elapsed / outcome.iterations * 1e3 : 0.0, peak_resident_mib());
    return outcome.stop == smo::StopReason::out_of_memory ? 1 : 0;
}
