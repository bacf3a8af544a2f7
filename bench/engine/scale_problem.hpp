// A grouped problem whose kernel is computed from its points, at any size:
// B samples of C components (n = S = B(C+1) variables, one per sample and
// one per component, a group per sample), three rbf base kernels (gammas
// 0.5/d, 1/d, 2/d, weights 0.5, 0.3, 0.2) on d features uniform in
// [-1, 1), from alpha = 0 within [-1, 1], the gradient a random linear term.
// No tensor is ever formed, so n can go far beyond what one would hold.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/grouping.hpp"
#include "base/simd_variant.hpp"
#include "kernel/source_kernel.hpp"
#include "points/point_elements.hpp"
#include "problems.hpp"

namespace bench {

struct ScaleProblem {
    static constexpr std::int32_t N = 3;
    std::int32_t B = 0, C = 0, d = 0, n = 0;
    std::vector<double> points;  // S x d, column-major
    smo::BaseKernel kernels[N];
    double weights[N] = {0.5, 0.3, 0.2};
    std::vector<double> sample, label, component, group, lower, upper, alpha, gradient;
    std::unique_ptr<smo::PointRowsCopy> rows;  // the points row by row, as the elements read them

    // False when the points' copy could not be allocated.
    bool ok() const { return rows != nullptr && rows->ok(); }
    smo::Grouping grouping() const { return smo::Grouping(n, group.data(), B); }
};

inline std::unique_ptr<ScaleProblem> make_scale_problem(std::int32_t B, std::int32_t C,
                                                        std::int32_t d) {
    auto p = std::make_unique<ScaleProblem>();
    p->B = B;
    p->C = C;
    p->d = d;
    const std::int64_t S = std::int64_t{B} * (C + 1);
    p->n = static_cast<std::int32_t>(S);
    const std::int32_t n = p->n;
    Random random(20000);
    p->points.resize(static_cast<std::size_t>(S * d));
    for (double& x : p->points) x = random.uniform(-1.0, 1.0);
    p->kernels[0] = smo::rbf_kernel(0.5 / d);
    p->kernels[1] = smo::rbf_kernel(1.0 / d);
    p->kernels[2] = smo::rbf_kernel(2.0 / d);
    p->sample.resize(n);
    p->label.assign(n, 1.0);
    p->component.resize(n);
    p->group.resize(n);
    p->lower.assign(n, -1.0);
    p->upper.assign(n, 1.0);
    p->alpha.assign(n, 0.0);
    p->gradient.resize(n);
    for (std::int32_t v = 0; v < n; ++v) {
        const std::int32_t s = v < B ? v : (v - B) / C;
        p->sample[v] = s + 1;
        p->component[v] = v < B ? 1 : (v - B) % C + 1;
        p->group[v] = s + 1;
        p->gradient[v] = random.uniform(-1.0, 1.0);  // the linear term: alpha = 0
    }
    p->rows = std::make_unique<smo::PointRowsCopy>(smo::PointMatrix{p->points.data(), S, d});
    return p;
}

// body(Q) with the problem's kernel computed from its points.
template <class Body>
decltype(auto) with_scale_kernel(const ScaleProblem& p, smo::SimdVariant simd, Body&& body) {
    const smo::PointElements elements(p.rows->rows(), p.kernels, ScaleProblem::N, simd);
    using Rule = smo::SingleSourceRule<smo::PointElements>;
    const smo::SourceKernel<Rule> Q(Rule(elements),
                                    {p.sample.data(), p.label.data(), p.component.data()},
                                    p.weights, {p.B, p.C, ScaleProblem::N});
    return body(Q);
}

}  // namespace bench
