// One call of a plug-in, from the host's input list to its outputs: describe
// the inputs to the solver layer, raise what its checks report, allocate the
// outputs, run the plug-in's entry point and hand back what it made. Every
// number, check and message comes from the layer; this file only translates.
//
// The host's error calls do not return (and MATLAB's do not run destructors),
// so nothing with a destructor is alive when one is made: the descriptions
// of the inputs are gone before a check's error is raised, and the layer has
// freed all it took before its status is looked at.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "api/call_checks.hpp"
#include "api/info_fields.hpp"
#include "api/solve.hpp"
#include "host_interface.hpp"
#include "host_interrupt.hpp"
#include "mex.h"

namespace smo::host {

namespace detail {

// Whether the plug-in reads input k: one of its own, or, for an optimizer,
// one of the trailing options. The others are never touched, not even to
// describe them.
inline bool reads_input(const api::PluginSpec& plugin, std::int32_t k) {
    return k < plugin.input_count ? plugin.inputs[k].role != api::Role::unread
                                  : plugin.task == api::Task::optimize;
}

// check_call over the descriptions of the inputs the plug-in reads.
inline api::CheckResult check_inputs(const api::PluginSpec& plugin, int nlhs, int nrhs,
                                     const mxArray* const prhs[]) {
    try {
        const std::size_t count = nrhs > 0 ? static_cast<std::size_t>(nrhs) : 0;
        std::vector<ViewStorage> storage(count);
        std::vector<api::ArrayView> views(count);
        for (std::size_t k = 0; k < count; ++k) {
            if (reads_input(plugin, static_cast<std::int32_t>(k))) {
                views[k] = view_of(prhs[k], storage[k]);
            }
        }
        return api::check_call(plugin, views.data(), nrhs, nlhs, api::kOctaveWording);
    } catch (const std::bad_alloc&) {
        api::CheckResult result;
        result.error = api::make_diagnostic("outOfMemory", 0,
                                            "could not allocate the descriptions of the inputs");
        return result;
    }
}

inline api::CheckedCall checked_call(const api::PluginSpec& plugin, int nlhs, int nrhs,
                                     const mxArray* const prhs[]) {
    const api::CheckResult checked = check_inputs(plugin, nlhs, nrhs, prhs);
    if (checked.error) {
        raise_error(plugin.name, checked.error);
    }
    for (std::size_t w = 0; w < checked.warning_count; ++w) {
        raise_warning(plugin.name, checked.warnings[w]);
    }
    return checked.call;
}

// An array from the host, or null when the host could not make it: a null
// result or std::bad_alloc, which Octave's allocator throws.
template <class Make>
mxArray* host_made(Make&& make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The arrays a call has made; on a failure every one is destroyed before the
// error is raised, so nothing is left behind. info owns the arrays set into
// it.
struct MadeArrays {
    mxArray* result = nullptr;
    mxArray* arrays[api::kInfoArrayCount] = {};
    mxArray* info = nullptr;

    void destroy_all() {
        for (mxArray*& array : arrays) {
            if (array != nullptr) {
                mxDestroyArray(array);
                array = nullptr;
            }
        }
        for (mxArray** array : {&info, &result}) {
            if (*array != nullptr) {
                mxDestroyArray(*array);
                *array = nullptr;
            }
        }
    }

    [[noreturn]] void fail(const char* plugin, const api::Diagnostic& error) {
        destroy_all();
        raise_error(plugin, error);
    }
    [[noreturn]] void fail(const char* plugin, const api::SolveResult& solved) {
        destroy_all();
        if (solved.status == api::Status::interrupted) {
            raise_interrupted(plugin, solved.failure);
        }
        raise_error(plugin, solved.failure);
    }
};

// info: the layer's fields, in order, with the arrays made before the solve.
inline void make_info(const char* plugin, const api::SolveResult& solved, MadeArrays& made) {
    const auto fields = api::info_fields(solved.report);
    const char* names[api::kInfoFieldCount];
    for (std::size_t f = 0; f < fields.size(); ++f) {
        names[f] = fields[f].name;
    }
    made.info = host_made(
        [&] { return mxCreateStructMatrix(1, 1, static_cast<int>(api::kInfoFieldCount), names); });
    if (made.info == nullptr) {
        made.fail(plugin, api::out_of_memory("the info struct"));
    }
    for (const api::InfoField& field : fields) {
        mxArray* value = nullptr;
        switch (field.kind) {
            case api::InfoKind::number:
                value = host_made([&] { return mxCreateDoubleScalar(field.number); });
                break;
            case api::InfoKind::text:
                value = host_made([&] { return mxCreateString(field.text); });
                break;
            case api::InfoKind::array:
                std::swap(value, made.arrays[static_cast<std::size_t>(field.array)]);
                break;
        }
        if (value == nullptr) {
            made.fail(plugin, api::out_of_memory("the info struct"));
        }
        mxSetField(made.info, 0, field.name, value);
    }
}

}  // namespace detail

// An optimizer: outputs the optimised copy of alpha and, when asked for, info.
// entry is the plug-in's entry point of the solver layer.
template <class Entry>
void call_optimizer(const api::PluginSpec& plugin, Entry&& entry, int nlhs, mxArray* plhs[],
                    int nrhs, const mxArray* prhs[]) {
    const api::CheckedCall call = detail::checked_call(plugin, nlhs, nrhs, prhs);
    detail::MadeArrays made;
    const mxArray* alpha = prhs[plugin.position_of(api::Role::alpha)];
    made.result = detail::host_made([&] { return mxDuplicateArray(alpha); });
    if (made.result == nullptr) {
        made.fail(plugin.name, api::out_of_memory("the result"));
    }
    api::OptimizerOutputs outputs;
    outputs.alpha = mxGetPr(made.result);
    outputs.info = nlhs >= 2;
    if (outputs.info) {
        for (std::size_t a = 0; a < api::kInfoArrayCount; ++a) {
            const auto length = api::info_array_length(call, static_cast<api::InfoArray>(a));
            made.arrays[a] =
                detail::host_made([&] { return mxCreateDoubleMatrix(length, 1, mxREAL); });
            if (made.arrays[a] == nullptr) {
                made.fail(plugin.name, api::out_of_memory("the info struct"));
            }
            outputs.arrays[a] = mxGetPr(made.arrays[a]);
        }
    }
    const api::SolveResult solved = entry(call, outputs, HostConsole{}, HostInterrupt{});
    if (solved.status != api::Status::ok) {
        made.fail(plugin.name, solved);
    }
    if (outputs.info) {
        detail::make_info(plugin.name, solved, made);
        plhs[1] = made.info;
    }
    plhs[0] = made.result;
}

// A gradient plug-in: outputs the n_vars x 1 gradient.
template <class Entry>
void call_gradient(const api::PluginSpec& plugin, Entry&& entry, int nlhs, mxArray* plhs[],
                   int nrhs, const mxArray* prhs[]) {
    const api::CheckedCall call = detail::checked_call(plugin, nlhs, nrhs, prhs);
    detail::MadeArrays made;
    made.result = detail::host_made([&] { return mxCreateDoubleMatrix(call.n_vars, 1, mxREAL); });
    if (made.result == nullptr) {
        made.fail(plugin.name, api::out_of_memory("the result"));
    }
    const api::SolveResult solved = entry(call, mxGetPr(made.result), HostInterrupt{});
    if (solved.status != api::Status::ok) {
        made.fail(plugin.name, solved);
    }
    plhs[0] = made.result;
}

}  // namespace smo::host
