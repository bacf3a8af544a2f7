// The batched evaluations of the two accessors (update_gradient,
// curvature_entries), which the engine prefers over Q(i, j), must give every
// entry the bits of single_kernel_entry / coupled_kernel_entry, and a whole engine
// run must match a literal engine to the bit: alpha, gradient and every
// printed line; with the tensors in column-major order and the same tensors
// in row-major order, reading the raw tags or a table of the tags decoded
// once, on the calling thread or shared by a team. Tensors mix magnitudes from 2^-40 to 2^40, so
// any change in the order of a sum shows in the bits, and no slice is symmetric, so an element read
// at its transposed place shows too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/simd_setting.hpp"
#include "base/thread_team.hpp"
#include "bit_equality.hpp"
#include "cache/cached_kernel.hpp"
#include "engine/grouped_smo.hpp"
#include "kernel/coupled_kernel_entry.hpp"
#include "kernel/kernel_accessors.hpp"
#include "kernel/single_kernel_entry.hpp"
#include "literal_transcription.hpp"
#include "printed_to_cap.hpp"
#include "recording_console.hpp"

namespace {

using bit_equality::bits_of;

struct Case {
    const char* name;
    bool coupled;
    std::int32_t B, C, N;
    std::int32_t n_vars;
    int labels;  // distinct block labels
};

// Both levels everywhere; C = 0, N = 0; odd n_vars for the coupled halves;
// several labels; lanes that do not fill a multiple of the batch widths;
// every count of base kernels with loops of its own (1 to 4) and some above.
const Case kCases[] = {
    {"single_small", false, 3, 2, 3, 9, 1},         {"single_labels", false, 5, 3, 5, 20, 3},
    {"single_no_components", false, 4, 0, 3, 7, 2}, {"single_no_kernels", false, 4, 2, 0, 12, 1},
    {"single_one_kernel", false, 9, 1, 1, 70, 2},   {"single_many", false, 6, 4, 7, 71, 2},
    {"single_four_kernels", false, 7, 3, 4, 40, 2}, {"coupled_even", true, 3, 2, 2, 18, 1},
    {"coupled_odd", true, 4, 3, 3, 33, 2},          {"coupled_no_components", true, 3, 0, 2, 11, 1},
    {"coupled_no_kernels", true, 3, 2, 0, 10, 2},   {"coupled_small_half", true, 5, 2, 3, 7, 1},
    {"coupled_many", true, 5, 4, 6, 83, 3},         {"coupled_four_kernels", true, 4, 2, 4, 31, 2},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Fixture {
    Case c;
    std::vector<double> primary, secondary, weights;
    std::vector<double> primary_rows, secondary_rows;  // the same tensors in row-major order
    std::vector<double> sample_index, block_label, component_index;
    std::vector<double> group_of, lower, upper, alpha, gradient;
    std::int32_t num_groups = 0;
    double gamma = 3.0;

    // The grouping of group_of, made on first use and shared by the caches
    // and the runs of this fixture (made anew for a copy).
    const smo::Grouping& grouping() const {
        if (grouping_ == nullptr || grouping_->tags() != group_of.data()) {
            grouping_ = std::make_shared<const smo::Grouping>(
                static_cast<std::int32_t>(group_of.size()), group_of.data(), num_groups);
        }
        return *grouping_;
    }
    smo::VariableTags tags() const {
        return {sample_index.data(), block_label.data(), component_index.data()};
    }
    smo::SingleKernel single() const {
        return {secondary.data(), tags(), weights.data(), {c.B, c.C, c.N}};
    }
    smo::CoupledKernel coupled() const {
        return {primary.data(),  secondary.data(), tags(), weights.data(),
                {c.B, c.C, c.N}, c.n_vars,         gamma};
    }
    smo::SingleKernelIn<smo::TensorOrder::row_major> single_rows() const {
        return {secondary_rows.data(), tags(), weights.data(), {c.B, c.C, c.N}};
    }
    smo::CoupledKernelIn<smo::TensorOrder::row_major> coupled_rows() const {
        return {primary_rows.data(),
                secondary_rows.data(),
                tags(),
                weights.data(),
                {c.B, c.C, c.N},
                c.n_vars,
                gamma};
    }

private:
    mutable std::shared_ptr<const smo::Grouping> grouping_;
};

std::uint64_t next(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

double uniform(std::uint64_t& state) { return static_cast<double>(next(state) >> 11) * 0x1.0p-53; }

double wide(std::uint64_t& state) {
    const int exponent = static_cast<int>(next(state) % 81) - 40;
    return std::ldexp(uniform(state) - 0.3, exponent);
}

Fixture make_fixture(const Case& c, std::uint64_t seed) {
    Fixture f;
    f.c = c;
    std::uint64_t state = seed * 2654435761u + 12345;
    const std::int64_t S = std::int64_t{c.B} * (c.C + 1);
    const std::size_t elements = static_cast<std::size_t>(S * c.N * S);
    // Make the slices nearly symmetric with a strong diagonal, so the run
    // takes steps; the two elements of a pair differ in their last bits.
    // Each tensor is also laid out in row-major order.
    auto fill = [&](std::vector<double>& t, std::vector<double>& rows) {
        t.assign(elements == 0 ? 1 : elements, 0.0);
        for (std::int64_t k = 0; k < c.N; ++k) {
            for (std::int64_t col = 0; col < S; ++col) {
                for (std::int64_t row = 0; row <= col; ++row) {
                    const double value = row == col ? 4.0 + uniform(state) : wide(state);
                    t[row + S * k + S * c.N * col] = value;
                    t[col + S * k + S * c.N * row] = row == col ? value : value * (1.0 + 0x1p-30);
                }
            }
        }
        rows.assign(t.size(), 0.0);
        for (std::int64_t row = 0; row < S; ++row) {
            for (std::int64_t k = 0; k < c.N; ++k) {
                for (std::int64_t col = 0; col < S; ++col) {
                    rows[row * S * c.N + S * k + col] = t[row + S * k + S * c.N * col];
                }
            }
        }
    };
    fill(f.primary, f.primary_rows);
    fill(f.secondary, f.secondary_rows);
    for (std::int32_t k = 0; k < c.N; ++k) f.weights.push_back(0.5 + uniform(state));
    if (c.N == 0) f.weights.push_back(0.0);

    const std::int32_t n = c.n_vars;
    const std::int32_t tagged = c.coupled ? n - n / 2 : n;
    f.sample_index.assign(n, 1.0);
    f.block_label.assign(n, 1.0);
    f.component_index.assign(n, 1.0);
    for (std::int32_t v = 0; v < tagged; ++v) {
        // Tags with fractions (truncated toward zero) and, for sample-level
        // variables, a component tag that is never read.
        f.sample_index[v] = static_cast<double>(next(state) % c.B + 1) + 0.25 * uniform(state);
        f.block_label[v] = static_cast<double>(next(state) % c.labels) + 0.7 * uniform(state);
        f.component_index[v] =
            c.C > 0 ? static_cast<double>(next(state) % c.C + 1) + 0.5 * uniform(state) : 1.0;
    }
    for (std::int32_t v = tagged; v < n; ++v) {  // the second half repeats the first
        f.sample_index[v] = f.sample_index[v - n / 2];
        f.block_label[v] = f.block_label[v - n / 2];
        f.component_index[v] = f.component_index[v - n / 2];
    }
    f.num_groups = c.coupled ? 2 * c.B : c.B;
    f.group_of.resize(n);
    for (std::int32_t v = 0; v < n; ++v) {
        f.group_of[v] = c.coupled ? static_cast<double>(next(state) % f.num_groups + 1)
                                  : std::trunc(f.sample_index[v]);
    }
    f.lower.assign(n, 0.0);
    f.upper.assign(n, 1.0);
    f.alpha.resize(n);
    f.gradient.resize(n);
    // Variables on their bounds, variable 0 among them: on the lower bound
    // for odd seeds, on the upper one for even seeds.
    const double first_bound = (seed % 2 == 1) ? 0.0 : 1.0;
    for (std::int32_t v = 0; v < n; ++v) {
        f.alpha[v] = (v % 5 == 0) ? (v % 2 == 0 ? first_bound : 1.0 - first_bound)
                                  : (v % 7 == 0 ? 1.0 : uniform(state));
        f.gradient[v] = 10.0 * (uniform(state) - 0.5);
    }
    return f;
}

double plain_entry(const Fixture& f, std::int32_t i, std::int32_t j) {
    const Case& c = f.c;
    if (c.coupled) {
        return smo::coupled_kernel_entry(f.primary.data(), f.secondary.data(), f.tags(),
                                         f.weights.data(), {c.B, c.C, c.N}, c.n_vars, f.gamma, i,
                                         j);
    }
    return smo::single_kernel_entry(f.secondary.data(), f.tags(), f.weights.data(), {c.B, c.C, c.N},
                                    i, j);
}

double literal_entry(const Fixture& f, std::int32_t i, std::int32_t j) {
    const Case& c = f.c;
    if (c.coupled) {
        return literal::coupled_kernel_entry(f.primary.data(), f.secondary.data(),
                                             f.sample_index.data(), f.block_label.data(),
                                             f.component_index.data(), f.weights.data(), c.N, c.B,
                                             c.C, c.n_vars, f.gamma, i, j, literal::PlainReader{});
    }
    return literal::kernel_entry(f.secondary.data(), f.sample_index.data(), f.block_label.data(),
                                 f.component_index.data(), f.weights.data(), c.N, c.B, c.C, i, j,
                                 literal::PlainReader{});
}

// The kernel caches every check runs with besides the plain accessor: one
// that holds everything; 0.01 MiB (about 10 KB, which these problems fill
// and keep evicting from); a starved one, the diagonal with a single row
// fragment and two columns, so that nearly every fragment and column is
// evicted before it is used again; and two columns alone. The first two
// again with columns kept from their second use ('CacheMB', 'auto').
struct CacheVariant {
    const char* name;
    double budget_bytes;  // 0: the sizes below
    smo::CacheSizes sizes;
    smo::ColumnAdmission admission = smo::ColumnAdmission::first_use;
};

const CacheVariant kCacheVariants[] = {
    {"cache holding everything", 1e9, {}},
    {"cache of 0.01 MiB", 0.01 * 1048576.0, {}},
    {"starved cache", 0.0, {true, 1, 2}},
    {"two columns alone", 0.0, {false, 0, 2}},
    {"cache holding everything from second use", 1e9, {}, smo::ColumnAdmission::second_use},
    {"cache of 0.01 MiB from second use", 0.01 * 1048576.0, {}, smo::ColumnAdmission::second_use},
};

// Calls body(Q, name) with the fixture's accessor, plain and then through
// each of the caches (fresh for every call), reading the raw tags and then
// the table of decoded tags, over the column-major tensors and then over the
// row-major ones.
template <class Body>
void with_each_accessor(const Fixture& f, Body&& body) {
    std::string order;
    auto run_all = [&](const auto& plain) {
        body(plain, (order + "plain accessor").c_str());
        for (const CacheVariant& variant : kCacheVariants) {
            const std::int32_t n = f.c.n_vars;
            const smo::Grouping& grouping = f.grouping();
            smo::KernelCache cache =
                variant.budget_bytes > 0.0
                    ? smo::KernelCache(grouping, variant.budget_bytes, 0.0, variant.admission)
                    : smo::KernelCache(grouping, variant.sizes);
            ASSERT_TRUE(cache.active() || n == 0) << variant.name;
            body(smo::CachedKernel<std::decay_t<decltype(plain)>>(plain, cache),
                 (order + variant.name).c_str());
        }
    };
    // Each accessor over its raw tags, then over its table of decoded tags,
    // which every layout with base kernels has.
    auto with_both_tags = [&](const auto& plain) {
        run_all(plain);
        typename std::decay_t<decltype(plain)>::TagTable table;
        if (!plain.decode_tags(table, f.c.n_vars)) {
            EXPECT_EQ(f.c.N, 0) << "no table of decoded tags";
            return;
        }
        const std::string raw = order;
        order += "decoded tags, ";
        run_all(plain.with_decoded_tags(table));
        order = raw;
    };
    if (f.c.coupled) {
        with_both_tags(f.coupled());
        order = "row-major tensors, ";
        with_both_tags(f.coupled_rows());
    } else {
        with_both_tags(f.single());
        order = "row-major tensors, ";
        with_both_tags(f.single_rows());
    }
}

template <class Kernel>
void check_batched_entries(const Fixture& f, const Kernel& Q) {
    const std::int32_t n = f.c.n_vars;
    // The plain entries agree with the literal kernel.
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            ASSERT_EQ(bits_of(plain_entry(f, i, j)), bits_of(literal_entry(f, i, j)))
                << f.c.name << " Q(" << i << ", " << j << ")";
        }
    }
    // update_gradient, for every pair (i, j): each gradient[k] as the plain
    // entries give it.
    const double d = 0.3125 + 1e-9;
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; j += (j % 3 == 0 ? 1 : 2)) {
            std::vector<double> fast = f.gradient;
            std::vector<double> plain = f.gradient;
            Q.update_gradient(n, i, j, d, fast.data());
            for (std::int32_t k = 0; k < n; ++k) {
                plain[k] = plain[k] - ((plain_entry(f, k, i) - plain_entry(f, k, j)) * d);
            }
            ASSERT_EQ(bits_of(fast), bits_of(plain))
                << f.c.name << " update_gradient i=" << i << " j=" << j;
        }
    }
    // The two evaluations the kernel cache uses: the update keeping both
    // columns, and a column alone.
    if constexpr (smo::detail::keeps_columns<Kernel>::value) {
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t j = (i * 7 + 3) % n;
            std::vector<double> fast = f.gradient, column_i(n), column_j(n), alone(n);
            Q.update_gradient_keeping_columns(n, i, j, d, fast.data(), column_i.data(),
                                              column_j.data());
            Q.column_entries(n, j, alone.data());
            std::vector<double> plain = f.gradient, plain_i(n), plain_j(n);
            for (std::int32_t k = 0; k < n; ++k) {
                plain_i[k] = plain_entry(f, k, i);
                plain_j[k] = plain_entry(f, k, j);
                plain[k] = plain[k] - ((plain_i[k] - plain_j[k]) * d);
            }
            ASSERT_EQ(bits_of(fast), bits_of(plain)) << f.c.name << " i=" << i << " j=" << j;
            ASSERT_EQ(bits_of(column_i), bits_of(plain_i)) << f.c.name << " i=" << i;
            ASSERT_EQ(bits_of(column_j), bits_of(plain_j)) << f.c.name << " j=" << j;
            ASSERT_EQ(bits_of(alone), bits_of(plain_j)) << f.c.name << " j=" << j;
        }
    }
    // curvature_entries over every (t, i) pair in one call, and in a short one.
    std::vector<std::int32_t> ts, is;
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t t = 0; t < n; ++t) {
            ts.push_back(t);
            is.push_back(i);
        }
    }
    for (std::int32_t count : {static_cast<std::int32_t>(ts.size()), std::int32_t{5}}) {
        if (count > static_cast<std::int32_t>(ts.size())) continue;
        std::vector<double> q_tt(count), q_ii(count), q_it(count);
        Q.curvature_entries(count, ts.data(), is.data(), q_tt.data(), q_ii.data(), q_it.data());
        for (std::int32_t e = 0; e < count; ++e) {
            ASSERT_EQ(bits_of(q_tt[e]), bits_of(plain_entry(f, ts[e], ts[e])))
                << f.c.name << " e=" << e;
            ASSERT_EQ(bits_of(q_ii[e]), bits_of(plain_entry(f, is[e], is[e])))
                << f.c.name << " e=" << e;
            ASSERT_EQ(bits_of(q_it[e]), bits_of(plain_entry(f, is[e], ts[e])))
                << f.c.name << " e=" << e;
        }
    }
}

