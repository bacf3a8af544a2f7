// A coupled problem solved to a tight tolerance, as a new user would pose
// one: a smooth secondary kernel (Gaussian, wide against the spread of the
// samples), so that the run takes over a million iterations in which the
// same few variables are chosen again and again. Its full solve is timed
// without and with the kernel cache, and the problem is written out
// materialised (Q, p, bounds, groups, start) for bench/engine/cvxopt_qp.py, which
// times an interior-point solver (cvxopt's qp) on it.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/simd_setting.hpp"
#include "cache/cached_kernel.hpp"
#include "engine/grouped_smo.hpp"
#include "problems.hpp"

namespace bench {

// Slice k of the secondary tensor as exp(-|x_r - x_c|^2 / (2 l^2)) over
// random points x in the unit square, l = 0.5 + 0.25 k: positive
// semi-definite and smooth. The gradient is recomputed for the new kernel.
inline Problem make_tight_problem(std::int32_t B, std::int32_t C, std::int32_t N,
                                  std::uint64_t seed) {
    Problem p = make_problem("tight", true, B, C, N, seed);
    p.tolerance = 1e-6;
    p.max_iterations = 2147483647;
    const std::int64_t S = std::int64_t{B} * (C + 1);
    Random random(seed + 77);
    std::vector<double> x(static_cast<std::size_t>(2 * S));
    for (double& v : x) v = random.uniform(0.0, 1.0);
    double* secondary = p.tensors.data() + p.tensor_elements;
    for (std::int32_t k = 0; k < N; ++k) {
        const double length = 0.5 + 0.25 * k;
        for (std::int64_t c = 0; c < S; ++c) {
            for (std::int64_t r = 0; r < S; ++r) {
                const double dx = x[2 * r] - x[2 * c];
                const double dy = x[2 * r + 1] - x[2 * c + 1];
                secondary[r + S * k + S * N * c] =
                    std::exp(-(dx * dx + dy * dy) / (2.0 * length * length));
            }
        }
    }
    const smo::CoupledKernel Q = p.coupled_kernel();
    for (std::int32_t i = 0; i < p.n_vars; ++i) {
        double acc = p.linear_term[i];
        for (std::int32_t j = 0; j < p.n_vars; ++j) acc = acc - Q(i, j) * p.alpha[j];
        p.gradient[i] = acc;
    }
    return p;
}

// p'a - 1/2 a'Qa, summed as bench/engine/cvxopt_qp.py sums it.
inline double objective(const Problem& p, const std::vector<double>& a) {
    const smo::CoupledKernel Q = p.coupled_kernel();
    double quadratic = 0.0, linear = 0.0;
    for (std::int32_t j = 0; j < p.n_vars; ++j) {
        double column = 0.0;
        for (std::int32_t i = 0; i < p.n_vars; ++i) column += Q(i, j) * a[i];
        quadratic += a[j] * column;
        linear += p.linear_term[j] * a[j];
    }
    return linear - 0.5 * quadratic;
}

struct TightSolve {
    double seconds = 0;
    std::int32_t iterations = 0;
    double objective = 0;  // p'*alpha - 1/2 alpha'*Q*alpha at the end
    std::vector<double> alpha;
};

// The full solve through a cache of cache_mib (0: uncached).
inline TightSolve solve_tight(
    const Problem& p, double cache_mib,
    smo::SimdVariant simd = smo::api::simd_choice_from_environment().variant) {
    TightSolve out;
    out.alpha = p.alpha;
    std::vector<double> gradient = p.gradient;
    const auto start = std::chrono::steady_clock::now();
    const smo::Grouping grouping(p.n_vars, p.group_of.data(), p.num_groups);
    const smo::RunOutcome outcome = smo::run_with_kernel_cache(
        p.coupled_kernel(), grouping, cache_mib * 1048576.0, simd, [&](const auto& kernel) {
            return smo::run_grouped_smo(
                {p.n_vars, out.alpha.data(), gradient.data(), p.lower_bound.data(),
                 p.upper_bound.data(), grouping},
                {p.max_iterations, p.tolerance, 1}, kernel,
                [](const char*, std::int32_t, std::int32_t, std::int32_t, double, double) {},
                smo::NeverInterrupted{}, simd);
        });
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.iterations = outcome.iterations;
    out.objective = objective(p, out.alpha);
    return out;
}

// Q (n x n, column-major), p, lower, upper, group numbers and the start, as
// doubles after an int32 count n and an int32 group count.
inline bool export_materialised(const Problem& p, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const std::int32_t header[] = {p.n_vars, p.num_groups};
    std::fwrite(header, sizeof header, 1, f);
    const smo::CoupledKernel Q = p.coupled_kernel();
    std::vector<double> column(static_cast<std::size_t>(p.n_vars));
    for (std::int32_t j = 0; j < p.n_vars; ++j) {
        for (std::int32_t i = 0; i < p.n_vars; ++i) column[i] = Q(i, j);
        std::fwrite(column.data(), sizeof(double), column.size(), f);
    }
    for (const auto* v : {&p.linear_term, &p.lower_bound, &p.upper_bound, &p.group_of, &p.alpha}) {
        std::fwrite(v->data(), sizeof(double), v->size(), f);
    }
    return std::fclose(f) == 0;
}

}  // namespace bench
