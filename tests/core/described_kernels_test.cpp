// The kernels given by their points: every operation of the accessor
// protocol gives, entry for entry, the bits of the same kernel over the
// tensors build_point_kernel_tensor makes from the same descriptions, at
// every vector width this processor runs; and the point lanes give every
// element the scalar statement's bits, the exponential's branches and
// special values among them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "bit_equality.hpp"
#include "described_problems.hpp"
#include "kernel/accessor_protocol.hpp"
#include "kernel/evaluate_gradient.hpp"
#include "points/point_lanes.hpp"

namespace {

using bit_equality::bits_of;
using described::Problem;
using described::Sources;
using seeded_doubles::unit;

struct Case {
    const char* name;
    bool coupled;
    std::int32_t B, C;
    const char* kernels;
    std::int32_t features;
    std::int32_t n_vars;
    std::int32_t labels;
    Sources sources;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Sample- and component-level variables, matching and differing labels and
// components; every kind and mix of base kernels; the coupled kernel with
// each of its tensors described or a tensor, both halves; C = 0 (sample-level
// variables only, every diagonal the empty sum); a diagonal longer than a
// batch holds (C = 300), evaluated element by element; rows longer than
// evaluate_gradient's stretch of 256.
const Case kCases[] = {
    {"single_rbf", false, 6, 3, "r", 4, 24, 2, {true, false}},
    {"single_three_rbf", false, 5, 4, "rrr", 16, 25, 2, {true, false}},
    {"single_mixed", false, 4, 3, "rlp", 5, 16, 1, {true, false}},
    {"single_poly_degrees", false, 3, 2, "pppppp", 3, 9, 2, {true, false}},
    {"single_linear", false, 5, 2, "l", 7, 15, 3, {true, false}},
    {"single_many_kernels", false, 3, 5, "rrlprrpl", 2, 18, 2, {true, false}},
    {"single_no_components", false, 9, 0, "rp", 3, 9, 2, {true, false}},
    {"single_long_diagonal", false, 2, 300, "rr", 2, 8, 1, {true, false}},
    {"single_long_rows", false, 10, 3, "rl", 3, 300, 2, {true, false}},
    {"coupled_both_described", true, 4, 3, "rr", 6, 2 * 16, 2, {true, true}},
    {"coupled_secondary_described", true, 4, 2, "rl", 3, 2 * 12, 2, {true, false}},
    {"coupled_primary_described", true, 3, 3, "pr", 4, 2 * 12, 2, {false, true}},
    {"coupled_both_tensors", true, 3, 2, "rrp", 3, 2 * 9, 1, {false, false}},
    {"coupled_odd_count", true, 3, 2, "r", 5, 2 * 9 + 1, 2, {true, true}},
    {"coupled_no_components", true, 7, 0, "rl", 2, 2 * 7, 2, {true, true}},
};

class DescribedKernels : public ::testing::TestWithParam<std::tuple<Case, smo::SimdVariant>> {
protected:
    void SetUp() override {
        if (!smo::simd_variant_supported(std::get<1>(GetParam()))) {
            GTEST_SKIP() << "this processor does not run the variant";
        }
    }
    const Case& c() const { return std::get<0>(GetParam()); }
    smo::SimdVariant simd() const { return std::get<1>(GetParam()); }
    Problem problem() const {
        return described::make_problem(c().coupled, c().B, c().C, c().kernels, c().features,
                                       c().n_vars, c().labels, 7 + c().n_vars);
    }
};

// Every entry Q(i, j), and evaluate_gradient's rows, over the built tensors
// and over the descriptions.
TEST_P(DescribedKernels, EveryEntryHasTheTensorBits) {
    const Problem p = problem();
    const std::int32_t n = p.n_vars;
    std::vector<double> expected, alpha(n), linear(n), gradient_tensor(n), gradient_described(n);
    std::uint64_t state = 3;
    for (std::int32_t v = 0; v < n; ++v) {
        alpha[v] = unit(state) - 0.5;
        linear[v] = unit(state);
    }
    described::with_tensor_kernel(p, [&](const auto& Q) {
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j) expected.push_back(Q(i, j));
        smo::evaluate_gradient(Q, n, alpha.data(), linear.data(), gradient_tensor.data());
    });
    described::with_described_kernel(p, c().sources, simd(), [&](const auto& Q) {
        for (std::int32_t i = 0; i < n; ++i) {
            for (std::int32_t j = 0; j < n; ++j) {
                ASSERT_EQ(bits_of(Q(i, j)), bits_of(expected[i * n + j]))
                    << "Q(" << i << "," << j << ")";
            }
        }
        smo::evaluate_gradient(Q, n, alpha.data(), linear.data(), gradient_described.data());
    });
    for (std::int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(bits_of(gradient_described[i]), bits_of(gradient_tensor[i])) << "row " << i;
    }
}

// The batched evaluations: the down pass's three entries for runs of entries
// that share i (and a run that goes on across the batches of 128), pairs,
// the gradient update, with and without its columns, and a column alone.
TEST_P(DescribedKernels, EveryBatchedEvaluationHasTheTensorBits) {
    const Problem p = problem();
    const std::int32_t n = p.n_vars;
    std::uint64_t state = 11;
    const std::int32_t count = 300;
    std::vector<std::int32_t> t(count), i(count), a(count), b(count);
    for (std::int32_t e = 0; e < count; ++e) {
        t[e] = static_cast<std::int32_t>(unit(state) * n);
        i[e] = e > 0 && (e % 7 != 0 || e == 128) ? i[e - 1]
                                                 : static_cast<std::int32_t>(unit(state) * n);
        a[e] = static_cast<std::int32_t>(unit(state) * n);
        b[e] = static_cast<std::int32_t>(unit(state) * n);
    }
    std::vector<double> start(n);
    for (double& g : start) g = unit(state) - 0.5;
    struct Results {
        std::vector<double> q_tt, q_ii, q_it, q_pair, gradient, gradient_kept, column_i, column_j,
            column;
    };
    auto evaluate = [&](const auto& Q) {
        Results r;
        r.q_tt.resize(count);
        r.q_ii.resize(count);
        r.q_it.resize(count);
        r.q_pair.resize(count);
        Q.curvature_entries(count, t.data(), i.data(), r.q_tt.data(), r.q_ii.data(), r.q_it.data());
        Q.pair_entries(count, a.data(), b.data(), r.q_pair.data());
        r.gradient = start;
        r.gradient_kept = start;
        r.column_i.assign(n, 0.0);
        r.column_j.assign(n, 0.0);
        r.column.assign(n, 0.0);
        for (std::int32_t step = 0; step < 6; ++step) {
            const std::int32_t up = (3 * step + 1) % n;
            const std::int32_t down = step == 5 ? up : (7 * step + 2) % n;
            Q.update_gradient(n, up, down, 0.125 + step, r.gradient.data());
            Q.update_gradient_keeping_columns(n, up, down, 0.125 + step, r.gradient_kept.data(),
                                              r.column_i.data(), r.column_j.data());
            Q.column_entries(n, down, r.column.data());
        }
        return r;
    };
    const Results expected = described::with_tensor_kernel(p, evaluate);
    const Results actual = described::with_described_kernel(p, c().sources, simd(), evaluate);
    const auto same = [](const std::vector<double>& x, const std::vector<double>& y,
                         const char* what) {
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t e = 0; e < x.size(); ++e) {
            ASSERT_EQ(bits_of(x[e]), bits_of(y[e])) << what << " [" << e << "]";
        }
    };
    same(actual.q_tt, expected.q_tt, "q_tt");
    same(actual.q_ii, expected.q_ii, "q_ii");
    same(actual.q_it, expected.q_it, "q_it");
    same(actual.q_pair, expected.q_pair, "pair");
    same(actual.gradient, expected.gradient, "gradient");
    same(actual.gradient_kept, expected.gradient_kept, "gradient (keeping columns)");
    same(actual.column_i, expected.column_i, "column_i");
    same(actual.column_j, expected.column_j, "column_j");
    same(actual.column, expected.column, "column");
}

