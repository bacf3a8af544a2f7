// A kernel given by its points as an element source (kernel_rule.hpp): every
// element computed where it is read, from the points row by row, with the
// bits of the tensor build_point_kernel_tensor makes from the same
// description. SourceKernel (kernel/source_kernel.hpp) reads it as it reads
// a tensor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/simd_variant.hpp"
#include "kernel/kernel_rule.hpp"
#include "points/kernel_description.hpp"
#include "points/point_kernel_elements.hpp"
#include "points/point_lanes.hpp"

namespace smo {

// A description's points copied row by row (point r's d features side by
// side), from the C allocator, freed by the destructor: as many doubles as
// the points themselves.
class PointRowsCopy {
public:
    explicit PointRowsCopy(const PointMatrix& points) {
        const std::size_t count =
            static_cast<std::size_t>(points.rows) * static_cast<std::size_t>(points.features);
        storage_ = static_cast<double*>(std::malloc((count > 0 ? count : 1) * sizeof(double)));
        if (storage_ == nullptr) {
            return;
        }
        for (std::int64_t r = 0; r < points.rows; ++r) {
            for (std::int32_t f = 0; f < points.features; ++f) {
                storage_[r * points.features + f] = point_feature(points, r, f);
            }
        }
        rows_ = {storage_, points.rows, points.features};
    }
    ~PointRowsCopy() { std::free(storage_); }
    PointRowsCopy(const PointRowsCopy&) = delete;
    PointRowsCopy& operator=(const PointRowsCopy&) = delete;

    // False when the copy could not be allocated.
    bool ok() const { return storage_ != nullptr; }
    const PointRows& rows() const { return rows_; }

private:
    double* storage_ = nullptr;
    PointRows rows_{nullptr, 0, 0};
};

// Element (row, k, column) = base_kernel_element(kernels[k], points, row,
// column), many of them at once at the vector width `simd` (which the
// processor must run; every width gives the same bits). The points and the
// kernels must outlive it.
class PointElements {
public:
    PointElements(const PointRows& points, const BaseKernel* kernels, std::int32_t num_kernels,
                  SimdVariant simd = SimdVariant::baseline)
        : points_(points),
          kernels_(kernels),
          num_kernels_(num_kernels),
          lanes_(detail::point_lanes_for(simd)) {}

    double element(std::int64_t row, std::int32_t k, std::int64_t column) const {
        return base_kernel_element(kernels_[k], points_, row, column);
    }

    void elements(std::int32_t count, const std::int64_t* row, const std::int64_t* column,
                  double* values, std::int32_t stride) const {
        lanes_({&points_, kernels_, num_kernels_, count, row, column, values, stride});
    }

private:
    PointRows points_;
    const BaseKernel* kernels_;
    std::int32_t num_kernels_;
    detail::PointLanes lanes_;
};

}  // namespace smo
