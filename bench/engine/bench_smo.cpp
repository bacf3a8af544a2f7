// Full engine runs on four shapes, each timed three ways side by side:
//   ours           run_grouped_smo with the gateways' kernel accessors;
//   transcription  the engine and kernel written literally, with a
//                  function-pointer accessor that decodes every tag per call;
//   bare gather    the tensor elements the run reads, recorded once, summed
//                  in the recorded order with eight accumulators: the memory
//                  traffic alone;
//   replayed       run_grouped_smo fed the values of its entries from a tape
//                  recorded in the order it asks for them: the engine's own
//                  work, with no tensor read at all.
// The summary also times the recorded offsets streamed on their own, without
// touching the tensor: part of the bare gather's time is reading its own
// 4-byte offsets, traffic that the engine does not have.
// Before timing, ours and the transcription run once with the progress line
// on, and must agree on every printed character and every bit of alpha and
// the gradient; every timed run is checked against those bits again.
//
//   bench_smo [--export-dir=DIR] [--shape=NAME] [--rounds=R] [--summary-only]
//             [--extra=B,C,N] [--huge-pages] [--late-rounds=R] [--cache-mib=X]
//             [--tight=R] [--variants=R] [--described=R] [--threads=R]
//             [--thread-counts=K,K,...] [--thread-points=0|1] [google benchmark flags]
//
// --threads=R (default 3, 0 skips it) ends the run with one solve shared
// among a team of threads, on 1, 2, 4 and 8 threads (--thread-counts), each
// shape and, unless --thread-points=0, two grouped problems of 12 000 and
// 50 000 variables whose kernel is computed from points; R rounds
// (thread_phase.hpp).
//
// --described=R (default 2, 0 skips it) ends the run with the kernels given
// by their points beside the tensors built from them, at d = 4, 16 and 64
// features, R rounds (described_phase.hpp).
//
// --variants=R (default 3, 0 skips it) ends the run with every variant of the
// sweeps this processor runs on every shape, R rounds in turn, and the tight
// problem per variant (simd_variants.hpp).
//
// After the summary, the late phase of every shape (see late_phase.hpp;
// --late-rounds=R rounds, default 3, 0 skips it) with and without the kernel
// cache (--cache-mib=X for the large budget, default 256), and with
// --tight=R the tight-tolerance coupled problem solved R times without and
// with the cache (tight_problem.hpp; with --export-dir it is also written
// out materialised for bench/engine/cvxopt_qp.py).
//
// The summary table at the end comes from R rounds (default 5) in which the
// variants of a shape run in turn; --summary-only skips the Google Benchmark
// pass before it, --shape runs one shape only, and --extra=B,C,N adds a
// single-kernel shape "extra" (for instance a small one that stays in cache),
// and --huge-pages offers the tensors 2 MiB pages (a diagnostic for the share
// of TLB misses; the plug-ins get whatever pages the host gives them).
// --export-dir writes each problem and its expected result for the Octave
// timing script (bench/hosts/octave_bench.m), and after the summary the shape's
// entries per iteration and its times for ours and the bare gather.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "api/simd_setting.hpp"
#include "bit_equality.hpp"
#include "described_phase.hpp"
#include "engine/grouped_smo.hpp"
#include "kernel/kernel_accessors.hpp"
#include "late_phase.hpp"
#include "literal_transcription.hpp"
#include "problems.hpp"
#include "recording_console.hpp"
#include "replayed_entries.hpp"
#include "simd_variants.hpp"
#include "sweep_floor.hpp"
#include "thread_phase.hpp"
#include "tight_problem.hpp"

