// Each plug-in's inputs, declared once: their order, the names the messages,
// the help texts and keyword arguments use, what each input holds, and how
// many elements an array must have. The checks, the solve and every host read
// these tables; nothing else writes an input down by position.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smo::api {

// What an input holds. The arrays are real, full doubles; the tags and the
// groups are whole numbers in the ranges the checks give; B, C, gamma and the
// run's settings are scalars.
enum class Role : std::int32_t {
    unread,  // a place the plug-in never reads
    primary_tensor,
    secondary_tensor,
    tensor,
    group_index,
    sample_index,  // its rows are the variable count n_vars
    block_label,
    component_index,
    alpha,
    gradient,
    linear_term,
    lower_bound,
    upper_bound,
    base_weights,  // its rows are the count of base kernels N
    samples,       // B
    components,    // C
    gamma,
    max_iterations,
    tolerance,
    quiet,
};
inline constexpr std::size_t kRoleCount = static_cast<std::size_t>(Role::quiet) + 1;

// B, C, gamma and the run's settings: read as one number each.
constexpr bool is_scalar(Role role) {
    return role == Role::samples || role == Role::components || role == Role::gamma ||
           role == Role::max_iterations || role == Role::tolerance || role == Role::quiet;
}

// How many elements an array must hold at least.
enum class Length : std::int32_t {
    any,        // decided by its own rule (the tensors, base_weights) or a scalar
    n_vars,     // one per variable
    tag_count,  // one per variable of a half: ceil(n_vars/2), in the coupled kernel
};

struct InputSpec {
    const char* name;  // null for an input that is never read
    Role role;
    Length length;
};

inline constexpr InputSpec coupled_gradient_inputs[] = {
    {"primary_tensor", Role::primary_tensor, Length::any},
    {"secondary_tensor", Role::secondary_tensor, Length::any},
    {"sample_index", Role::sample_index, Length::tag_count},
    {"block_label", Role::block_label, Length::tag_count},
    {"component_index", Role::component_index, Length::tag_count},
    {"alpha", Role::alpha, Length::n_vars},
    {"linear_term", Role::linear_term, Length::n_vars},
    {nullptr, Role::unread, Length::any},
    {nullptr, Role::unread, Length::any},
    {"base_weights", Role::base_weights, Length::any},
    {"B", Role::samples, Length::any},
    {"C", Role::components, Length::any},
    {"gamma", Role::gamma, Length::any},
};

inline constexpr InputSpec coupled_optimizer_inputs[] = {
    {"primary_tensor", Role::primary_tensor, Length::any},
    {"secondary_tensor", Role::secondary_tensor, Length::any},
    {"group_index", Role::group_index, Length::n_vars},
    {"sample_index", Role::sample_index, Length::tag_count},
    {"block_label", Role::block_label, Length::tag_count},
    {"component_index", Role::component_index, Length::tag_count},
    {"alpha", Role::alpha, Length::n_vars},
    {"gradient", Role::gradient, Length::n_vars},
    {"lower_bound", Role::lower_bound, Length::n_vars},
    {"upper_bound", Role::upper_bound, Length::n_vars},
    {"base_weights", Role::base_weights, Length::any},
    {"B", Role::samples, Length::any},
    {"C", Role::components, Length::any},
    {"gamma", Role::gamma, Length::any},
    {"max_iterations", Role::max_iterations, Length::any},
    {"tolerance", Role::tolerance, Length::any},
    {"quiet", Role::quiet, Length::any},
};

// The places of grouped_optimizer's bounds (7 and 8) are never read.
inline constexpr InputSpec grouped_gradient_inputs[] = {
    {"tensor", Role::tensor, Length::any},
    {"sample_index", Role::sample_index, Length::n_vars},
    {"block_label", Role::block_label, Length::n_vars},
    {"component_index", Role::component_index, Length::n_vars},
    {"alpha", Role::alpha, Length::n_vars},
    {"linear_term", Role::linear_term, Length::n_vars},
    {nullptr, Role::unread, Length::any},
    {nullptr, Role::unread, Length::any},
    {"base_weights", Role::base_weights, Length::any},
    {"B", Role::samples, Length::any},
    {"C", Role::components, Length::any},
};

