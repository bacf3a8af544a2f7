// The kernel and the engine written out literally, step by step, with the
// kernel reached through a plain function pointer that decodes every tag on
// every call. This is the baseline the benchmarks compare against, and the
// reference the fast-path tests check bits against. It shares no code with
// core/ on purpose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace literal {

// Start value for the searches below: negated for a maximum, as it stands for a minimum. A
// gradient at or below -kBig, or a gain at or above kBig, is therefore not picked.
inline constexpr double kBig = 999999999999.0;

// Cuts toward zero, so 2.9 gives 2 and -0.5 gives 0. The cut value must fit in 32 bits, otherwise
// the cast is undefined.
inline std::int32_t trunc32(double value) { return static_cast<std::int32_t>(value); }

// Reads one tensor element. The recording variant of the benchmarks replaces
// it to log every address the run touches.
struct PlainReader {
    double operator()(const double* element) const { return *element; }
};

// Sums w[k] times a tensor term over k and gives 0 when the block labels differ. Along its first
// and last axes the tensor has S = B * (C + 1) places: C for each of B sample positions, then one
// more per position from B * C on. Variables below B use the first kind of place, the others the
// second, which gives the four cases in the loop.
template <class Reader>
double kernel_entry(const double* tensor, const double* sample_index, const double* block_label,
                    const double* component_index, const double* w, std::int32_t N, std::int32_t B,
                    std::int32_t C, std::int32_t i, std::int32_t j, const Reader& read) {
    if (trunc32(block_label[i]) != trunc32(block_label[j])) {
        return 0.0;
    }
    // Widened before multiplying, so that large tensors do not overflow 32 bits. With B = 2, C = 3
    // and N = 4, S is 8 and SN is 32, and K(1, 2, 3) reads element 1 + 16 + 96 = 113.
    const std::int64_t S = std::int64_t{B} * (C + 1);
    const std::int64_t SN = S * N;
    // The index arrays count from 1, the tensor offsets from 0.
    const std::int64_t p_i = trunc32(sample_index[i]) - 1;
    const std::int64_t p_j = trunc32(sample_index[j]) - 1;
    auto K = [&](std::int64_t r, std::int64_t k, std::int64_t c) {
        return read(tensor + (r + S * k + SN * c));
    };
    double acc = 0.0;
    for (std::int32_t k = 0; k < N; ++k) {
        double t_k;
        if (i < B && j < B) {
            double x = 0.0;
            // With C = 3, p_i = 1 and p_j = 0 this adds (3, k, 0), (4, k, 1) and (5, k, 2). Adding
            // in this order and weighting the finished sum fixes the rounding; regrouping can
            // change the last bits.
            for (std::int32_t m = 0; m < C; ++m) {
                x = x + K(C * p_i + m, k, C * p_j + m);
            }
            t_k = w[k] * x;
        } else if (i < B) {
            // Only the component that j carries contributes, so one element replaces the sum.
            const std::int64_t q_j = trunc32(component_index[j]) - 1;
            t_k = w[k] * K(C * p_i + q_j, k, std::int64_t{B} * C + p_j);
        } else if (j < B) {
            // The roles of i and j are swapped, so entry (i, j) reads the very element that entry
            // (j, i) reads in the case above.
            const std::int64_t q_i = trunc32(component_index[i]) - 1;
            t_k = w[k] * K(C * p_j + q_i, k, std::int64_t{B} * C + p_i);
        } else {
            const std::int32_t q_i = trunc32(component_index[i]) - 1;
            const std::int32_t q_j = trunc32(component_index[j]) - 1;
            // Neither index depends on k, so this return is taken on the first pass or not at all,
            // and no partial sum is lost.
            if (q_i != q_j) {
                return 0.0;
            }
            t_k = w[k] * K(std::int64_t{B} * C + p_i, k, std::int64_t{B} * C + p_j);
        }
        acc = acc + t_k;
    }
    return acc;
}

// The variables form two halves of h that share the same index arrays. Every entry gets the
// secondary kernel divided by gamma; the primary kernel is added only where both variables lie in
// the first half. gamma must not be zero if the result is to be finite.
template <class Reader>
double coupled_kernel_entry(const double* primary, const double* secondary,
                            const double* sample_index, const double* block_label,
                            const double* component_index, const double* w, std::int32_t N,
                            std::int32_t B, std::int32_t C, std::int32_t n_vars, double gamma,
                            std::int32_t i, std::int32_t j, const Reader& read) {
    const std::int32_t h = n_vars / 2;
    // Folds the second half onto the first: with n_vars = 10, h is 5 and variable 7 becomes 2.
    // This relies on an even n_vars; with 5, variable 4 would fold to 2, which is h itself.
    const std::int32_t li = i >= h ? i - h : i;
    const std::int32_t lj = j >= h ? j - h : j;
    const double s = kernel_entry(secondary, sample_index, block_label, component_index, w, N, B, C,
                                  li, lj, read);
    // Multiplying by the reciprocal can round differently from s / gamma, so the two are not
    // interchangeable where bits are compared.
    const double r = 1.0 / gamma;
    if (i < h && j < h) {
        const double p = kernel_entry(primary, sample_index, block_label, component_index, w, N, B,
                                      C, i, j, read);
        return s * r + p;
    }
    return s * r;
}