namespace {

using bench::Problem;

// The sweeps' variant of every run here: the one COUPLED_SMO_SIMD picks.
smo::SimdVariant bench_simd() { return smo::api::simd_choice_from_environment().variant; }

struct Outcome {
    std::vector<double> alpha, gradient;
    std::string printed;
};

using bit_equality::same_bits;
using recording_console::RecordingConsole;

void run_ours(const Problem& p, Outcome& out, std::int32_t quiet) {
    out.alpha = p.alpha;
    out.gradient = p.gradient;
    RecordingConsole console{quiet == 0 ? &out.printed : nullptr};
    const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
    const smo::SmoProblem problem{
        p.n_vars, out.alpha.data(), out.gradient.data(), p.lower_bound.data(), p.upper_bound.data(),
        grouping};
    const smo::RunLimits limits{p.max_iterations, p.tolerance, quiet};
    if (p.coupled) {
        smo::run_grouped_smo(problem, limits, p.coupled_kernel(), console, bench_simd());
    } else {
        smo::run_grouped_smo(problem, limits, p.single_kernel(), console, bench_simd());
    }
}

// Runs the engine with the real accessor once and tapes every entry it uses.
bench::EntryTape tape_entries(const Problem& p) {
    bench::EntryTape tape;
    std::vector<double> alpha = p.alpha, gradient = p.gradient;
    RecordingConsole console{nullptr};
    auto run = [&](const auto& kernel) {
        const bench::TapingKernel<std::decay_t<decltype(kernel)>> taping{kernel, &tape};
        const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
        smo::run_grouped_smo({p.n_vars, alpha.data(), gradient.data(), p.lower_bound.data(),
                              p.upper_bound.data(), grouping},
                             {p.max_iterations, p.tolerance, 1}, taping, console, bench_simd());
    };
    if (p.coupled) {
        run(p.coupled_kernel());
    } else {
        run(p.single_kernel());
    }
    return tape;
}

void run_replayed(const Problem& p, const bench::EntryTape& tape, Outcome& out) {
    out.alpha = p.alpha;
    out.gradient = p.gradient;
    const double* next = tape.values.data();
    const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
    smo::run_grouped_smo({p.n_vars, out.alpha.data(), out.gradient.data(), p.lower_bound.data(),
                          p.upper_bound.data(), grouping},
                         {p.max_iterations, p.tolerance, 1}, bench::ReplayKernel{&next},
                         RecordingConsole{nullptr}, bench_simd());
}

struct LiteralContexts {
    literal::SingleContext single;
    literal::CoupledContext coupled;
};

LiteralContexts contexts_of(const Problem& p) {
    LiteralContexts c{};
    c.single = {p.single(),
                p.sample_index.data(),
                p.block_label.data(),
                p.component_index.data(),
                p.base_weights.data(),
                p.N,
                p.B,
                p.C};
    c.coupled = {p.primary(),
                 p.secondary(),
                 p.sample_index.data(),
                 p.block_label.data(),
                 p.component_index.data(),
                 p.base_weights.data(),
                 p.N,
                 p.B,
                 p.C,
                 p.n_vars,
                 p.gamma};
    return c;
}

void run_transcription(const Problem& p, Outcome& out, std::int32_t quiet) {
    out.alpha = p.alpha;
    out.gradient = p.gradient;
    const LiteralContexts contexts = contexts_of(p);
    // Read through a volatile so the call stays indirect.
    literal::Accessor volatile accessor =
        p.coupled ? &literal::coupled_accessor : &literal::single_accessor;
    const void* context = p.coupled ? static_cast<const void*>(&contexts.coupled)
                                    : static_cast<const void*>(&contexts.single);
    literal::run_with_accessor(p.n_vars, out.alpha.data(), out.gradient.data(),
                               p.lower_bound.data(), p.upper_bound.data(), p.group_of.data(),
                               p.num_groups, accessor, context, p.max_iterations, p.tolerance,
                               quiet, quiet == 0 ? &out.printed : nullptr);
}

// Records the offset of every tensor element the literal run reads.
struct RecordingReader {
    const double* base;
    std::vector<std::uint32_t>* offsets;
    double operator()(const double* element) const {
        offsets->push_back(static_cast<std::uint32_t>(element - base));
        return *element;
    }
};

struct Recording {
    std::vector<std::uint32_t> offsets;
    std::int64_t entries = 0;
};

Recording record_reads(const Problem& p) {
    Recording rec;
    rec.offsets.reserve(1u << 24);
    std::vector<double> alpha = p.alpha, gradient = p.gradient;
    const RecordingReader read{p.tensors.data(), &rec.offsets};
    const LiteralContexts c = contexts_of(p);
    auto Q = [&](std::int32_t i, std::int32_t j) {
        ++rec.entries;
        if (p.coupled) {
            const auto& k = c.coupled;
            return literal::coupled_kernel_entry(k.primary, k.secondary, k.sample_index,
                                                 k.block_label, k.component_index, k.w, k.N, k.B,
                                                 k.C, k.n_vars, k.gamma, i, j, read);
        }
        const auto& k = c.single;
        return literal::kernel_entry(k.tensor, k.sample_index, k.block_label, k.component_index,
                                     k.w, k.N, k.B, k.C, i, j, read);
    };
    literal::run_grouped_smo(p.n_vars, alpha.data(), gradient.data(), p.lower_bound.data(),
                             p.upper_bound.data(), p.group_of.data(), p.num_groups, Q,
                             p.max_iterations, p.tolerance, 1, nullptr);
    return rec;
}

__attribute__((noinline)) double bare_gather(const double* base,
                                             const std::vector<std::uint32_t>& offsets) {
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0;
    const std::uint32_t* o = offsets.data();
    const std::size_t n = offsets.size();
    std::size_t e = 0;
    for (; e + 8 <= n; e += 8) {
        a0 += base[o[e]];
        a1 += base[o[e + 1]];
        a2 += base[o[e + 2]];
        a3 += base[o[e + 3]];
        a4 += base[o[e + 4]];
        a5 += base[o[e + 5]];
        a6 += base[o[e + 6]];
        a7 += base[o[e + 7]];
    }
    for (; e < n; ++e) a0 += base[o[e]];
    return ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7));
}