// Each variable's sample is its group, so sample_index is both.
inline constexpr InputSpec grouped_optimizer_inputs[] = {
    {"tensor", Role::tensor, Length::any},
    {"sample_index", Role::sample_index, Length::n_vars},
    {"block_label", Role::block_label, Length::n_vars},
    {"component_index", Role::component_index, Length::n_vars},
    {"alpha", Role::alpha, Length::n_vars},
    {"gradient", Role::gradient, Length::n_vars},
    {"lower_bound", Role::lower_bound, Length::n_vars},
    {"upper_bound", Role::upper_bound, Length::n_vars},
    {"base_weights", Role::base_weights, Length::any},
    {"B", Role::samples, Length::any},
    {"C", Role::components, Length::any},
    {"max_iterations", Role::max_iterations, Length::any},
    {"tolerance", Role::tolerance, Length::any},
    {"quiet", Role::quiet, Length::any},
};

// The places a gradient never reads are those of its optimizer's bounds
// (coupled_optimizer's with its group_index left out). A host with keyword
// arguments takes them by these names, in order, and ignores them, so that
// the optimizer's argument list fits; no message names them.
inline constexpr const char* kUnreadPlaceNames[] = {"lower_bound", "upper_bound"};

enum class Kernel : std::int32_t { single, coupled };
enum class Task : std::int32_t { gradient, optimize };

struct PluginSpec {
    const char* name;
    const InputSpec* inputs;
    std::int32_t input_count;
    Kernel kernel;
    Task task;
    // The most outputs a call may ask for: the result, and info for the
    // optimizers.
    std::int32_t max_outputs;

    // The position (from 0) of the input with this role; -1 when none has it.
    std::int32_t position_of(Role role) const {
        for (std::int32_t k = 0; k < input_count; ++k) {
            if (inputs[k].role == role) {
                return k;
            }
        }
        return -1;
    }
    bool has(Role role) const { return position_of(role) >= 0; }

    // The name a host with keyword arguments gives input k: its own, or for
    // a place never read, the name of that place (kUnreadPlaceNames).
    const char* parameter_name(std::int32_t k) const {
        if (inputs[k].role != Role::unread) {
            return inputs[k].name;
        }
        std::size_t unread = 0;
        for (std::int32_t j = 0; j < k; ++j) {
            unread += inputs[j].role == Role::unread ? 1 : 0;
        }
        return unread < sizeof kUnreadPlaceNames / sizeof kUnreadPlaceNames[0]
                   ? kUnreadPlaceNames[unread]
                   : nullptr;
    }
};

template <std::size_t Count>
constexpr PluginSpec plugin_spec(const char* name, const InputSpec (&inputs)[Count], Kernel kernel,
                                 Task task) {
    return {name,   inputs, static_cast<std::int32_t>(Count),
            kernel, task,   task == Task::optimize ? 2 : 1};
}

inline constexpr PluginSpec kCoupledGradient =
    plugin_spec("coupled_gradient", coupled_gradient_inputs, Kernel::coupled, Task::gradient);
inline constexpr PluginSpec kCoupledOptimizer =
    plugin_spec("coupled_optimizer", coupled_optimizer_inputs, Kernel::coupled, Task::optimize);
inline constexpr PluginSpec kGroupedGradient =
    plugin_spec("grouped_gradient", grouped_gradient_inputs, Kernel::single, Task::gradient);
inline constexpr PluginSpec kGroupedOptimizer =
    plugin_spec("grouped_optimizer", grouped_optimizer_inputs, Kernel::single, Task::optimize);

inline constexpr const PluginSpec* kPlugins[] = {&kCoupledGradient, &kCoupledOptimizer,
                                                 &kGroupedGradient, &kGroupedOptimizer};

}  // namespace smo::api