// The accessor as the baseline sees it: a function pointer and its context.
using Accessor = double (*)(const void* context, std::int32_t i, std::int32_t j);

// What single_accessor needs besides i and j. The pointers are borrowed, so the arrays must
// outlive every call made with this context.
struct SingleContext {
    const double* tensor;
    const double* sample_index;
    const double* block_label;
    const double* component_index;
    const double* w;
    std::int32_t N, B, C;
};

// The counterpart for coupled_accessor, borrowed in the same way. n_vars counts both halves.
struct CoupledContext {
    const double* primary;
    const double* secondary;
    const double* sample_index;
    const double* block_label;
    const double* component_index;
    const double* w;
    std::int32_t N, B, C, n_vars;
    double gamma;
};

#if defined(__GNUC__)
#define LITERAL_NOINLINE __attribute__((noinline))
#else
#define LITERAL_NOINLINE
#endif

// The context must point to a SingleContext: the cast cannot check it, and another type would be
// undefined behaviour.
LITERAL_NOINLINE inline double single_accessor(const void* context, std::int32_t i,
                                               std::int32_t j) {
    const auto& c = *static_cast<const SingleContext*>(context);
    return kernel_entry(c.tensor, c.sample_index, c.block_label, c.component_index, c.w, c.N, c.B,
                        c.C, i, j, PlainReader{});
}

LITERAL_NOINLINE inline double coupled_accessor(const void* context, std::int32_t i,
                                                std::int32_t j) {
    const auto& c = *static_cast<const CoupledContext*>(context);
    return coupled_kernel_entry(c.primary, c.secondary, c.sample_index, c.block_label,
                                c.component_index, c.w, c.N, c.B, c.C, c.n_vars, c.gamma, i, j,
                                PlainReader{});
}

