// check_call: every check of one call, in the order that decides which fault
// a call with several is reported for: the input count and the classes, the
// output count, the layout (B, C, N), gamma and the run's scalars, the
// variable count, the lengths (first of the arrays with one element per
// variable, then of the tags), the tensors, the tag values, the groups, and
// last the trailing options. The host says how the messages are worded
// (wording.hpp); what is checked, and in which order, is the same for all.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "api/array_view.hpp"
#include "api/checked_call.hpp"
#include "api/description_checks.hpp"
#include "api/input_checks.hpp"
#include "api/optimizer_options.hpp"
#include "api/plugin_inputs.hpp"
#include "api/simd_setting.hpp"
#include "api/thread_rule.hpp"
#include "api/wording.hpp"
#include "base/big.hpp"
#include "base/grouping.hpp"

namespace smo::api {

// The first variable that starts outside its bounds, or whose bounds are
// the wrong way round: the run leaves it where it is, and may end at once
// with no pair, so the caller hears of it.
inline Diagnostic infeasible_start(const PluginSpec& plugin, const CheckedCall& call,
                                   const Wording& words = {}) {
    const double* alpha = call[Role::alpha];
    const double* lower = call[Role::lower_bound];
    const double* upper = call[Role::upper_bound];
    const std::int32_t a = plugin.position_of(Role::alpha) + 1;
    const std::int32_t l = plugin.position_of(Role::lower_bound) + 1;
    const std::int32_t u = plugin.position_of(Role::upper_bound) + 1;
    for (std::int32_t t = 0; t < call.n_vars; ++t) {
        if (lower[t] > upper[t] && words.python()) {
            return make_warning("infeasibleStart", l,
                                "variable %d has %s[%d] = %.16g above %s[%d] = %.16g; the run "
                                "may end at once with no pair",
                                t, plugin.inputs[l - 1].name, t, lower[t],
                                plugin.inputs[u - 1].name, t, upper[t]);
        }
        if (lower[t] > upper[t]) {
            return make_warning("infeasibleStart", l,
                                "variable %d has the lower bound %.16g (argument %d) above its "
                                "upper bound %.16g (argument %d); the run may end at once with "
                                "no pair",
                                t + 1, lower[t], l, upper[t], u);
        }
        const bool outside = alpha[t] < lower[t] || alpha[t] > upper[t];
        if (outside && words.python()) {
            return make_warning("infeasibleStart", a,
                                "variable %d starts at %s[%d] = %.16g, outside [%s[%d], %s[%d]] "
                                "= [%.16g, %.16g]; the run leaves it there and may end at once "
                                "with no pair",
                                t, plugin.inputs[a - 1].name, t, alpha[t],
                                plugin.inputs[l - 1].name, t, plugin.inputs[u - 1].name, t,
                                lower[t], upper[t]);
        }
        if (outside) {
            return make_warning("infeasibleStart", a,
                                "variable %d starts at %.16g (argument %d), outside its bounds "
                                "[%.16g, %.16g] (arguments %d and %d); the run leaves it there "
                                "and may end at once with no pair",
                                t + 1, alpha[t], a, lower[t], upper[t], l, u);
        }
    }
    return {};
}

// The first gradient at or below -BIG, the engine's own minus infinity: that
// variable is never taken as the one to increase.
inline Diagnostic gradient_out_of_range(const PluginSpec& plugin, const CheckedCall& call,
                                        const Wording& words = {}) {
    const double* gradient = call[Role::gradient];
    const std::int32_t g = plugin.position_of(Role::gradient) + 1;
    for (std::int32_t t = 0; t < call.n_vars; ++t) {
        if (gradient[t] <= -BIG && words.python()) {
            return make_warning("gradientOutOfRange", g,
                                "%s[%d] is %.16g, at or below -999999999999, the solver's "
                                "infinity: that variable is never chosen to increase",
                                plugin.inputs[g - 1].name, t, gradient[t]);
        }
        if (gradient[t] <= -BIG) {
            return make_warning("gradientOutOfRange", g,
                                "argument %d (gradient) has %.16g at element %d, at or below "
                                "-999999999999, the solver's infinity: that variable is never "
                                "chosen to increase",
                                g, gradient[t], t + 1);
        }
    }
    return {};
}

// inputs[0 .. input_count - 1] is the call's input list; output_count the
// outputs asked for; words how the host words the messages. A tensor given
// as a kernel description (description_checks.hpp) is read in the class
// checks, its base kernels into slots, which the host provides with at least
// description_kernel_slots() entries; N is then its count of base kernels,
// and its points are counted against S with the tensors.
inline CheckResult check_call(const PluginSpec& plugin, const ArrayView* inputs,
                              std::int32_t input_count, std::int32_t output_count,
                              const Wording& words = kOctaveWording, KernelSlots slots = {}) {
    CheckResult result;
    CheckedCall& call = result.call;
    call.plugin = &plugin;
    call.dialect = words.dialect;
    const InputSpec* const table = plugin.inputs;
    const auto at = [&plugin](Role role) { return plugin.position_of(role); };
    try {
        InputChecks::input_count(input_count, plugin.input_count, table, words);
        const DescriptionChecks check(inputs, table, words);
        std::int32_t first_described = -1;
        // Whether input k is a description (its points may be empty, so its
        // KernelDescription need not say given()).
        bool described[kRoleCount] = {};
        for (std::int32_t k = 0; k < plugin.input_count; ++k) {
            const Role role = table[k].role;
            if (is_scalar(role)) {
                check.real_number(k);
            } else if (is_tensor_role(role) && is_description(inputs[k])) {
                call.descriptions[static_cast<std::size_t>(role)] = check.read(k, slots);
                described[static_cast<std::size_t>(role)] = true;
                first_described = first_described < 0 ? k : first_described;
            } else if (role != Role::unread) {
                check.real_double(k);
            }
        }
        InputChecks::outputs(output_count, plugin.max_outputs);

        const auto description_at = [&](std::int32_t k) -> const KernelDescription& {
            return call.description(table[k].role);
        };
        call.layout = check.layout(
            at(Role::samples), at(Role::components), at(Role::base_weights), first_described,
            first_described >= 0 ? description_at(first_described).num_kernels : 0);
        for (std::int32_t k = first_described + 1; first_described >= 0 && k < plugin.input_count;
             ++k) {
            if (described[static_cast<std::size_t>(table[k].role)]) {
                check.same_count(k, description_at(k).num_kernels, first_described,
                                 call.layout.num_base_kernels);
            }
        }
        const bool coupled = plugin.kernel == Kernel::coupled;
        call.num_groups = call.layout.num_samples;
        if (plugin.has(Role::group_index)) {
            check.group_count_fits(at(Role::samples), call.layout, 2);
            call.num_groups = 2 * call.layout.num_samples;
        }
        if (plugin.has(Role::gamma)) {
            call.gamma = check.gamma(at(Role::gamma));
        }
        if (plugin.task == Task::optimize) {
            call.settings.max_iterations = check.iteration_cap(at(Role::max_iterations));
            call.settings.tolerance = check.scalar(at(Role::tolerance));
            call.settings.quiet = check.flag(at(Role::quiet));
        }
        call.n_vars = check.variable_count(at(Role::sample_index));
        call.tag_count = coupled ? coupled_tag_count(call.n_vars) : call.n_vars;
        for (std::int32_t k = 0; k < plugin.input_count; ++k) {
            if (table[k].length == Length::n_vars) {
                check.holds(k, call.n_vars, "n_vars");
            }
        }
        for (std::int32_t k = 0; k < plugin.input_count; ++k) {
            if (table[k].length == Length::tag_count) {
                check.holds(k, call.tag_count, "ceil(n_vars/2)");
            }
        }
        for (std::int32_t k = 0; k < plugin.input_count; ++k) {
            const Role role = table[k].role;
            if (described[static_cast<std::size_t>(role)]) {
                check.point_rows(k, call.description(role),
                                 std::int64_t{call.layout.num_samples} *
                                     (std::int64_t{call.layout.num_components} + 1));
            } else if (is_tensor_role(role)) {
                check.tensor(k, call.layout);
                if (inputs[k].row_major) {
                    call.tensor_order = TensorOrder::row_major;
                }
            }
        }
        check.tags(at(Role::sample_index), at(Role::block_label), at(Role::component_index),
                   call.tag_count, call.layout);
        if (plugin.has(Role::group_index)) {
            check.groups(at(Role::group_index), call.n_vars, call.num_groups, "2*B");
        }
    } catch (const CheckFailure& failure) {
        result.error = failure.diagnostic;
        return result;
    }

    for (std::int32_t k = 0; k < plugin.input_count; ++k) {
        if (table[k].role != Role::unread) {
            call.arrays[static_cast<std::size_t>(table[k].role)] = inputs[k].data;
        }
    }
    // Each variable's sample is its group in the single-tensor optimizer.
    if (!plugin.has(Role::group_index)) {
        call.arrays[static_cast<std::size_t>(Role::group_index)] = call[Role::sample_index];
    }
    if (plugin.task == Task::optimize) {
        call.groups_in_use =
            smo::detail::groups_in_use(call.n_vars, call[Role::group_index], call.num_groups);
        result.warn(infeasible_start(plugin, call, words));
        result.warn(gradient_out_of_range(plugin, call, words));
        call.settings.threads = default_threads_from_environment();
        const OptionsRead options =
            read_optimizer_options(inputs, plugin.input_count, input_count, call.settings, words);
        result.error = options.error;
        for (std::size_t w = 0; w < options.warning_count; ++w) {
            result.warn(options.warnings[w]);
        }
        const char* const requested = std::getenv(kSimdEnvironmentVariable);
        const SimdChoice simd = choose_simd_variant(requested);
        call.settings.simd = simd.variant;
        result.warn(simd_fallback_warning(simd, requested));
    }
    return result;
}

}  // namespace smo::api