// The recorded offsets alone, with four accumulators.
__attribute__((noinline)) std::uint64_t offset_stream(const std::vector<std::uint32_t>& offsets) {
    std::uint64_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    const std::uint32_t* o = offsets.data();
    const std::size_t n = offsets.size();
    std::size_t e = 0;
    for (; e + 4 <= n; e += 4) {
        a0 += o[e];
        a1 += o[e + 1];
        a2 += o[e + 2];
        a3 += o[e + 3];
    }
    for (; e < n; ++e) a0 += o[e];
    return (a0 + a1) + (a2 + a3);
}

struct ShapeState {
    Problem problem;
    Recording recording;
    bench::EntryTape tape;
    Outcome reference;                           // the transcription, progress line on
    std::int32_t steps = 0;                      // iterations that printed a line
    std::map<std::string, double> best_seconds;  // fastest full run per variant
    bool bits_ok = true;
};

std::vector<ShapeState*> g_shapes;

// Whether a timed run ended with the reference's bits in alpha and the gradient.
bool ends_like_reference(const ShapeState& s, const Outcome& out) {
    return same_bits(out.alpha, s.reference.alpha) && same_bits(out.gradient, s.reference.gradient);
}

// A variant's fastest full run, in microseconds per engine iteration (0 when
// it was not timed).
double microseconds_per_iteration(const ShapeState& s, const char* variant) {
    auto it = s.best_seconds.find(variant);
    return it == s.best_seconds.end() ? 0.0 : it->second / s.steps * 1e6;
}

void note_time(ShapeState& s, const std::string& variant, double seconds) {
    auto it = s.best_seconds.find(variant);
    if (it == s.best_seconds.end() || seconds < it->second) s.best_seconds[variant] = seconds;
}

