// What one read costs when every read lands in a page of its own: one double
// from each of P pages picked at random in an 80 MiB buffer, summed again and
// again. While the P pages fit in the TLB a read costs about a cache hit;
// beyond its reach every read waits for a page walk. The three columns show
// whether those walks overlap (eight accumulators against a chain in which
// each address depends on the previous read) and whether a software prefetch
// 32 reads ahead starts them any earlier. The engine's scattered entries (the
// sample-level diagonals and the columns of other samples) read the tensor
// this way, so this is what bounds them and the bare gather alike.
//
//   page_walk_probe
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kPageDoubles = 4096 / sizeof(double);
constexpr std::size_t kBufferPages = 20480;
constexpr int kPasses = 64;
constexpr int kTrials = 7;

enum class Mode { Independent, Chained, Prefetched };

// Fastest of kTrials, in ns per read.
double time_reads(const double* buffer, const std::vector<std::uint32_t>& offsets, Mode mode,
                  double& sink) {
    double best = 1e300;
    for (int trial = 0; trial < kTrials; ++trial) {
        const auto start = std::chrono::steady_clock::now();
        double a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const std::size_t n = offsets.size();
        for (int pass = 0; pass < kPasses; ++pass) {
            if (mode == Mode::Chained) {
                std::size_t shift = 0;  // always 0, but only known once the read is done
                for (std::size_t e = 0; e < n; ++e) {
                    a[0] += buffer[offsets[e] + shift];
                    shift = a[0] < 0.0 ? 1 : 0;
                }
            } else {
                for (std::size_t e = 0; e + 8 <= n; e += 8) {
                    if (mode == Mode::Prefetched && e + 40 <= n) {
                        for (int l = 0; l < 8; ++l)
                            __builtin_prefetch(buffer + offsets[e + 32 + l]);
                    }
                    for (int l = 0; l < 8; ++l) a[l] += buffer[offsets[e + l]];
                }
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double ns = seconds * 1e9 / (static_cast<double>(n) * kPasses);
        if (ns < best) best = ns;
        for (double x : a) sink += x;
    }
    return best;
}

}  // namespace

int main() {
    std::vector<double> buffer(kBufferPages * kPageDoubles + kPageDoubles, 1.0);
    std::mt19937 random(12345);
    std::vector<std::uint32_t> pages(kBufferPages);
    double sink = 0.0;
    std::printf("%8s %16s %16s %16s\n", "pages", "independent ns", "chained ns", "prefetched ns");
    for (std::size_t count : {256u, 512u, 1024u, 1536u, 2048u, 4096u, 8192u}) {
        for (std::size_t p = 0; p < kBufferPages; ++p) pages[p] = static_cast<std::uint32_t>(p);
        std::shuffle(pages.begin(), pages.end(), random);
        std::vector<std::uint32_t> offsets(count);
        for (std::size_t e = 0; e < count; ++e) {
            // A different line in each page, so that the lines do not all
            // compete for the same cache sets.
            offsets[e] =
                static_cast<std::uint32_t>(pages[e] * kPageDoubles + (e * 8) % kPageDoubles);
        }
        const double independent = time_reads(buffer.data(), offsets, Mode::Independent, sink);
        const double chained = time_reads(buffer.data(), offsets, Mode::Chained, sink);
        const double prefetched = time_reads(buffer.data(), offsets, Mode::Prefetched, sink);
        std::printf("%8zu %16.2f %16.2f %16.2f\n", count, independent, chained, prefetched);
    }
    std::printf("(ns per read, fastest of %d trials of %d passes; checksum %g)\n", kTrials, kPasses,
                sink);
    return 0;
}
