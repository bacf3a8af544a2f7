// Kernels given by their points, beside the tensors built from them: random
// layouts, tags, points and base kernels, the kernel over the built tensors
// (the tensor path) and the same kernel over the descriptions, for the
// suites that hold the two to the same bits.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/simd_variant.hpp"
#include "kernel/kernel_accessors.hpp"
#include "kernel/source_kernel.hpp"
#include "points/point_elements.hpp"
#include "points/point_kernel_tensor.hpp"
#include "seeded_doubles.hpp"

namespace described {

using seeded_doubles::unit;

// One tensor of a problem: its points and base kernels, and the tensor built
// from them.
struct Described {
    std::vector<double> points;  // S x d, column-major
    std::int32_t features = 0;
    std::vector<smo::BaseKernel> kernels;
    std::vector<double> tensor;
    std::unique_ptr<smo::PointRowsCopy> rows;

    smo::PointMatrix matrix(std::int64_t s) const { return {points.data(), s, features}; }
    smo::PointElements elements(smo::SimdVariant simd) const {
        return {rows->rows(), kernels.data(), static_cast<std::int32_t>(kernels.size()), simd};
    }
};

// The base kernels of a case, by letter: r rbf, l linear, p poly (degrees
// 1, 2, 3, 5, 6 and 7 in turn).
inline std::vector<smo::BaseKernel> kernels_of(const std::string& letters, std::uint64_t& state) {
    std::vector<smo::BaseKernel> kernels;
    std::int32_t poly = 0;
    const std::int32_t degrees[] = {1, 2, 3, 5, 6, 7};
    for (const char letter : letters) {
        if (letter == 'r') {
            kernels.push_back(smo::rbf_kernel(0.05 + 2.0 * unit(state)));
        } else if (letter == 'l') {
            kernels.push_back(smo::linear_kernel());
        } else {
            kernels.push_back(
                smo::poly_kernel(0.5 + unit(state), unit(state) - 0.5, degrees[poly++ % 6]));
        }
    }
    return kernels;
}

inline void describe(Described& t, std::int64_t s, std::int32_t features,
                     const std::string& letters, std::uint64_t& state) {
    t.features = features;
    t.points.resize(static_cast<std::size_t>(s * features));
    for (double& x : t.points) x = 2.0 * unit(state) - 1.0;
    t.kernels = kernels_of(letters, state);
    const auto n = static_cast<std::int32_t>(t.kernels.size());
    t.tensor.assign(static_cast<std::size_t>(s * n * s), 0.0);
    smo::build_point_kernel_tensor(t.matrix(s), t.kernels.data(), n, t.tensor.data());
    t.rows = std::make_unique<smo::PointRowsCopy>(t.matrix(s));
}

struct Problem {
    bool coupled = false;
    smo::KernelLayout layout{};
    std::int32_t n_vars = 0;
    double gamma = 1.0;
    std::vector<double> sample_index, block_label, component_index, base_weights;
    Described secondary;  // the single kernel's tensor, or the coupled secondary
    Described primary;    // coupled only

    smo::VariableTags tags() const {
        return {sample_index.data(), block_label.data(), component_index.data()};
    }
};

// B samples of C components, the base kernels of `letters` for each tensor,
// d features, n_vars variables (for the coupled kernel the tag indices are
// half of them) with `labels` block labels; the first B tag indices are
// sample-level. Weights of both signs.
inline Problem make_problem(bool coupled, std::int32_t B, std::int32_t C,
                            const std::string& letters, std::int32_t features, std::int32_t n_vars,
                            std::int32_t labels, std::uint64_t seed) {
    std::uint64_t state = seed;
    Problem p;
    p.coupled = coupled;
    const auto n = static_cast<std::int32_t>(letters.size());
    p.layout = {B, C, n};
    p.n_vars = n_vars;
    p.gamma = coupled ? 0.3 + 3.0 * unit(state) : 1.0;
    const std::int64_t s = std::int64_t{B} * (C + 1);
    describe(p.secondary, s, features, letters, state);
    if (coupled) {
        describe(p.primary, s, features, letters, state);
    }
    for (std::int32_t k = 0; k < n; ++k) {
        p.base_weights.push_back((k % 3 == 2 ? -0.5 : 0.25) + unit(state));
    }
    const std::int32_t tag_count = coupled ? n_vars - n_vars / 2 : n_vars;
    for (std::int32_t v = 0; v < tag_count; ++v) {
        p.sample_index.push_back(1.0 + std::floor(unit(state) * B) + 0.25 * unit(state));
        p.block_label.push_back(1.0 + std::floor(unit(state) * labels));
        p.component_index.push_back(C > 0 ? 1.0 + std::floor(unit(state) * C) : 1.0);
    }
    return p;
}

// Which tensors are given by their points: the single kernel's (or the
// coupled secondary's), and the coupled primary's.
struct Sources {
    bool secondary_described;
    bool primary_described;
};

// Runs body(Q) with the kernel over the built tensors.
template <class Body>
decltype(auto) with_tensor_kernel(const Problem& p, Body&& body) {
    if (p.coupled) {
        return body(smo::CoupledKernel{p.primary.tensor.data(), p.secondary.tensor.data(), p.tags(),
                                       p.base_weights.data(), p.layout, p.n_vars, p.gamma});
    }
    return body(
        smo::SingleKernel{p.secondary.tensor.data(), p.tags(), p.base_weights.data(), p.layout});
}

// Runs body(Q) with the kernel over the descriptions (and, in a coupled
// kernel, a built tensor for a tensor the sources do not describe), the
// points' elements computed at the vector width simd.
template <class Body>
decltype(auto) with_described_kernel(const Problem& p, Sources sources, smo::SimdVariant simd,
                                     Body&& body) {
    const smo::TensorElements<> secondary_tensor(p.secondary.tensor.data(), p.layout);
    const smo::TensorElements<> primary_tensor(p.primary.tensor.data(), p.layout);
    const smo::PointElements secondary_points = p.secondary.elements(simd);
    if (!p.coupled) {
        using Rule = smo::SingleSourceRule<smo::PointElements>;
        return body(smo::SourceKernel<Rule>(Rule(secondary_points), p.tags(), p.base_weights.data(),
                                            p.layout));
    }
    const smo::PointElements primary_points = p.primary.elements(simd);
    auto coupled = [&](const auto& primary, const auto& secondary) -> decltype(auto) {
        using Rule = smo::CoupledSourceRule<std::decay_t<decltype(secondary)>,
                                            std::decay_t<decltype(primary)>>;
        return body(smo::SourceKernel<Rule>(Rule(primary, secondary, p.n_vars, p.gamma), p.tags(),
                                            p.base_weights.data(), p.layout));
    };
    if (sources.secondary_described) {
        return sources.primary_described ? coupled(primary_points, secondary_points)
                                         : coupled(primary_tensor, secondary_points);
    }
    return sources.primary_described ? coupled(primary_points, secondary_tensor)
                                     : coupled(primary_tensor, secondary_tensor);
}

// The suites' parameters: a case of theirs at every vector variant (a
// variant the processor does not run is skipped), named "<case>_<variant>".
template <class Cases>
auto cases_at_every_variant(const Cases& cases) {
    return ::testing::Combine(::testing::ValuesIn(cases),
                              ::testing::Values(smo::SimdVariant::baseline, smo::SimdVariant::avx2,
                                                smo::SimdVariant::avx512));
}

template <class Case>
std::string case_and_variant(
    const ::testing::TestParamInfo<std::tuple<Case, smo::SimdVariant>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" +
           smo::simd_variant_name(std::get<1>(info.param));
}

}  // namespace described
