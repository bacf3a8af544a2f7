// The elements of many places of a kernel given by its points, for each
// vector variant: the plain evaluation, and point_lanes_vector.hpp read once
// per instruction set over that set's packets. Every variant gives every
// element the bits of base_kernel_element; the choice is speed only.
#pragma once

#include <cstdint>

#include "base/simd_variant.hpp"
#include "points/point_kernel_elements.hpp"
#include "points/point_packets.hpp"
#include "points/portable_exp.hpp"

namespace smo::detail {

// For e < count and every base kernel k < num_kernels:
// values[stride*k + e] = base_kernel_element(kernels[k], *points, row[e], column[e]).
struct PointPlaces {
    const PointRows* points;
    const BaseKernel* kernels;
    std::int32_t num_kernels;
    std::int32_t count;
    const std::int64_t* row;
    const std::int64_t* column;
    double* values;
    std::int32_t stride;
};

// Which sums the kernels form their elements from: the squared distance
// (distance) and the inner product (product).
struct NeededSums {
    bool distance = false;
    bool product = false;
};

inline NeededSums needed_sums(const PointPlaces& places) {
    NeededSums needed;
    for (std::int32_t k = 0; k < places.num_kernels; ++k) {
        const bool rbf = uses_squared_distance(places.kernels[k]);
        needed.distance = needed.distance || rbf;
        needed.product = needed.product || !rbf;
    }
    return needed;
}

// The places from `begin` on, one at a time, each sum formed once and shared
// by the kernels that form their elements from it.
inline void point_elements_plain(const PointPlaces& places, std::int32_t begin = 0) {
    const PointRows& points = *places.points;
    const NeededSums needed = needed_sums(places);
    const bool distance = needed.distance;
    const bool product = needed.product;
    for (std::int32_t e = begin; e < places.count; ++e) {
        const std::int64_t r = places.row[e];
        const std::int64_t c = places.column[e];
        const double squared = distance ? point_squared_distance(points, r, c) : 0.0;
        const double inner = product ? point_inner_product(points, r, c) : 0.0;
        for (std::int32_t k = 0; k < places.num_kernels; ++k) {
            const BaseKernel& kernel = places.kernels[k];
            places.values[std::int64_t{places.stride} * k + e] =
                element_from_sum(kernel, uses_squared_distance(kernel) ? squared : inner);
        }
    }
}

}  // namespace smo::detail

#if SMO_HAS_X86_VARIANTS
#define SMO_POINT_NAMESPACE point_avx2
#define SMO_POINT_TARGET SMO_POINT_TARGET_AVX2
#include "points/point_lanes_vector.hpp"

#define SMO_POINT_NAMESPACE point_avx512
#define SMO_POINT_TARGET SMO_POINT_TARGET_AVX512
#include "points/point_lanes_vector.hpp"
#endif

namespace smo::detail {

using PointLanes = void (*)(const PointPlaces&);

inline void point_elements_baseline(const PointPlaces& places) { point_elements_plain(places); }

// The evaluation of a variant (which the processor must run).
inline PointLanes point_lanes_for(SimdVariant variant) {
#if SMO_HAS_X86_VARIANTS
    switch (variant) {
        case SimdVariant::avx512: return &point_avx512::point_elements_variant;
        case SimdVariant::avx2: return &point_avx2::point_elements_variant;
        case SimdVariant::baseline: break;
    }
#else
    (void)variant;
#endif
    return &point_elements_baseline;
}

}  // namespace smo::detail
