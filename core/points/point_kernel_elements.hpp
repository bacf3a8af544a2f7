// The base kernels computed from points: one element function that both the
// kernel built as a tensor (point_kernel_tensor.hpp) and an element read
// straight from the points call, so the two give the same bits.
//
// The points are an S x d matrix of doubles in column-major order, one point
// per row in the tensor's row order: feature f (from 0) of point r lies at
// r + S*f. Every sum runs over the features in ascending f, starts from +0.0
// and adds each rounded product or square in turn; nothing is fused.
//
//   rbf, gamma:      s = sum_f t_f*t_f with t_f = x_f - y_f;
//                    element = portable_exp((-gamma)*s)
//   linear:          s = sum_f x_f*y_f;  element = s
//   poly, a, c, n:   s = sum_f x_f*y_f;  b = (a*s) + c;  element = b^n with
//                    n >= 1 whole, by binary powering from the lowest bit:
//                    q = b; for each bit of n from the lowest, when the bit
//                    is set p = q (the first time) or p = p*q (after), then,
//                    while higher bits remain, q = q*q. So b^2 = b*b,
//                    b^3 = b*(b*b), b^4 = (b*b)*(b*b), b^5 = b*((b*b)*(b*b)),
//                    b^6 = (b*b)*((b*b)*(b*b)), b^7 = (b*(b*b))*((b*b)*(b*b)).
//
// (-gamma)*s and -(gamma*s) are the same double, so the rbf element differs
// from exp(-g*sum((x-y).^2)) of a library whose sum runs in the same order only
// by the exponentials' roundings (portable_exp errs by less than 1 ulp).
// Every element is symmetric in its two points to the bit: (x - y)^2 and
// (y - x)^2 are the same square, x*y and y*x the same product.
#pragma once

#include <cstdint>

#include "points/portable_exp.hpp"

namespace smo {

enum class BaseKernelKind : std::int32_t { rbf, linear, poly };

// One base kernel: rbf uses gamma; poly uses a, c and degree (>= 1); linear
// uses none. The parameters are taken as given; whoever builds a description
// from outside input checks them first.
struct BaseKernel {
    BaseKernelKind kind;
    double gamma;
    double a;
    double c;
    std::int32_t degree;
};

inline BaseKernel rbf_kernel(double gamma) { return {BaseKernelKind::rbf, gamma, 0.0, 0.0, 1}; }
inline BaseKernel linear_kernel() { return {BaseKernelKind::linear, 0.0, 0.0, 0.0, 1}; }
inline BaseKernel poly_kernel(double a, double c, std::int32_t degree) {
    return {BaseKernelKind::poly, 0.0, a, c, degree};
}

// S points of d features each, column-major: feature f of point r at
// values[r + rows*f].
struct PointMatrix {
    const double* values;
    std::int64_t rows;      // S
    std::int32_t features;  // d
};

// The same points row by row: feature f of point r at values[r*features + f]
// (PointRowsCopy, point_elements.hpp, makes them from a PointMatrix). Where
// the features lie changes no value, so both give every element the same
// bits.
struct PointRows {
    const double* values;
    std::int64_t rows;      // S
    std::int32_t features;  // d
};

inline double point_feature(const PointMatrix& points, std::int64_t r, std::int32_t f) {
    return points.values[r + points.rows * static_cast<std::int64_t>(f)];
}
inline double point_feature(const PointRows& points, std::int64_t r, std::int32_t f) {
    return points.values[r * points.features + f];
}

// b^n for n >= 1 by binary powering from the lowest bit (see above).
inline double whole_power(double base, std::int32_t exponent) {
    double power = 0.0;
    bool started = false;
    double square = base;
    std::uint32_t bits = static_cast<std::uint32_t>(exponent);
    while (true) {
        if ((bits & 1U) != 0) {
            power = started ? power * square : square;
            started = true;
        }
        bits >>= 1;
        if (bits == 0) {
            break;
        }
        square = square * square;
    }
    return power;
}

// sum_f x_f*y_f in ascending f from +0.0.
template <class Points>
inline double point_inner_product(const Points& points, std::int64_t r, std::int64_t c) {
    double sum = 0.0;
    for (std::int32_t f = 0; f < points.features; ++f) {
        const double product = point_feature(points, r, f) * point_feature(points, c, f);
        sum = sum + product;
    }
    return sum;
}

// sum_f (x_f - y_f)^2 in ascending f from +0.0, each square as t*t.
template <class Points>
inline double point_squared_distance(const Points& points, std::int64_t r, std::int64_t c) {
    double sum = 0.0;
    for (std::int32_t f = 0; f < points.features; ++f) {
        const double difference = point_feature(points, r, f) - point_feature(points, c, f);
        const double square = difference * difference;
        sum = sum + square;
    }
    return sum;
}

// Whether a base kernel's element is formed from the squared distance of its
// two points (rbf) rather than their inner product (linear, poly).
inline bool uses_squared_distance(const BaseKernel& kernel) {
    return kernel.kind == BaseKernelKind::rbf;
}

// The element of a base kernel from its sum: the squared distance of the two
// points for rbf, their inner product otherwise. Kernels that form their
// elements from the same sum may share it: it is the same double.
inline double element_from_sum(const BaseKernel& kernel, double sum) {
    switch (kernel.kind) {
        case BaseKernelKind::rbf: {
            const double exponent = (-kernel.gamma) * sum;
            return portable_exp(exponent);
        }
        case BaseKernelKind::linear: return sum;
        case BaseKernelKind::poly: {
            const double scaled = kernel.a * sum;
            const double base = scaled + kernel.c;
            return whole_power(base, kernel.degree);
        }
    }
    return 0.0;
}

// The element of base kernel `kernel` between points r and c (rows from 0).
template <class Points>
inline double base_kernel_element(const BaseKernel& kernel, const Points& points, std::int64_t r,
                                  std::int64_t c) {
    return element_from_sum(kernel, uses_squared_distance(kernel)
                                        ? point_squared_distance(points, r, c)
                                        : point_inner_product(points, r, c));
}

}  // namespace smo