struct EngineResult {
    std::vector<double> alpha, gradient;
    std::string printed;
};

template <class Kernel>
EngineResult run_engine(const Fixture& f, const Kernel& Q, std::int32_t iterations,
                        smo::ThreadTeam* team = nullptr) {
    EngineResult run{f.alpha, f.gradient, {}};
    smo::run_grouped_smo({f.c.n_vars, run.alpha.data(), run.gradient.data(), f.lower.data(),
                          f.upper.data(), f.grouping()},
                         {iterations, 0.0, 0}, Q, recording_console::RecordingConsole{&run.printed},
                         smo::api::simd_choice_from_environment().variant, team);
    return run;
}

EngineResult run_literal(const Fixture& f, std::int32_t iterations) {
    EngineResult run{f.alpha, f.gradient, {}};
    auto Q = [&f](std::int32_t i, std::int32_t j) { return literal_entry(f, i, j); };
    literal::run_grouped_smo(f.c.n_vars, run.alpha.data(), run.gradient.data(), f.lower.data(),
                             f.upper.data(), f.group_of.data(), f.num_groups, Q, iterations, 0.0, 0,
                             &run.printed);
    return run;
}

class FastPaths : public ::testing::TestWithParam<Case> {};

TEST_P(FastPaths, BatchedEntriesHaveThePlainBits) {
    const Fixture f = make_fixture(GetParam(), 7);
    static_assert(smo::detail::has_batched_entries<smo::CoupledKernel>::value);
    static_assert(smo::detail::has_batched_entries<smo::SingleKernel>::value);
    with_each_accessor(f, [&](const auto& Q, const char* accessor) {
        SCOPED_TRACE(accessor);
        check_batched_entries(f, Q);
    });
}

