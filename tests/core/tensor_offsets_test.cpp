// Element offsets beyond 32 bits: a layout whose column distance S*N is just
// below 2^31 and a tensor of about 2.2e12 elements (17.6 TB of address space).
// The tensor is an anonymous mapping without reserve, so only the pages
// written cost memory; reading untouched pages gives zeros.
#include "kernel/single_kernel_entry.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// B = 512, C = 1: S = 1024, N = 2097151, S*N = 2^31 - 1024.
constexpr std::int64_t kB = 512, kC = 1, kS = kB * (kC + 1);
constexpr std::int64_t kN = 0x7fffffff / kS;
constexpr std::int64_t kColumn = kS * kN;
constexpr std::int64_t kElements = kColumn * kS;
static_assert(kColumn <= 0x7fffffff && kColumn > 0x7fffffff - kS);

std::int64_t offset(std::int64_t r, std::int64_t k, std::int64_t c) {
    return r + kS * k + kColumn * c;
}

class MappedTensor {
public:
    explicit MappedTensor(std::size_t bytes) : bytes_(bytes) {
        void* address = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (address != MAP_FAILED) {
            data_ = static_cast<double*>(address);
            // Huge pages let the many reads of untouched memory share one
            // zero page per 2 MB; the test is only slower without them.
            madvise(address, bytes_, MADV_HUGEPAGE);
        }
    }
    MappedTensor(const MappedTensor&) = delete;
    MappedTensor& operator=(const MappedTensor&) = delete;
    ~MappedTensor() {
        if (data_ != nullptr) {
            munmap(data_, bytes_);
        }
    }
    double* data() const { return data_; }

private:
    std::size_t bytes_;
    double* data_ = nullptr;
};

TEST(TensorOffsets, ReadsTheLastColumnsAtTheirExactOffsets) {
    const MappedTensor mapped(static_cast<std::size_t>(kElements) * sizeof(double));
    if (mapped.data() == nullptr) {
        GTEST_SKIP() << "no room to map " << kElements << " doubles without reserve";
    }
    double* tensor = mapped.data();

    // Variables 0 and 1 are sample-level (samples 511 and 512, i.e. p = 510
    // and 511); 512 to 514 are component-level with component 1 (q = 0).
    std::vector<double> sample(515, 1.0), label(515, 1.0), component(515, 1.0);
    sample[0] = 511;
    sample[1] = 512;
    sample[512] = 512;
    sample[513] = 512;
    sample[514] = 511;
    const smo::VariableTags tags{sample.data(), label.data(), component.data()};
    const smo::KernelLayout layout{static_cast<std::int32_t>(kB), static_cast<std::int32_t>(kC),
                                   static_cast<std::int32_t>(kN)};

    std::vector<double> weights(kN, 1.0);
    weights[0] = 2.0;
    weights[kN - 1] = 4.0;

    // Each case reads one element per slice; it gets a value of its own in
    // the first and in the last slice, every other slice holds zeros.
    // Sample rows and columns start at B*C = 512.
    struct OffsetCase {
        std::int32_t i, j;
        std::int64_t row, column;
        double first, last;
    };
    const OffsetCase cases[] = {
        {0, 1, 510, 511, 1.5, 0.375},        // both sample-level: K(C*p_i, k, C*p_j)
        {0, 513, 510, 1023, 2.5, 0.625},     // sample, component: K(C*p_i + q_j, k, B*C + p_j)
        {513, 1, 511, 1023, 3.5, 0.875},     // component, sample: K(C*p_j + q_i, k, B*C + p_i)
        {513, 514, 1023, 1022, 4.5, 1.125},  // component, component: K(B*C + p_i, k, B*C + p_j)
    };
    for (const OffsetCase& entry : cases) {
        const std::int64_t first = offset(entry.row, 0, entry.column);
        const std::int64_t last = offset(entry.row, kN - 1, entry.column);
        ASSERT_GT(first, std::int64_t{1} << 32);
        tensor[first] = entry.first;
        tensor[last] = entry.last;
    }
    for (const OffsetCase& entry : cases) {
        SCOPED_TRACE("Q(" + std::to_string(entry.i) + ", " + std::to_string(entry.j) + ")");
        EXPECT_EQ(smo::single_kernel_entry(tensor, tags, weights.data(), layout, entry.i, entry.j),
                  2.0 * entry.first + 4.0 * entry.last);
    }
    // The mixed-level entry reads the same element from either side.
    EXPECT_EQ(smo::single_kernel_entry(tensor, tags, weights.data(), layout, 1, 513),
              2.0 * 3.5 + 4.0 * 0.875);
}

}  // namespace