template <class Body>
void time_runs(benchmark::State& state, ShapeState& s, const std::string& variant, Body body) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto stop = std::chrono::steady_clock::now();
        note_time(s, variant, std::chrono::duration<double>(stop - start).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ns_per_iter"] = benchmark::Counter(
        iterations * s.steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_entry"] =
        benchmark::Counter(iterations * static_cast<double>(s.recording.entries),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void register_shape(ShapeState& s) {
    const std::string& name = s.problem.name;
    benchmark::RegisterBenchmark((name + "/ours").c_str(), [&s](benchmark::State& state) {
        Outcome out;
        time_runs(state, s, "ours", [&] { run_ours(s.problem, out, 1); });
        if (!ends_like_reference(s, out)) {
            s.bits_ok = false;
            state.SkipWithError("ours: bits differ from the transcription");
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/transcription").c_str(), [&s](benchmark::State& state) {
        Outcome out;
        time_runs(state, s, "transcription", [&] { run_transcription(s.problem, out, 1); });
        if (!ends_like_reference(s, out)) {
            s.bits_ok = false;
            state.SkipWithError("transcription: bits differ");
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/replayed").c_str(), [&s](benchmark::State& state) {
        Outcome out;
        time_runs(state, s, "replayed", [&] { run_replayed(s.problem, s.tape, out); });
        if (!ends_like_reference(s, out)) {
            s.bits_ok = false;
            state.SkipWithError("replayed: bits differ from the transcription");
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/bare_gather").c_str(), [&s](benchmark::State& state) {
        time_runs(state, s, "bare", [&] {
            benchmark::DoNotOptimize(bare_gather(s.problem.tensors.data(), s.recording.offsets));
        });
    })->Unit(benchmark::kMillisecond);
}

// Writes a problem and its expected result for the Octave script.
bool export_problem(const ShapeState& s, const std::string& dir) {
    const Problem& p = s.problem;
    const std::string path = dir + "/" + p.name + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const std::int32_t header[] = {p.coupled ? 1 : 0, p.B,    p.C, p.N, p.n_vars, p.num_groups,
                                   p.max_iterations,  s.steps};
    std::fwrite(header, sizeof header, 1, f);
    const double scalars[] = {p.gamma, p.tolerance};
    std::fwrite(scalars, sizeof scalars, 1, f);
    auto put = [f](const std::vector<double>& v) {
        const std::int64_t count = static_cast<std::int64_t>(v.size());
        std::fwrite(&count, sizeof count, 1, f);
        std::fwrite(v.data(), sizeof(double), v.size(), f);
    };
    put(p.tensors);
    for (const auto* v :
         {&p.sample_index, &p.block_label, &p.component_index, &p.base_weights, &p.group_of,
          &p.lower_bound, &p.upper_bound, &p.alpha, &p.gradient, &s.reference.alpha}) {
        put(*v);
    }
    const std::int64_t length = static_cast<std::int64_t>(s.reference.printed.size());
    std::fwrite(&length, sizeof length, 1, f);
    std::fwrite(s.reference.printed.data(), 1, s.reference.printed.size(), f);
    return std::fclose(f) == 0;
}

// Writes the summary's figures of a shape (entries per iteration, then ours
// and the bare gather in microseconds per iteration) for the Octave script,
// which sets the plug-ins' times beside them.
bool export_times(const ShapeState& s, const std::string& dir) {
    const std::string path = dir + "/" + s.problem.name + ".times";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "%.17g %.17g %.17g\n", static_cast<double>(s.recording.entries) / s.steps,
                 microseconds_per_iteration(s, "ours"), microseconds_per_iteration(s, "bare"));
    return std::fclose(f) == 0;
}

// The summary's figures: the variants of a shape run in turn, several
// rounds, keeping the fastest run of each, so that a drift in the machine's
// load affects them alike.
void measure_interleaved(ShapeState& s, int rounds) {
    Outcome out;
    auto seconds = [](auto&& body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (int r = 0; r < rounds; ++r) {
        note_time(s, "ours", seconds([&] { run_ours(s.problem, out, 1); }));
        if (!ends_like_reference(s, out)) {
            s.bits_ok = false;
        }
        note_time(s, "bare", seconds([&] {
                      benchmark::DoNotOptimize(
                          bare_gather(s.problem.tensors.data(), s.recording.offsets));
                  }));
        note_time(s, "offsets",
                  seconds([&] { benchmark::DoNotOptimize(offset_stream(s.recording.offsets)); }));
        note_time(s, "replayed", seconds([&] { run_replayed(s.problem, s.tape, out); }));
        if (!ends_like_reference(s, out)) {
            s.bits_ok = false;
        }
        if (r < 2) {  // the slow baseline: two rounds are enough
            note_time(s, "transcription", seconds([&] { run_transcription(s.problem, out, 1); }));
            if (!ends_like_reference(s, out)) {
                s.bits_ok = false;
            }
        }
    }
}

void print_summary() {
#if defined(__AVX2__)
    const char* flavour = "built for this machine (-march=native)";
#else
    const char* flavour = "built for the baseline instruction set";
#endif
    std::printf("\n## First 1000 iterations against the bare gather, %s\n", flavour);
    std::printf("\nSummary, %s:", flavour);
    std::printf("\n%-10s %6s %6s %10s %9s %9s %10s %10s %10s %10s %12s %12s %10s %5s\n", "shape",
                "iters", "reads", "entries", "ours", "ns/entry", "bare", "offsets", "transcr.",
                "replayed", "ours/bare", "transcr/ours", "ours/", "bits");
    std::printf("%-10s %6s %6s %10s %9s %9s %10s %10s %10s %10s %12s %12s %10s %5s\n", "", "",
                "/entry", "/iter", "us/iter", "", "us/iter", "us/iter", "us/iter", "us/iter", "",
                "", "(b.+repl.)", "");
    for (const ShapeState* s : g_shapes) {
        const double steps = s->steps;
        const double ours = microseconds_per_iteration(*s, "ours"),
                     bare = microseconds_per_iteration(*s, "bare"),
                     offsets = microseconds_per_iteration(*s, "offsets"),
                     transcription = microseconds_per_iteration(*s, "transcription"),
                     replayed = microseconds_per_iteration(*s, "replayed");
        const double entries = static_cast<double>(s->recording.entries);
        std::printf(
            "%-10s %6d %6.2f %10.0f %9.1f %9.2f %10.1f %10.1f %10.1f %10.1f %12.2f %12.2f %10.2f "
            "%5s\n",
            s->problem.name.c_str(), s->steps,
            static_cast<double>(s->recording.offsets.size()) / entries, entries / steps, ours,
            ours * 1e3 * steps / entries, bare, offsets, transcription, replayed,
            bare > 0 ? ours / bare : 0.0, ours > 0 ? transcription / ours : 0.0,
            bare + replayed > 0 ? ours / (bare + replayed) : 0.0, s->bits_ok ? "same" : "DIFF");
    }
    std::printf(
        "(fastest of interleaved full runs; us/iter = microseconds per engine iteration;\n"
        " offsets = the bare gather's recorded offsets streamed alone; replayed = the\n"
        " engine fed its entries from a tape, its own work without tensor reads;\n"
        " ours/(b.+repl.) below 1 is the share of that work hidden under the reads)\n");
}

// "min to max" of a variant's rounds.
std::string range_of(const std::vector<double>& rounds) {
    double lo = rounds.empty() ? 0 : rounds[0], hi = lo;
    for (const double x : rounds) {
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.1f-%.1f", lo, hi);
    return text;
}

// The late phase of every shape beside its first 1000 iterations (ours, the
// bare gather and the replayed engine from the summary above).
void print_late_phase(const std::vector<bench::LatePhaseResult>& late) {
    std::printf("\n## Late phase, with and without the kernel cache\n");
    std::printf(
        "\nLate phase (iterations 1000 to 11000: a run of 11000 minus one of 1000 from the"
        "\nsame start, us per late iteration, fastest of %zu rounds and the range):\n",
        late.empty() ? std::size_t{0} : late[0].uncached_rounds.size());
    std::printf("%-10s %9s %9s %9s | %13s %13s %13s %13s %13s | %7s %7s %7s %7s %6s %5s\n", "shape",
                "ours", "bare", "replayed", "uncached", "cached", "cached", "cached", "replayed",
                "large/", "large/", "tiny/", "starv./", "tape", "bits");
    std::printf("%-10s %9s %9s %9s | %13s %13s %13s %13s %13s | %7s %7s %7s %7s %6s %5s\n", "",
                "first1000", "first1000", "first1000", "", "(large)", "(0.01 MiB)", "(starved)",
                "late", "repl.", "repl.1k", "uncach.", "uncach.", "MB", "");
    for (std::size_t s = 0; s < late.size(); ++s) {
        const ShapeState& shape = *g_shapes[s];
        const bench::LatePhaseResult& r = late[s];
        auto with_range = [](double best, const std::vector<double>& rounds) {
            char text[40];
            std::snprintf(text, sizeof text, "%.1f (%s)", best, range_of(rounds).c_str());
            return std::string(text);
        };
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        const double replayed_first = microseconds_per_iteration(shape, "replayed");
        std::printf(
            "%-10s %9.1f %9.1f %9.1f | %13s %13s %13s %13s %13s | %7.2f %7.2f %7.2f %7.2f %6.0f "
            "%5s\n",
            shape.problem.name.c_str(), microseconds_per_iteration(shape, "ours"),
            microseconds_per_iteration(shape, "bare"), replayed_first,
            with_range(r.uncached, r.uncached_rounds).c_str(),
            with_range(r.cached_large, r.large_rounds).c_str(),
            with_range(r.cached_tiny, r.tiny_rounds).c_str(),
            with_range(r.cached_starved, r.starved_rounds).c_str(),
            with_range(r.replayed, r.replayed_rounds).c_str(), ratio(r.cached_large, r.replayed),
            ratio(r.cached_large, replayed_first), ratio(r.cached_tiny, r.uncached),
            ratio(r.cached_starved, r.uncached), static_cast<double>(r.tape_values) * 8 / 1e6,
            r.bits_ok ? "same" : "DIFF");
    }
    std::string starved_budgets;
    for (const bench::LatePhaseResult& r : late) {
        char text[24];
        std::snprintf(text, sizeof text, "%s%.3f", starved_budgets.empty() ? "" : ", ",
                      r.starved_budget_mib);
        starved_budgets += text;
    }
    std::printf(
        "(large = a cache of %.0f MiB, which holds the working set; tiny = 0.01 MiB;\n"
        " starved = the least budget that keeps the diagonal, a row fragment per group and\n"
        " two columns (%s MiB); replayed late = the engine fed the late iterations'\n"
        " entries from a tape)\n",
        late.empty() ? 0.0 : late[0].large_budget_mib, starved_budgets.c_str());
}

// The tight-tolerance coupled problem: its full solve without and with the
// cache, `rounds` times each in turn; both must end with the same bits.
bool report_tight_problem(int rounds, double cache_mib, const std::string& export_dir) {
    const bench::Problem p = bench::make_tight_problem(180, 4, 2, 4242);
    std::printf("\n## The tight-tolerance problem\n");
    std::printf(
        "\nTight tolerance: coupled, B = %d, C = %d, N = %d, n_vars %d, %d groups, "
        "tolerance %g, smooth (Gaussian) secondary kernel\n",
        p.B, p.C, p.N, p.n_vars, p.num_groups, p.tolerance);
    std::vector<double> plain_seconds, cached_seconds;
    bench::TightSolve plain, cached;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
        plain = bench::solve_tight(p, 0.0);
        cached = bench::solve_tight(p, cache_mib);
        same =
            same && plain.iterations == cached.iterations && same_bits(plain.alpha, cached.alpha);
        plain_seconds.push_back(plain.seconds);
        cached_seconds.push_back(cached.seconds);
    }
    std::printf("  uncached:        %9d iterations, %s s, objective %.12g\n", plain.iterations,
                range_of(plain_seconds).c_str(), plain.objective);
    std::printf("  cache %5.0f MiB: %9d iterations, %s s, objective %.12g, bits %s\n", cache_mib,
                cached.iterations, range_of(cached_seconds).c_str(), cached.objective,
                same ? "same" : "DIFF");
    if (!export_dir.empty()) {
        const std::string path = export_dir + "/tight.bin";
        if (!bench::export_materialised(p, path)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return false;
        }
        std::printf("  (materialised for bench/engine/cvxopt_qp.py in %s)\n", path.c_str());
    }
    return same;
}

// Every variant of the sweeps on every shape, then the tight problem's full
// solve per variant; ratios are to the baseline variant of the same run.
bool report_variants(const std::vector<ShapeState*>& shapes, int rounds, int tight_rounds,
                     double cache_mib) {
    std::printf("\n## Variants of the sweeps\n");
    std::printf(
        "\nVariants of the sweeps (COUPLED_SMO_SIMD; us per iteration, fastest of %d rounds;\n"
        " late = iterations 1000 to 11000; cached = %g MiB; x = baseline / variant;\n"
        " /bare = over the bare gather of the uncached first 1000 iterations' reads):\n",
        rounds, cache_mib);
    std::printf("%-10s %-9s %10s %6s %6s %10s %6s %12s %6s %12s %6s  %s\n", "shape", "variant",
                "first1000", "x", "/bare", "cached", "/bare", "late uncach.", "x", "late cached",
                "x", "bits");
    bool same = true;
    std::vector<bench::SweepFloor> floors;
    std::vector<double> widest_cached;
    const double cycle = bench::cycle_seconds();
    for (const ShapeState* s : shapes) {
        const bench::VariantComparison c = bench::compare_variants(s->problem, rounds, cache_mib);
        same = same && c.bits_ok;
        const std::int32_t lanes = c.variants.back().variant == smo::SimdVariant::avx512 ? 8
                                   : c.variants.back().variant == smo::SimdVariant::avx2 ? 4
                                                                                         : 2;
        floors.push_back(bench::sweep_floor(s->problem, c.late_state, lanes, cycle));
        widest_cached.push_back(c.variants.back().late_cached);
        const bench::VariantTimes& base = c.variants.front();
        const double bare = microseconds_per_iteration(*s, "bare");
        for (const bench::VariantTimes& v : c.variants) {
            std::printf(
                "%-10s %-9s %10.1f %6.2f %6.2f %10.1f %6.2f %12.1f %6.2f %12.1f %6.2f  %s\n",
                s->problem.name.c_str(), smo::simd_variant_name(v.variant), v.first,
                base.first / v.first, v.first / bare, v.first_cached, v.first_cached / bare,
                v.late_uncached, base.late_uncached / v.late_uncached, v.late_cached,
                base.late_cached / v.late_cached, c.bits_ok ? "same" : "DIFF");
        }
    }
    std::printf("\n## The floor of a cached late iteration\n");
    std::printf(
        "\nThe floor of a cached late iteration (sweep_floor.hpp: bytes moved over the\n"
        " bandwidth measured at that size, beside the arithmetic at the widest variant's\n"
        " width, 2 operations per cycle; cycle %.3f ns from dependent integer adds):\n",
        cycle * 1e9);
    std::printf("%-10s %7s %7s %9s %8s %9s %9s %9s %8s\n", "shape", "n_vars", "queued", "KB/iter",
                "GB/s", "mem. us", "arith. us", "widest us", "/floor");
    for (std::size_t k = 0; k < floors.size(); ++k) {
        const bench::SweepFloor& f = floors[k];
        std::printf("%-10s %7d %7d %9.1f %8.1f %9.2f %9.2f %9.1f %8.1f\n",
                    shapes[k]->problem.name.c_str(), f.n_vars, f.queued, f.bytes / 1024.0,
                    f.bandwidth_gbs, f.memory_us, f.arithmetic_us, widest_cached[k],
                    widest_cached[k] / f.floor_us());
    }
    if (tight_rounds > 0) {
        const bench::Problem p = bench::make_tight_problem(180, 4, 2, 4242);
        std::printf("\n## The tight problem per variant\n");
        std::printf("\nTight problem per variant (n_vars %d; seconds, fastest of %d):\n", p.n_vars,
                    tight_rounds);
        std::printf("%-9s %10s %9s %6s %9s %6s  %s\n", "variant", "iterations", "uncached", "x",
                    "cached", "x", "bits");
        const std::vector<smo::SimdVariant> variants = bench::variants_here();
        std::vector<double> plain(variants.size(), 0.0), cached(variants.size(), 0.0);
        std::vector<bench::TightSolve> last(variants.size());
        for (int r = 0; r < tight_rounds; ++r) {
            for (std::size_t k = 0; k < variants.size(); ++k) {
                const bench::TightSolve u = bench::solve_tight(p, 0.0, variants[k]);
                last[k] = bench::solve_tight(p, cache_mib, variants[k]);
                same = same && same_bits(u.alpha, last[k].alpha) &&
                       same_bits(last[k].alpha, last[0].alpha);
                if (plain[k] == 0 || u.seconds < plain[k]) plain[k] = u.seconds;
                if (cached[k] == 0 || last[k].seconds < cached[k]) cached[k] = last[k].seconds;
            }
        }
        for (std::size_t k = 0; k < variants.size(); ++k) {
            std::printf("%-9s %10d %9.3f %6.2f %9.3f %6.2f  %s\n",
                        smo::simd_variant_name(variants[k]), last[k].iterations, plain[k],
                        plain[0] / plain[k], cached[k], cached[0] / cached[k],
                        same_bits(last[k].alpha, last[0].alpha) ? "same" : "DIFF");
        }
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    std::string export_dir;
    std::string only_shape;
    bool summary_only = false;
    bool huge_pages = false;
    int rounds = 5;
    int late_rounds = 3;
    int tight_rounds = 0;
    int variant_rounds = 3;
    int described_rounds = 2;
    int thread_rounds = 3;
    std::vector<std::int32_t> thread_counts = {1, 2, 4, 8};
    bool thread_points = true;
    double cache_mib = 256;
    int extra_b = 0, extra_c = 0, extra_n = 0;
    std::vector<char*> args;
    for (int a = 0; a < argc; ++a) {
        if (std::strncmp(argv[a], "--export-dir=", 13) == 0) {
            export_dir = argv[a] + 13;
        } else if (std::strncmp(argv[a], "--shape=", 8) == 0) {
            only_shape = argv[a] + 8;
        } else if (std::strncmp(argv[a], "--rounds=", 9) == 0) {
            rounds = std::atoi(argv[a] + 9);
        } else if (std::strncmp(argv[a], "--extra=", 8) == 0) {
            // An extra single-kernel shape B,C,N, e.g. for a cache-resident run.
            std::sscanf(argv[a] + 8, "%d,%d,%d", &extra_b, &extra_c, &extra_n);
        } else if (std::strncmp(argv[a], "--late-rounds=", 14) == 0) {
            late_rounds = std::atoi(argv[a] + 14);
        } else if (std::strncmp(argv[a], "--tight=", 8) == 0) {
            tight_rounds = std::atoi(argv[a] + 8);
        } else if (std::strncmp(argv[a], "--variants=", 11) == 0) {
            variant_rounds = std::atoi(argv[a] + 11);
        } else if (std::strncmp(argv[a], "--described=", 12) == 0) {
            described_rounds = std::atoi(argv[a] + 12);
        } else if (std::strncmp(argv[a], "--threads=", 10) == 0) {
            thread_rounds = std::atoi(argv[a] + 10);
        } else if (std::strncmp(argv[a], "--thread-counts=", 16) == 0) {
            // The first count is the one the others are compared with.
            thread_counts.clear();
            for (const char* c = argv[a] + 16; *c != '\0';) {
                thread_counts.push_back(static_cast<std::int32_t>(std::strtol(c, nullptr, 10)));
                const char* comma = std::strchr(c, ',');
                c = comma == nullptr ? "" : comma + 1;
            }
        } else if (std::strncmp(argv[a], "--thread-points=", 16) == 0) {
            thread_points = std::atoi(argv[a] + 16) != 0;
        } else if (std::strncmp(argv[a], "--cache-mib=", 12) == 0) {
            cache_mib = std::atof(argv[a] + 12);
        } else if (std::strcmp(argv[a], "--huge-pages") == 0) {
            huge_pages = true;
        } else if (std::strcmp(argv[a], "--summary-only") == 0) {
            summary_only = true;
        } else {
            args.push_back(argv[a]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    using bench::Shape;
    std::vector<Shape> shapes(std::begin(bench::kShapes), std::end(bench::kShapes));
    if (extra_b > 0) shapes.push_back({"extra", false, extra_b, extra_c, extra_n});
    std::vector<ShapeState> states(shapes.size());
    bool all_same = true;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        ShapeState& state = states[s];
        const Shape& shape = shapes[s];
        if (!only_shape.empty() && only_shape != shape.name) continue;
        state.problem = bench::make_problem(shape.name, shape.coupled, shape.B, shape.C, shape.N,
                                            1000 + s, huge_pages);
        run_transcription(state.problem, state.reference, 0);
        Outcome ours;
        run_ours(state.problem, ours, 0);
        state.steps = static_cast<std::int32_t>(
            std::count(state.reference.printed.begin(), state.reference.printed.end(), '\n'));
        state.bits_ok = same_bits(ours.alpha, state.reference.alpha) &&
                        same_bits(ours.gradient, state.reference.gradient) &&
                        ours.printed == state.reference.printed;
        all_same = all_same && state.bits_ok;
        state.recording = record_reads(state.problem);
        state.tape = tape_entries(state.problem);
        std::fprintf(stderr, "%s: n_vars %d, %d steps, %lld entries, %zu reads, bits %s\n",
                     shape.name, state.problem.n_vars, state.steps,
                     static_cast<long long>(state.recording.entries),
                     state.recording.offsets.size(), state.bits_ok ? "same" : "DIFFER");
        if (!export_dir.empty() && !export_problem(state, export_dir)) {
            std::fprintf(stderr, "could not write %s/%s.bin\n", export_dir.c_str(), shape.name);
            return 1;
        }
        g_shapes.push_back(&state);
        register_shape(state);
    }
    if (!summary_only) {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    for (ShapeState* s : g_shapes) {
        s->best_seconds.clear();
        measure_interleaved(*s, rounds);
    }
    print_summary();
    if (late_rounds > 0) {
        std::vector<bench::LatePhaseResult> late;
        for (ShapeState* s : g_shapes) {
            late.push_back(bench::measure_late_phase(s->problem, late_rounds, cache_mib));
            all_same = all_same && late.back().bits_ok;
        }
        print_late_phase(late);
    }
    if (tight_rounds > 0) {
        all_same = report_tight_problem(tight_rounds, cache_mib, export_dir) && all_same;
    }
    if (variant_rounds > 0) {
        all_same = report_variants(g_shapes, variant_rounds, tight_rounds, cache_mib) && all_same;
    }
    if (described_rounds > 0) {
        all_same = bench::report_described(described_rounds, cache_mib) && all_same;
    }
    if (thread_rounds > 0 && !thread_counts.empty()) {
        std::vector<const bench::Problem*> problems;
        for (const ShapeState* s : g_shapes) problems.push_back(&s->problem);
        all_same = bench::report_threads(problems, thread_counts, thread_rounds, cache_mib,
                                         thread_points) &&
                   all_same;
    }
    for (const ShapeState* s : g_shapes) {
        if (!export_dir.empty() && !export_times(*s, export_dir)) {
            std::fprintf(stderr, "could not write %s/%s.times\n", export_dir.c_str(),
                         s->problem.name.c_str());
            return 1;
        }
    }
    for (const ShapeState& s : states) all_same = all_same && s.bits_ok;
    if (!all_same) {
        std::printf("FAIL: some variant did not end with identical bits\n");
        return 1;
    }
    return 0;
}
