// One engine run of a benchmark shape, for counting its instructions with
// callgrind (bench/engine/instructions.sh): only the function `counted_run` is meant
// to be counted (--toggle-collect), so the problem's construction is not.
//
//   instruction_count SHAPE ITERATIONS CACHE_MIB
//
// The variant is the one COUPLED_SMO_SIMD picks; under valgrind the
// processor shows no AVX-512, so only the baseline and AVX2 can be counted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/simd_setting.hpp"
#include "cache/cached_kernel.hpp"
#include "engine/grouped_smo.hpp"
#include "late_phase.hpp"
#include "problems.hpp"

namespace {

__attribute__((noinline)) void counted_run(const bench::Problem& p, bench::EngineState& state,
                                           std::int32_t iterations, double cache_mib) {
    bench::timed_run(p, iterations, cache_mib, state);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SHAPE ITERATIONS CACHE_MIB\n", argv[0]);
        return 2;
    }
    for (std::size_t s = 0; s < sizeof bench::kShapes / sizeof bench::kShapes[0]; ++s) {
        const bench::Shape& shape = bench::kShapes[s];
        if (std::strcmp(argv[1], shape.name) != 0) continue;
        const bench::Problem p =
            bench::make_problem(shape.name, shape.coupled, shape.B, shape.C, shape.N, 1000 + s);
        bench::EngineState state;
        counted_run(p, state, std::atoi(argv[2]), std::atof(argv[3]));
        std::printf("%s: %s iterations, cache %s MiB, variant %s\n", shape.name, argv[2], argv[3],
                    smo::simd_variant_name(smo::api::simd_choice_from_environment().variant));
        return 0;
    }
    std::fprintf(stderr, "unknown shape %s\n", argv[1]);
    return 2;
}
