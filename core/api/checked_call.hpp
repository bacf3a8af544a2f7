// A call whose inputs have passed every check: what the solve reads from
// them, by role, with the layout and the sizes they give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/diagnostic.hpp"
#include "api/plugin_inputs.hpp"
#include "api/settings.hpp"
#include "api/wording.hpp"
#include "kernel/kernel_layout.hpp"
#include "kernel/kernel_rule.hpp"
#include "points/kernel_description.hpp"

namespace smo::api {

struct CheckedCall {
    const PluginSpec* plugin = nullptr;
    KernelLayout layout{};
    std::int32_t n_vars = 0;
    // Variables whose tags are read: n_vars, or ceil(n_vars/2) for the
    // coupled kernel, whose halves share their tags.
    std::int32_t tag_count = 0;
    // The groups group_index may name: B, or 2*B for coupled_optimizer.
    std::int32_t num_groups = 0;
    // The groups up to the largest one a variable belongs to (optimizers).
    std::int32_t groups_in_use = 0;
    double gamma = 1.0;
    // How the tensors lie in memory: row-major only from a host that passes
    // its tensors so (array_view.hpp), both of them alike.
    TensorOrder tensor_order = TensorOrder::column_major;
    Settings settings;
    // How the host words the layer's messages (wording.hpp): the warnings
    // of the run are worded so too.
    Dialect dialect = Dialect::octave;
    // Each array input's doubles, by role; null for a role the plug-in has
    // not.
    const double* arrays[kRoleCount] = {};
    // For a tensor role given as points and base kernels: the description,
    // and no array for the role. Empty (given() false) for every other role.
    KernelDescription descriptions[kRoleCount] = {};

    const double* operator[](Role role) const { return arrays[static_cast<std::size_t>(role)]; }
    const KernelDescription& description(Role role) const {
        return descriptions[static_cast<std::size_t>(role)];
    }
};

inline constexpr std::size_t kMaxWarnings = 5;

struct CheckResult {
    CheckedCall call;
    Diagnostic error;  // set: the call must fail with it, nothing allocated
    // What the host shows, in this order, before the call goes on.
    Diagnostic warnings[kMaxWarnings];
    std::size_t warning_count = 0;

    void warn(const Diagnostic& warning) {
        if (warning && warning_count < kMaxWarnings) {
            warnings[warning_count++] = warning;
        }
    }
};

}  // namespace smo::api
