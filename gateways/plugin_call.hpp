// One call of a plug-in, from the host's input list to its outputs: describe
// the inputs to the solver layer, raise what its checks report, allocate the
// outputs, run the plug-in's entry point and hand back what it made. Every
// number, check and message comes from the layer; this file only translates.
//
// The host's error calls do not return (and MATLAB's do not run destructors),
// so every error is raised from the outermost frame, call_optimizer or
// call_gradient, with nothing alive that has a destructor: the descriptions
// of the inputs are gone before a check's error or warning is raised, and
// the frame that allocates the outputs has freed all it made, and the layer
// all it took, before their failure is raised. The one block that lives
// through a raise, the base kernels of the kernel descriptions, comes from
// mxMalloc: it is freed here before every error of the call's own, and the
// host frees it when a warning turned into an error ends the call.
//
// A host call that allocates may fail by throwing: std::bad_alloc (operator
// new, in either host), or under Octave an execution_exception with no
// identifier, which its mx routines raise when their own malloc returns null.
// Each such call is made where that is caught (host_allocated), so that
// the failure becomes "<plugin>:outOfMemory" and nothing it throws runs
// through the layer's frames.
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

#if defined(HAVE_OCTAVE)
#include <ostream>

#include "octave/pager.h"
#endif

namespace smo::host {

namespace detail {

// Whether the plug-in reads input k: one of its own, or, for an optimizer,
// one of the trailing options. The others are never touched, not even to
// describe them.
inline bool reads_input(const api::PluginSpec& plugin, std::int32_t k) {
    return k < plugin.input_count ? plugin.inputs[k].role != api::Role::unread
                                  : plugin.task == api::Task::optimize;
}

// Runs host_call, a call into the host that may allocate; false when an
// allocation failed, as the host reports it. Nothing else it throws is
// caught.
template <class HostCall>
bool host_allocated(HostCall&& host_call) {
    try {
        host_call();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
#if defined(HAVE_OCTAVE)
    catch (const octave::execution_exception&) {
        return false;
    }
#endif
}

// A checked call, and the block of base kernels its kernel descriptions read
// (null when none is given), which the caller frees with mxFree.
struct CheckedInputs {
    api::CheckResult result;
    BaseKernel* kernels = nullptr;
};

// The base kernels of the descriptions among the inputs, from mxMalloc, and
// a KernelSlots over them (no slots when the host gave none).
inline api::KernelSlots kernel_slots(const api::PluginSpec& plugin, const api::ArrayView* views,
                                     int nrhs, BaseKernel*& kernels) {
    const std::uint64_t count = api::description_kernel_slots(plugin, views, nrhs);
    if (count == 0) {
        return {};
    }
    kernels =
        static_cast<BaseKernel*>(mxMalloc(static_cast<std::size_t>(count) * sizeof(BaseKernel)));
    return kernels != nullptr ? api::KernelSlots{kernels, count, 0} : api::KernelSlots{};
}

inline void free_kernels(BaseKernel* kernels) {
    if (kernels != nullptr) {
        mxFree(kernels);
    }
}

// check_call over the descriptions of the inputs the plug-in reads. The
// descriptions, and what the host allocates to answer for an input, may fail
// to allocate: outOfMemory.
inline CheckedInputs check_inputs(const api::PluginSpec& plugin, int nlhs, int nrhs,
                                  const mxArray* const prhs[]) {
    CheckedInputs checked;
    api::CheckResult& result = checked.result;
    const bool described = host_allocated([&] {
        const std::size_t count = nrhs > 0 ? static_cast<std::size_t>(nrhs) : 0;
        std::vector<ViewStorage> storage(count);
        std::vector<api::ArrayView> views(count);
        for (std::size_t k = 0; k < count; ++k) {
            if (reads_input(plugin, static_cast<std::int32_t>(k))) {
                views[k] = view_of(prhs[k], storage[k]);
            }
        }
        const api::KernelSlots slots = kernel_slots(plugin, views.data(), nrhs, checked.kernels);
        result = api::check_call(plugin, views.data(), nrhs, nlhs, api::kOctaveWording, slots);
    });
    if (!described) {
        result = api::CheckResult{};
        result.error = api::make_diagnostic("outOfMemory", 0,
                                            "could not allocate the descriptions of the inputs");
    }
    return checked;
}

// An array from the host, or null when the host could not make it: a null
// result, or a failure host_allocated catches.
template <class Make>
mxArray* host_made(Make&& make) {
    mxArray* made = nullptr;
    if (!host_allocated([&] { made = make(); })) {
        return nullptr;
    }
    return made;
}

// Whether the host's console took the last line whole. Octave's stream
// swallows a failed allocation of its buffer and then drops everything
// printed after it, the prompt's output too, until its state is cleared; so
// a stream gone bad is cleared here, and the line counts as lost.
inline bool console_took_line() {
#if defined(HAVE_OCTAVE)
    std::ostream& console = octave_stdout;
    if (!console.good()) {
        console.clear();
        return false;
    }
#endif
    return true;
}

// The progress sink: each line as the solver layer formatted it. Printing
// allocates in the host, and may fail by throwing or, under Octave, by
// printing nothing (mexPrintf then counts fewer characters than the line
// has) or part of the line; each is noted, and nothing is thrown into the
// layer, whose frames own memory.
struct HostConsole {
    bool* failed;
    void operator()(const char* line) const {
        int printed = -1;
        if (!host_allocated([&] { printed = mexPrintf("%s", line); }) || printed < 0 ||
            static_cast<std::size_t>(printed) < std::strlen(line) || !console_took_line()) {
            *failed = true;
        }
    }
};

// How a call that passed its checks ended; trivially destructible, so that
// the outermost frame can raise it.
struct Outcome {
    api::Status status = api::Status::ok;
    api::Diagnostic failure;
    // A warning of a call that ended well, raised once its outputs are in
    // place.
    api::Diagnostic warning;

    static Outcome failed(const api::Diagnostic& failure) {
        Outcome outcome;
        outcome.status = api::Status::out_of_memory;
        outcome.failure = failure;
        return outcome;
    }
};

// The arrays a call has made; on a failure every one is destroyed before the
// call's frame returns, so nothing is left behind. info owns the arrays set
// into it.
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

    Outcome fail(const api::Diagnostic& error) {
        destroy_all();
        return Outcome::failed(error);
    }
    Outcome fail(const api::SolveResult& solved) {
        destroy_all();
        Outcome outcome;
        outcome.status = solved.status;
        outcome.failure = solved.failure;
        return outcome;
    }
};

// info: the layer's fields, in order, with the arrays made before the solve.
// False when the host could not make it; what was made stays in made.
inline bool make_info(const api::SolveResult& solved, MadeArrays& made) {
    const auto fields = api::info_fields(solved.report);
    const char* names[api::kInfoFieldCount];
    for (std::size_t f = 0; f < fields.size(); ++f) {
        names[f] = fields[f].name;
    }
    made.info = host_made(
        [&] { return mxCreateStructMatrix(1, 1, static_cast<int>(api::kInfoFieldCount), names); });
    if (made.info == nullptr) {
        return false;
    }
    for (const api::InfoField& field : fields) {
        mxArray* value = nullptr;
        switch (field.kind) {
            case api::InfoKind::number:
            case api::InfoKind::count:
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
            return false;
        }
        // Setting a field allocates nothing (the struct has its slots); info
        // owns value from here on.
        mxSetField(made.info, 0, field.name, value);
    }
    return true;
}

// The optimizer's outputs and its run, for a checked call.
template <class Entry>
Outcome run_optimizer(Entry& entry, const api::CheckedCall& call, int nlhs, mxArray* plhs[],
                      const mxArray* alpha) {
    MadeArrays made;
    // A new double array shaped like alpha, with its values. Not
    // mxDuplicateArray: Octave 7.3's copy of an input array loses what the
    // input cached when it was described (its class name and dimensions), at
    // every call.
    made.result = host_made([&] {
        return mxCreateNumericArray(mxGetNumberOfDimensions(alpha), mxGetDimensions(alpha),
                                    mxDOUBLE_CLASS, mxREAL);
    });
    if (made.result == nullptr) {
        return made.fail(api::out_of_memory("the result"));
    }
    const auto count = static_cast<std::size_t>(mxGetNumberOfElements(alpha));
    if (count > 0) {
        std::memcpy(mxGetPr(made.result), mxGetPr(alpha), count * sizeof(double));
    }
    api::OptimizerOutputs outputs;
    outputs.alpha = mxGetPr(made.result);
    outputs.info = nlhs >= 2;
    if (outputs.info) {
        for (std::size_t a = 0; a < api::kInfoArrayCount; ++a) {
            const auto length = api::info_array_length(call, static_cast<api::InfoArray>(a));
            made.arrays[a] = host_made([&] { return mxCreateDoubleMatrix(length, 1, mxREAL); });
            if (made.arrays[a] == nullptr) {
                return made.fail(api::out_of_memory("the info struct"));
            }
            outputs.arrays[a] = mxGetPr(made.arrays[a]);
        }
    }
    bool unprinted = false;
    const api::SolveResult solved = entry(call, outputs, HostConsole{&unprinted}, HostInterrupt{});
    if (solved.status != api::Status::ok) {
        return made.fail(solved);
    }
    if (unprinted) {
        return made.fail(api::out_of_memory("the progress lines"));
    }
    if (outputs.info) {
        if (!make_info(solved, made)) {
            return made.fail(api::out_of_memory("the info struct"));
        }
        plhs[1] = made.info;
    }
    plhs[0] = made.result;
    Outcome done;
    done.warning = solved.warning;
    return done;
}

// The gradient plug-in's output and its evaluation, for a checked call.
template <class Entry>
Outcome run_gradient(Entry& entry, const api::CheckedCall& call, mxArray* plhs[]) {
    MadeArrays made;
    made.result = host_made([&] { return mxCreateDoubleMatrix(call.n_vars, 1, mxREAL); });
    if (made.result == nullptr) {
        return made.fail(api::out_of_memory("the result"));
    }
    const api::SolveResult solved = entry(call, mxGetPr(made.result), HostInterrupt{});
    if (solved.status != api::Status::ok) {
        return made.fail(solved);
    }
    plhs[0] = made.result;
    return {};
}

// The checked call, or the check's error raised; its warnings are raised
// here too. Nothing with a destructor is alive in this frame.
inline CheckedInputs checked_call(const api::PluginSpec& plugin, int nlhs, int nrhs,
                                  const mxArray* const prhs[]) {
    const CheckedInputs checked = check_inputs(plugin, nlhs, nrhs, prhs);
    if (checked.result.error) {
        free_kernels(checked.kernels);
        raise_error(plugin.name, checked.result.error);
    }
    for (std::size_t w = 0; w < checked.result.warning_count; ++w) {
        raise_warning(plugin.name, checked.result.warnings[w]);
    }
    return checked;
}

// Raises how a call ended, unless it ended well; the base kernels are freed
// first either way.
inline void raise_outcome(const char* plugin, const Outcome& outcome, BaseKernel* kernels) {
    free_kernels(kernels);
    if (outcome.status == api::Status::interrupted) {
        raise_interrupted(plugin, outcome.failure);
    }
    if (outcome.status != api::Status::ok) {
        raise_error(plugin, outcome.failure);
    }
}

}  // namespace detail

// An optimizer: outputs the optimised copy of alpha and, when asked for, info.
// entry is the plug-in's entry point of the solver layer.
template <class Entry>
void call_optimizer(const api::PluginSpec& plugin, Entry&& entry, int nlhs, mxArray* plhs[],
                    int nrhs, const mxArray* prhs[]) {
    const detail::CheckedInputs checked = detail::checked_call(plugin, nlhs, nrhs, prhs);
    const mxArray* alpha = prhs[plugin.position_of(api::Role::alpha)];
    const detail::Outcome outcome =
        detail::run_optimizer(entry, checked.result.call, nlhs, plhs, alpha);
    detail::raise_outcome(plugin.name, outcome, checked.kernels);
    // Last, with the outputs in place: a warning the caller turned into an
    // error leaves nothing of this call behind but what the host frees.
    if (outcome.warning) {
        raise_warning(plugin.name, outcome.warning);
    }
}

// A gradient plug-in: outputs the n_vars x 1 gradient.
template <class Entry>
void call_gradient(const api::PluginSpec& plugin, Entry&& entry, int nlhs, mxArray* plhs[],
                   int nrhs, const mxArray* prhs[]) {
    const detail::CheckedInputs checked = detail::checked_call(plugin, nlhs, nrhs, prhs);
    detail::raise_outcome(plugin.name, detail::run_gradient(entry, checked.result.call, plhs),
                          checked.kernels);
}

}  // namespace smo::host