// A variable whose label matches neither i's nor j's has its other tags
// converted by no entry of the gradient update or a column: they may be NaN
// or far out of range (the sanitized build of this suite stops at any such
// conversion), and every entry keeps the tensor bits.
TEST_P(DescribedKernels, UnmatchedTagsAreNeverConverted) {
    Problem p = problem();
    const std::int32_t n = p.n_vars;
    const auto tag_count = static_cast<std::int32_t>(p.block_label.size());
    const double unconvertible[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), -1e300, 2147483648.0};
    const std::int32_t up = 0, down = n - 1;
    const std::int32_t tag_up = up % tag_count, tag_down = (c().coupled ? down - n / 2 : down);
    for (std::int32_t v = 0; v < tag_count; ++v) {
        if (v != tag_up && v != tag_down && v % 3 == 1) {
            p.block_label[v] = 7.0;  // no other variable's label
            p.sample_index[v] = unconvertible[v % 4];
            p.component_index[v] = unconvertible[(v + 1) % 4];
        }
    }
    std::vector<double> start(n, 0.5), column(n);
    auto update = [&](const auto& Q) {
        std::vector<double> gradient = start;
        Q.update_gradient(n, up, down, 0.75, gradient.data());
        Q.column_entries(n, down, column.data());
        gradient.insert(gradient.end(), column.begin(), column.end());
        return gradient;
    };
    const std::vector<double> expected = described::with_tensor_kernel(p, update);
    const std::vector<double> actual =
        described::with_described_kernel(p, c().sources, simd(), update);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(bits_of(actual[k]), bits_of(expected[k])) << "entry " << k;
    }
}