TEST_P(FastPaths, EngineRunMatchesTheLiteralEngine) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        const Fixture f = make_fixture(GetParam(), seed);
        const std::int32_t iterations = 60;
        const EngineResult expected = run_literal(f, iterations);
        EXPECT_FALSE(expected.printed.empty()) << f.c.name;
        auto expect_expected = [&](const EngineResult& run, const char* accessor) {
            EXPECT_EQ(bits_of(run.alpha), bits_of(expected.alpha))
                << f.c.name << " seed " << seed << ", " << accessor;
            EXPECT_EQ(bits_of(run.gradient), bits_of(expected.gradient))
                << f.c.name << " seed " << seed << ", " << accessor;
            // A run may end at a fixed point, where the literal engine goes on
            // to the cap repeating its last step.
            EXPECT_TRUE(printed_to_cap::printed_as_run_to_cap(run.printed, expected.printed))
                << f.c.name << " seed " << seed << ", " << accessor;
        };
        // The batched path, plain and through the caches, on the calling
        // thread and shared by a team of three, and the entry-by-entry path
        // of a generic accessor.
        smo::ThreadTeam team(3);
        with_each_accessor(f, [&](const auto& Q, const char* accessor) {
            expect_expected(run_engine(f, Q, iterations), accessor);
            expect_expected(run_engine(f, Q, iterations, &team),
                            (std::string(accessor) + ", shared").c_str());
        });
        const auto generic = [&f](std::int32_t i, std::int32_t j) { return plain_entry(f, i, j); };
        static_assert(!smo::detail::has_batched_entries<decltype(generic)>::value);
        expect_expected(run_engine(f, generic, iterations), "generic accessor");
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FastPaths, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& test) {
                             return std::string(test.param.name);
                         });

}  // namespace
