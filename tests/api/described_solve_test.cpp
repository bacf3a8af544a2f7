// The entry points on checked calls whose tensor roles are given as
// descriptions (points and base kernels, no array): each of the four
// plug-ins gives the bits, the progress lines and the info of the same call
// over the tensors built from the descriptions, for every combination of
// described and given tensors of the coupled kernel, at every vector width
// this processor runs, uncached and cached.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/call_checks.hpp"
#include "api/info_fields.hpp"
#include "api/solve.hpp"
#include "bit_equality.hpp"
#include "call_builder.hpp"
#include "points/point_kernel_tensor.hpp"

namespace {

using namespace smo::api;
using bit_equality::same_bits;
using call_builder::Call;
using call_builder::valid_call;

// A description of one tensor: S points of d features and its base kernels.
struct Description {
    std::vector<double> points;
    std::vector<smo::BaseKernel> kernels;
    std::int64_t rows = 0;
    std::int32_t features = 0;

    // The view holds pointers into this object's vectors, so the Description must outlive it, and
    // neither vector may be resized while a view is in use.
    smo::KernelDescription view() const {
        return {{points.data(), rows, features},
                kernels.data(),
                static_cast<std::int32_t>(kernels.size())};
    }
};

// Equal s and features seed the same sequence: 15 rows of 6 features give 15 * 31 + 6 + 7 = 478
// for both tensors of a coupled call. Only the shift then makes their points differ.
Description describe(std::int64_t s, std::int32_t features, std::int32_t n, double shift) {
    Description d;
    d.rows = s;
    d.features = features;
    call_builder::Sequence random{static_cast<std::uint64_t>(s * 31 + features) + 7};
    d.points.resize(static_cast<std::size_t>(s * features));
    for (double& x : d.points) x = random.next() - 0.5 + shift;
    const smo::BaseKernel kinds[] = {smo::rbf_kernel(0.8), smo::poly_kernel(0.5, 1.0, 3),
                                     smo::linear_kernel(), smo::rbf_kernel(2.5)};
    // The kinds repeat after the fourth, so a test with three base kernels gets the first rbf, the
    // poly and the linear one.
    for (std::int32_t k = 0; k < n; ++k) d.kernels.push_back(kinds[k % 4]);
    return d;
}

// After a gradient task only result and gradient are filled. The other members stay empty on both
// sides of a comparison and so compare equal.
struct Solved {
    SolveResult result;
    std::vector<double> alpha, gradient, multiplier;
    std::string printed;
};

struct Printed {
    std::string text;
    void operator()(const char* line) { text += line; }
};

Solved run(const CheckedCall& call, const Call& inputs) {
    const auto never = [] { return false; };
    Solved solved;
    const PluginSpec& plugin = *call.plugin;
    // A gradient task has no steps, lines or multipliers, so it returns before any of the
    // optimizer's outputs are set up.
    if (plugin.task == Task::gradient) {
        solved.gradient.assign(static_cast<std::size_t>(call.n_vars), 0.0);
        solved.result = plugin.kernel == Kernel::coupled
                            ? coupled_gradient(call, solved.gradient.data(), never)
                            : grouped_gradient(call, solved.gradient.data(), never);
        return solved;
    }
    // The optimizer works on this copy, so the checked call keeps its starting alpha and the next
    // run begins from the same point.
    solved.alpha.assign(call[Role::alpha], call[Role::alpha] + call.n_vars);
    solved.gradient.assign(solved.alpha.size(), 0.0);
    // The checked call knows how many groups are in use, and the array needs one multiplier for
    // each of them.
    solved.multiplier.assign(static_cast<std::size_t>(call.groups_in_use), 0.0);
    OptimizerOutputs outputs;
    outputs.alpha = solved.alpha.data();
    outputs.info = true;
    outputs.arrays[0] = solved.gradient.data();
    outputs.arrays[1] = solved.multiplier.data();
    Printed printed;
    solved.result = plugin.kernel == Kernel::coupled
                        ? coupled_optimizer(call, outputs, printed, never)
                        : grouped_optimizer(call, outputs, printed, never);
    solved.printed = printed.text;
    (void)inputs;
    return solved;
}

struct Case {
    const PluginSpec* plugin;
    bool primary_described;    // coupled: the primary tensor; single: unused
    bool secondary_described;  // coupled: the secondary tensor; single: the tensor
};

// A coupled case with neither tensor described is left out, since it would compare a call with
// itself.
const Case kCases[] = {
    {&kGroupedOptimizer, false, true}, {&kGroupedGradient, false, true},
    {&kCoupledOptimizer, true, true},  {&kCoupledOptimizer, true, false},
    {&kCoupledOptimizer, false, true}, {&kCoupledGradient, true, true},
    {&kCoupledGradient, true, false},  {&kCoupledGradient, false, true},
};

TEST(DescribedSolve, EveryPluginGivesTheBitsLinesAndInfoOfTheBuiltTensor) {
    const std::int32_t B = 5, C = 2, N = 3, features = 6;
    // Each description has 5 * (2 + 1) = 15 points, which fixes the size of the tensor built from
    // it.
    const std::int64_t s = std::int64_t{B} * (C + 1);
    for (const Case& c : kCases) {
        const bool coupled = c.plugin->kernel == Kernel::coupled;
        const std::int32_t n_vars = coupled ? 2 * 15 : 15;
        // No cache, an ample one and a tight one: 0.004 MiB is about 4194 bytes, or 524 doubles,
        // fewer than the 900 entries of a 30 by 30 matrix.
        for (const double cache_mib : {0.0, 1.0, 0.004}) {
            // Only optimizer calls are given a CacheMB below, so further rounds would repeat the
            // same gradient call.
            if (c.plugin->task == Task::gradient && cache_mib > 0.0) continue;
            // The call is built anew for each cache size, because the options appended and the
            // tensors overwritten below would otherwise carry over.
            Call call = valid_call(*c.plugin, B, C, N, n_vars, 3 + n_vars);
            if (c.plugin->task == Task::optimize) {
                call[Role::max_iterations].values[0] = 300;
                if (cache_mib > 0.0) {
                    call.inputs.push_back(call_builder::text("CacheMB"));
                    call.inputs.push_back(call_builder::scalar(cache_mib));
                }
            }
            // Each described role's tensor replaced by the one its
            // description builds.
            const Role single_roles[] = {Role::tensor};
            const Role coupled_roles[] = {Role::primary_tensor, Role::secondary_tensor};
            std::vector<Description> descriptions;
            std::vector<Role> described_roles;
            const Role* roles = coupled ? coupled_roles : single_roles;
            for (std::int32_t r = 0; r < (coupled ? 2 : 1); ++r) {
                // The condition groups as (coupled && r == 0), so the one tensor of a
                // single-kernel plug-in follows secondary_described.
                const bool described =
                    coupled && r == 0 ? c.primary_described : c.secondary_described;
                // A description is stored for given tensors too, so that its index in the vector
                // matches the role's place in roles.
                descriptions.push_back(describe(s, features, N, 0.25 * r));
                const Description& d = descriptions.back();
                if (described) {
                    // The built values overwrite the call's own tensor in place, so the buffer
                    // must already have the size the builder writes. This has to come before
                    // check_call, which then sees the final contents.
                    std::vector<double>& tensor = call[roles[r]].values;
                    smo::build_point_kernel_tensor(d.view().points, d.kernels.data(), N,
                                                   tensor.data());
                    described_roles.push_back(roles[r]);
                }
            }
            const CheckResult checked =
                check_call(*c.plugin, call.describe(), call.count(), c.plugin->max_outputs);
            ASSERT_FALSE(checked.error) << checked.error.message;
            for (const smo::SimdVariant simd :
                 {smo::SimdVariant::baseline, smo::SimdVariant::avx2, smo::SimdVariant::avx512}) {
                // A variant this processor lacks is skipped without a failure, so how much is
                // compared depends on the machine.
                if (!smo::simd_variant_supported(simd)) continue;
                const std::string where =
                    std::string(c.plugin->name) + ", primary " +
                    (c.primary_described ? "described" : "a tensor") + ", secondary " +
                    (c.secondary_described ? "described" : "a tensor") + ", CacheMB " +
                    std::to_string(cache_mib) + ", " + smo::simd_variant_name(simd);
                // Both calls are copies of one checked call with the same variant, so they differ
                // only in how the described tensors are supplied.
                CheckedCall tensor_call = checked.call;
                tensor_call.settings.simd = simd;
                CheckedCall described_call = tensor_call;
                for (std::size_t r = 0; r < described_roles.size(); ++r) {
                    const auto index = static_cast<std::size_t>(described_roles[r]);
                    // The index goes by role and not by r: with only the secondary tensor
                    // described, r is 0 but its description is number 1.
                    const std::size_t which =
                        coupled && described_roles[r] == Role::secondary_tensor ? 1 : 0;
                    described_call.arrays[index] = nullptr;  // a described tensor is never read
                    described_call.descriptions[index] = descriptions[which].view();
                }
                const Solved expected = run(tensor_call, call);
                const Solved actual = run(described_call, call);
                ASSERT_EQ(actual.result.status, Status::ok) << where;
                EXPECT_TRUE(same_bits(actual.alpha, expected.alpha)) << where;
                EXPECT_TRUE(same_bits(actual.gradient, expected.gradient)) << where;
                EXPECT_TRUE(same_bits(actual.multiplier, expected.multiplier)) << where;
                EXPECT_EQ(actual.printed, expected.printed) << where;
                const RunReport& a = actual.result.report;
                const RunReport& e = expected.result.report;
                EXPECT_EQ(a.outcome.stop, e.outcome.stop) << where;
                EXPECT_EQ(a.outcome.iterations, e.outcome.iterations) << where;
                // These may be NaN, which EXPECT_EQ would reject even when both runs agree, so the
                // bits are compared.
                EXPECT_TRUE(same_bits(a.violation, e.violation)) << where;
                EXPECT_TRUE(same_bits(a.objective_change, e.objective_change)) << where;
                if (c.plugin->task == Task::optimize) {
                    // Two runs that stop at once would agree without testing anything, so the
                    // reference run must have made a fair number of steps.
                    EXPECT_GT(e.outcome.iterations, 10) << where;
                }
            }
        }
    }
}

}  // namespace