// The engine and the cache see the whole protocol.
TEST(DescribedKernelProtocol, OffersEveryBatchedEvaluation) {
    using Kernel = smo::SourceKernel<smo::SingleSourceRule<smo::PointElements>>;
    static_assert(smo::detail::has_batched_entries<Kernel>::value);
    static_assert(smo::detail::has_pair_entries<Kernel>::value);
    static_assert(smo::detail::keeps_columns<Kernel>::value);
    static_assert(smo::detail::has_row_entries<Kernel>::value);
    using Coupled =
        smo::SourceKernel<smo::CoupledSourceRule<smo::PointElements, smo::TensorElements<>>>;
    static_assert(smo::detail::has_batched_entries<Coupled>::value);
    static_assert(smo::detail::keeps_columns<Coupled>::value);
}

INSTANTIATE_TEST_SUITE_P(Cases, DescribedKernels, described::cases_at_every_variant(kCases),
                         described::case_and_variant<Case>);

// ---------------------------------------------------------------------------
// The point lanes against the scalar statement, element by element.

// The elements of `kernels` at every place (row[e], column[e]) of a point
// set, from the lanes of every variant, against base_kernel_element.
void expect_scalar_bits(const std::vector<double>& matrix, std::int64_t s, std::int32_t d,
                        const std::vector<smo::BaseKernel>& kernels,
                        const std::vector<std::int64_t>& row,
                        const std::vector<std::int64_t>& column) {
    const smo::PointRowsCopy rows(smo::PointMatrix{matrix.data(), s, d});
    ASSERT_TRUE(rows.ok());
    const auto n = static_cast<std::int32_t>(kernels.size());
    const auto count = static_cast<std::int32_t>(row.size());
    for (const smo::SimdVariant variant :
         {smo::SimdVariant::baseline, smo::SimdVariant::avx2, smo::SimdVariant::avx512}) {
        if (!smo::simd_variant_supported(variant)) continue;
        std::vector<double> values(static_cast<std::size_t>(count) * n, -1.0);
        smo::detail::point_lanes_for(variant)({&rows.rows(), kernels.data(), n, count, row.data(),
                                               column.data(), values.data(), count});
        for (std::int32_t k = 0; k < n; ++k) {
            for (std::int32_t e = 0; e < count; ++e) {
                const double expected = smo::base_kernel_element(
                    kernels[k], smo::PointMatrix{matrix.data(), s, d}, row[e], column[e]);
                ASSERT_EQ(bits_of(values[static_cast<std::size_t>(k) * count + e]),
                          bits_of(expected))
                    << smo::simd_variant_name(variant) << ", kernel " << k << ", place " << e;
            }
        }
    }
}

