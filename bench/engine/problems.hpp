// The benchmark problems: tensors whose slices are Gram matrices (so every
// slice is positive semi-definite), one variable per sample and one per
// (sample, component), a feasible alpha inside its bounds, and the gradient
// p - Q*alpha of a random linear term. Everything is generated from a fixed
// seed, so every build and every run sees the same bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "kernel/kernel_accessors.hpp"

namespace bench {

struct Problem {
    std::string name;
    bool coupled = false;
    std::int32_t B = 0, C = 0, N = 0;
    std::int32_t n_vars = 0, num_groups = 0;
    std::int32_t max_iterations = 1000;
    double gamma = 1.0;
    double tolerance = 0.0;  // never stops early: max_top stays positive while pairs exist
    std::int64_t tensor_elements = 0;  // S*N*S, per tensor
    // Both tensors in one buffer (the secondary follows the primary), so one
    // 32-bit offset names any element the run reads.
    std::vector<double> tensors;
    std::vector<double> sample_index, block_label, component_index, base_weights;
    std::vector<double> group_of, lower_bound, upper_bound, alpha, gradient;
    std::vector<double> linear_term;  // p, of which gradient = p - Q*alpha

    const double* primary() const { return tensors.data(); }
    const double* secondary() const { return tensors.data() + (coupled ? tensor_elements : 0); }
    const double* single() const { return tensors.data(); }

    smo::SingleKernel single_kernel() const {
        return {single(), tags(), base_weights.data(), {B, C, N}};
    }
    smo::CoupledKernel coupled_kernel() const {
        return {primary(), secondary(), tags(), base_weights.data(), {B, C, N}, n_vars, gamma};
    }
    smo::VariableTags tags() const {
        return {sample_index.data(), block_label.data(), component_index.data()};
    }
};

// The four benchmark shapes; a shape's seed is 1000 plus its place here.
struct Shape {
    const char* name;
    bool coupled;
    std::int32_t B, C, N;
};
inline constexpr Shape kShapes[] = {{"grouped", false, 300, 5, 3},
                                    {"coupled", true, 200, 4, 2},
                                    {"many_kern", false, 100, 20, 8},
                                    {"many_samp", false, 1000, 2, 1}};

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 1) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545f4914f6cdd1dull;
    }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1.0p-53);
    }

private:
    std::uint64_t state_;
};

// Fills one S x N x S tensor (column-major) whose slice k is F_k' * F_k for a
// random features x S matrix F_k: every slice is a Gram matrix.
inline void fill_gram_tensor(double* tensor, std::int64_t S, std::int32_t N, Random& random) {
    const int features = 8;
    std::vector<double> f(static_cast<std::size_t>(S) * features);
    for (std::int32_t k = 0; k < N; ++k) {
        const double scale = 1.0 + 0.5 * k;
        for (double& x : f) x = random.uniform(-scale, scale);
        for (std::int64_t c = 0; c < S; ++c) {
            const double* fc = &f[static_cast<std::size_t>(c) * features];
            double* column = tensor + S * k + S * N * c;
            for (std::int64_t r = 0; r < S; ++r) {
                const double* fr = &f[static_cast<std::size_t>(r) * features];
                double dot = 0.0;
                for (int e = 0; e < features; ++e) dot = dot + fr[e] * fc[e];
                column[r] = dot;
            }
        }
    }
}

// B sample-level variables (indices 0 .. B-1) and B*C component-level ones
// (B + C*p + m for component m of sample p), each half of a coupled problem
// laid out the same way; groups are the samples, or for a coupled problem the
// samples of each half (2*B groups).
// With huge_pages, the tensor buffer is offered 2 MiB pages before it is first
// touched (Linux, transparent huge pages in "madvise" or "always" mode); a
// diagnostic for how much of a run's time goes to TLB misses.
inline Problem make_problem(const std::string& name, bool coupled, std::int32_t B, std::int32_t C,
                            std::int32_t N, std::uint64_t seed, bool huge_pages = false) {
    Problem problem;
    problem.name = name;
    problem.coupled = coupled;
    problem.B = B;
    problem.C = C;
    problem.N = N;
    const std::int64_t S = std::int64_t{B} * (C + 1);
    problem.tensor_elements = S * N * S;
    const std::int32_t half = B + B * C;
    problem.n_vars = coupled ? 2 * half : half;
    problem.num_groups = coupled ? 2 * B : B;
    problem.gamma = coupled ? 3.0 : 1.0;

    Random random(seed);
    const std::size_t elements =
        static_cast<std::size_t>(problem.tensor_elements * (coupled ? 2 : 1));
    problem.tensors.reserve(elements);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (huge_pages) {
        const std::uintptr_t page = std::uintptr_t{1} << 21;
        const auto first = reinterpret_cast<std::uintptr_t>(problem.tensors.data());
        const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
        const std::uintptr_t end = (first + elements * sizeof(double)) & ~(page - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)huge_pages;
#endif
    problem.tensors.assign(elements, 0.0);
    fill_gram_tensor(problem.tensors.data(), S, N, random);
    if (coupled) fill_gram_tensor(problem.tensors.data() + problem.tensor_elements, S, N, random);
    for (std::int32_t k = 0; k < N; ++k) problem.base_weights.push_back(random.uniform(0.25, 1.25));

    const std::size_t n = static_cast<std::size_t>(problem.n_vars);
    problem.sample_index.resize(n);
    problem.block_label.assign(n, 1.0);
    problem.component_index.resize(n);
    problem.group_of.resize(n);
    for (std::int32_t v = 0; v < problem.n_vars; ++v) {
        const std::int32_t local = v % half;
        const std::int32_t p = local < B ? local : (local - B) / C;
        const std::int32_t m = local < B ? 0 : (local - B) % C;
        problem.sample_index[v] = p + 1;
        problem.component_index[v] = m + 1;
        problem.group_of[v] = (v < half ? p : B + p) + 1;
    }
    problem.lower_bound.assign(n, 0.0);
    problem.upper_bound.assign(n, 1.0);
    problem.alpha.resize(n);
    for (double& a : problem.alpha) a = random.uniform(0.2, 0.8);

    std::vector<double>& linear_term = problem.linear_term;
    linear_term.resize(n);
    for (double& p : linear_term) p = random.uniform(-1.0, 1.0);
    problem.gradient.resize(n);
    const smo::SingleKernel single = problem.single_kernel();
    const smo::CoupledKernel pair = problem.coupled_kernel();
    for (std::int32_t i = 0; i < problem.n_vars; ++i) {
        double acc = linear_term[i];
        for (std::int32_t j = 0; j < problem.n_vars; ++j) {
            const double q = coupled ? pair(i, j) : single(i, j);
            acc = acc - q * problem.alpha[j];
        }
        problem.gradient[i] = acc;
    }
    return problem;
}

}  // namespace bench