// The engine, step by step. Lines are appended to *printed when it is not
// null and quiet is 0.
template <class QFunction>
void run_grouped_smo(std::int32_t n_vars, double* alpha, double* gradient,
                     const double* lower_bound, const double* upper_bound, const double* group_of,
                     std::int32_t num_groups, const QFunction& Q, std::int32_t max_iterations,
                     double tolerance, std::int32_t quiet, std::string* printed) {
    // At least one slot, so that malloc is not asked for zero bytes.
    const std::size_t groups = num_groups > 0 ? static_cast<std::size_t>(num_groups) : 1;
    auto* best_up_gradient = static_cast<double*>(std::malloc(groups * sizeof(double)));
    auto* best_up_index = static_cast<std::int32_t*>(std::malloc(groups * sizeof(std::int32_t)));
    auto* best_gain = static_cast<double*>(std::malloc(groups * sizeof(double)));
    auto* max_violation = static_cast<double*>(std::malloc(groups * sizeof(double)));
    auto* partner_index = static_cast<std::int32_t*>(std::malloc(groups * sizeof(std::int32_t)));

    for (std::int32_t iteration = 0; iteration < max_iterations; ++iteration) {
        // The per-group results belong to one iteration only; an index of -1 marks a group in
        // which nothing was found.
        for (std::int32_t g = 0; g < num_groups; ++g) {
            best_up_gradient[g] = -kBig;
            best_up_index[g] = -1;
            best_gain[g] = kBig;
            max_violation[g] = -kBig;
            partner_index[g] = -1;
        }
        for (std::int32_t t = 0; t < n_vars; ++t) {
            // First pass: per group, the largest gradient among variables that can still grow. The
            // negated test also lets a NaN alpha through, which alpha < upper would not. On equal
            // gradients the earlier variable stays.
            if (!(alpha[t] >= upper_bound[t])) {
                const std::int32_t g = trunc32(group_of[t] - 1.0);
                if (gradient[t] > best_up_gradient[g]) {
                    best_up_gradient[g] = gradient[t];
                    best_up_index[g] = t;
                }
            }
        }
        // Second pass: the partner that can still shrink. It needs the finished result of the
        // first pass, because both the violation v and the gain are measured against the group's
        // final i.
        for (std::int32_t t = 0; t < n_vars; ++t) {
            if (lower_bound[t] >= alpha[t]) continue;
            const std::int32_t g = trunc32(group_of[t] - 1.0);
            const std::int32_t i = best_up_index[g];
            if (i == -1) continue;
            const double v = best_up_gradient[g] - gradient[t];
            // Drops i itself, whose v is 0, and every variable with a gradient no lower than that
            // of i.
            if (0.0 >= v) continue;
            if (v > max_violation[g]) max_violation[g] = v;
            const double q_tt = Q(t, t);
            const double q_ii = Q(i, i);
            const double q_it = Q(i, t);
            const double eta = (q_tt + q_ii) - q_it;
            const double gain = -((v * v) / eta);
            // The most negative gain wins: v = 2 and eta = 4 give -1. A NaN gain fails the
            // comparison and is passed over.
            if (best_gain[g] > gain) {
                best_gain[g] = gain;
                partner_index[g] = t;
            }
        }
        std::int32_t c = -1;
        double best = kBig;
        for (std::int32_t g = 0; g < num_groups; ++g) {
            if (best_gain[g] < best && partner_index[g] != -1) {
                best = best_gain[g];
                c = g;
            }
        }
        // No group has a usable pair, so alpha and gradient stay as the last full iteration left
        // them.
        if (c == -1) break;
        const std::int32_t i = best_up_index[c];
        const std::int32_t j = partner_index[c];
        // The step d is added to alpha[i] and taken from alpha[j], so both pairs of bounds limit
        // it. With bounds 0 and 1, alpha[i] = 0.25 and alpha[j] = 0.5, lo is -0.25 and hi is 0.5.
        const double L1 = lower_bound[i] - alpha[i];
        const double L2 = -(upper_bound[j] - alpha[j]);
        const double lo = L1 > L2 ? L1 : L2;
        const double H1 = upper_bound[i] - alpha[i];
        const double H2 = -(lower_bound[j] - alpha[j]);
        const double hi = H2 > H1 ? H1 : H2;
        const double q_jj = Q(j, j);
        const double q_ii = Q(i, i);
        const double q_ij = Q(i, j);
        const double Z = ((q_jj + q_ii) - q_ij) * 0.5;
        const double gap = gradient[j] - gradient[i];
        // With gap = -2 and Z = 2 the unclipped step is 0.5.
        double d = -(gap / (Z * 2.0));
        // Written as negations so that a NaN step becomes hi. The lower limit comes last and wins
        // if the two ever cross.
        if (!(hi > d)) d = hi;
        if (!(d > lo)) d = lo;
        // Opposite changes within one group keep the group's sum of alpha, up to rounding.
        alpha[i] = alpha[i] + d;
        alpha[j] = alpha[j] - d;
        double max_top = -kBig;
        for (std::int32_t g = 0; g < num_groups; ++g) {
            if (max_violation[g] > max_top && partner_index[g] != -1) max_top = max_violation[g];
        }
        if (quiet == 0) {
            const double delta_obj = ((d * d) * Z) + (d * gap);
            if (printed != nullptr) {
                char line[256];
                std::snprintf(line, sizeof line, "smo_iter %d: %d %d delta_obj %.20f max_top %f\n",
                              iteration, i, j, delta_obj, max_top);
                *printed += line;
            }
        }
        // The first iteration does not stop here. max_top was measured before this step, and
        // leaving now skips the update below: alpha then includes the last step while gradient
        // does not.
        if (iteration > 0 && tolerance > max_top) break;
        for (std::int32_t k = 0; k < n_vars; ++k) {
            const double q_ki = Q(k, i);
            const double q_kj = Q(k, j);
            gradient[k] = gradient[k] - ((q_ki - q_kj) * d);
        }
    }
    // Both breaks leave only the outer loop, so they too arrive here.
    std::free(best_up_gradient);
    std::free(best_up_index);
    std::free(best_gain);
    std::free(max_violation);
    std::free(partner_index);
}

// The engine driven through the function-pointer accessor. Kept out of line
// so the pointer is a real indirect call.
LITERAL_NOINLINE inline void run_with_accessor(std::int32_t n_vars, double* alpha, double* gradient,
                                               const double* lower_bound, const double* upper_bound,
                                               const double* group_of, std::int32_t num_groups,
                                               Accessor accessor, const void* context,
                                               std::int32_t max_iterations, double tolerance,
                                               std::int32_t quiet, std::string* printed) {
    auto Q = [accessor, context](std::int32_t i, std::int32_t j) {
        return accessor(context, i, j);
    };
    run_grouped_smo(n_vars, alpha, gradient, lower_bound, upper_bound, group_of, num_groups, Q,
                    max_iterations, tolerance, quiet, printed);
}

}  // namespace literal