// Random places of points of magnitudes from 2^-40 to 2^5 (not a whole
// number of vectors, some on the diagonal), points holding NaN and
// infinities, every kind of base kernel.
TEST(PointLanes, EveryLaneHasTheScalarBits) {
    std::uint64_t state = 5;
    const std::int64_t s = 97;
    const std::int32_t d = 11;  // a whole block of eight features and a shorter one
    std::vector<double> matrix(static_cast<std::size_t>(s * d));
    for (std::int64_t r = 0; r < s; ++r) {
        const double scale = std::ldexp(1.0, -40 + static_cast<int>(r % 46));
        for (std::int32_t f = 0; f < d; ++f) matrix[r + s * f] = scale * (2.0 * unit(state) - 1.0);
    }
    matrix[5] = std::numeric_limits<double>::quiet_NaN();
    matrix[17 + s] = std::numeric_limits<double>::infinity();
    matrix[29 + 2 * s] = -std::numeric_limits<double>::infinity();
    const std::vector<smo::BaseKernel> kernels = {
        smo::rbf_kernel(1.0), smo::rbf_kernel(3e-9),         smo::rbf_kernel(-0.35),
        smo::linear_kernel(), smo::poly_kernel(0.5, 1.5, 7), smo::poly_kernel(2.0, -1.0, 2),
    };
    const std::int32_t count = 1021;
    std::vector<std::int64_t> row(count), column(count);
    for (std::int32_t e = 0; e < count; ++e) {
        row[e] = static_cast<std::int64_t>(unit(state) * s);
        column[e] = e % 13 == 0 ? row[e] : static_cast<std::int64_t>(unit(state) * s);
    }
    expect_scalar_bits(matrix, s, 1, kernels, row, column);
    expect_scalar_bits(matrix, s, d, kernels, row, column);
}

// Squared distances chosen so that (-gamma)*s falls in every branch of the
// exponential: below 2^-28 in magnitude, up to ln2/2, the k = +-1 band and
// its edges, the general reduction, subnormal results, underflow to +0,
// and with a negative gamma positive exponents up to and past overflow.
// Point 0 is the origin; point j lies at sqrt(a_j) on one feature.
TEST(PointLanes, TheExponentialsEveryBranchInEveryLane) {
    std::vector<double> targets = {0.0,    1e-20, 3e-9,  0.2,   0.3465, 0.3466, 0.5,   1.0397,
                                   1.0398, 2.0,   30.0,  700.0, 707.5,  708.4,  709.0, 709.78,
                                   709.79, 720.0, 740.0, 745.0, 745.13, 745.2,  800.0, 1e6};
    for (int j = 0; j < 200; ++j) targets.push_back(700.0 + 0.25 * j);  // the subnormal band
    const auto s = static_cast<std::int64_t>(targets.size() + 1);
    std::vector<double> matrix(static_cast<std::size_t>(s), 0.0);
    for (std::size_t j = 0; j < targets.size(); ++j) matrix[j + 1] = std::sqrt(targets[j]);
    std::vector<std::int64_t> row, column;
    for (std::int64_t j = 1; j < s; ++j) {
        row.push_back(j);
        column.push_back(0);
    }
    expect_scalar_bits(matrix, s, 1, {smo::rbf_kernel(1.0), smo::rbf_kernel(-1.0)}, row, column);
}

}  // namespace
