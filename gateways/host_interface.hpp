// The thin layer between the host's arrays and the solver layer (core/api/):
// how an input is described to the checks, how the layer's errors, warnings
// and progress lines reach the host.
//
// Only these host operations are used: mxGetPr, mxGetM, mxGetNumberOfElements,
// mxGetNumberOfDimensions, mxGetDimensions, mxIsDouble, mxIsChar,
// mxIsLogical, mxIsNumeric, mxIsSingle, mxGetScalar, mxIsStruct, mxIsCell, mxIsComplex,
// mxIsSparse, mxGetClassName, mxGetString, mxGetNumberOfFields, mxGetFieldNameByNumber,
// mxGetFieldByNumber and mxGetCell to describe an input; mxMalloc and mxFree for the
// base kernels of a kernel description (the host frees what mxMalloc gave when a
// call ends by an error, so nothing of them outlives a call); mxCreateNumericArray and
// mxCreateDoubleMatrix (mxCreateNumericArray_700 and mxCreateDoubleMatrix_700
// under MATLAB's 32-bit-compatible array API), mxCreateDoubleScalar,
// mxCreateString, mxCreateStructMatrix, mxSetField and mxDestroyArray for the
// outputs; mexPrintf, mexErrMsgIdAndTxt and
// mexWarnMsgIdAndTxt; and, for Ctrl-C, the host's interrupt flag
// (host_interrupt.hpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/array_view.hpp"
#include "api/diagnostic.hpp"
#include "mex.h"

namespace smo::host {

// What the description of one input points into: its text, and a struct's
// field names and the descriptions of its fields (or a cell's elements).
struct ViewStorage {
    std::string text;
    std::vector<const char*> field_names;
    std::vector<api::ArrayView> fields;
    std::vector<ViewStorage> field_storage;
};

// The description of one input, which must not outlive storage. A 1x1
// struct's fields are described too, and the elements of a cell in one of
// them (the kernels of a kernel description), but nothing deeper: a struct
// in a field is described without its own fields, a cell in a cell without
// its elements. A field or an element with no value is described as an
// empty double array. depth: 0 for an input, 1 for a field, 2 for an
// element.
inline api::ArrayView view_of(const mxArray* input, ViewStorage& storage, int depth = 0) {
    api::ArrayView view;
    if (input == nullptr) {
        view.element = api::ElementClass::double_precision;
        view.class_name = "double";
        return view;
    }
    if (mxIsDouble(input)) {
        view.element = api::ElementClass::double_precision;
    } else if (mxIsChar(input)) {
        view.element = api::ElementClass::text;
    } else if (mxIsLogical(input)) {
        view.element = api::ElementClass::logical;
    } else if (mxIsNumeric(input)) {
        view.element = api::ElementClass::other_numeric;
    } else if (mxIsStruct(input)) {
        view.element = api::ElementClass::structure;
    } else if (mxIsCell(input)) {
        view.element = api::ElementClass::cell;
    }
    view.class_name = mxGetClassName(input);
    view.complex = mxIsComplex(input);
    view.sparse = mxIsSparse(input);
    view.dimension_count = static_cast<std::uint64_t>(mxGetNumberOfDimensions(input));
    const mwSize* dimensions = mxGetDimensions(input);
    for (std::uint64_t d = 0; d < view.dimension_count && d < api::kMaxDimensions; ++d) {
        view.dimensions[d] = static_cast<std::uint64_t>(dimensions[d]);
    }
    view.element_count = static_cast<std::uint64_t>(mxGetNumberOfElements(input));
    if (view.element == api::ElementClass::double_precision) {
        view.data = mxGetPr(input);
    } else if ((view.element == api::ElementClass::logical ||
                view.element == api::ElementClass::other_numeric) &&
               view.element_count > 0) {
        view.integer_class = view.element == api::ElementClass::other_numeric && !mxIsSingle(input);
        view.first_value = mxGetScalar(input);
    } else if (view.element == api::ElementClass::text) {
        storage.text.assign(static_cast<std::size_t>(view.element_count) + 1, '\0');
        mxGetString(input, storage.text.data(), static_cast<mwSize>(storage.text.size()));
        view.text = storage.text.c_str();
    } else if (view.element == api::ElementClass::structure && depth == 0 &&
               view.element_count == 1) {
        const auto count = static_cast<std::size_t>(mxGetNumberOfFields(input));
        storage.field_storage.resize(count);
        storage.fields.resize(count);
        storage.field_names.resize(count);
        for (std::size_t f = 0; f < count; ++f) {
            const int field = static_cast<int>(f);
            storage.field_names[f] = mxGetFieldNameByNumber(input, field);
            storage.fields[f] =
                view_of(mxGetFieldByNumber(input, 0, field), storage.field_storage[f], 1);
        }
        view.field_count = count;
        view.field_names = storage.field_names.data();
        view.fields = storage.fields.data();
    } else if (view.element == api::ElementClass::cell && depth == 1) {
        const auto count = static_cast<std::size_t>(view.element_count);
        storage.field_storage.resize(count);
        storage.fields.resize(count);
        for (std::size_t e = 0; e < count; ++e) {
            storage.fields[e] =
                view_of(mxGetCell(input, static_cast<mwIndex>(e)), storage.field_storage[e], 2);
        }
        view.elements = storage.fields.data();
    }
    return view;
}

// "<plugin>:<reason>", the identifier of an error or a warning.
struct Identifier {
    char text[96];
    Identifier(const char* plugin, const api::Diagnostic& diagnostic) {
        std::snprintf(text, sizeof text, "%s:%s", plugin, diagnostic.reason);
    }
};

// Raises an error through the host with the identifier "<plugin>:<reason>";
// the host does not return. The message reads "<plugin>: <text>": Octave puts
// the plug-in's name in front by itself, every other host gets it here.
[[noreturn]] inline void raise_error(const char* plugin, const api::Diagnostic& error) {
    const Identifier identifier_of(plugin, error);
    const char* identifier = identifier_of.text;
#if defined(HAVE_OCTAVE)
    mexErrMsgIdAndTxt(identifier, "%s", error.message);
#else
    mexErrMsgIdAndTxt(identifier, "%s: %s", plugin, error.message);
#endif
    std::abort();  // not reached
}

// The same for a warning; the call goes on.
inline void raise_warning(const char* plugin, const api::Diagnostic& warning) {
    const Identifier identifier_of(plugin, warning);
    const char* identifier = identifier_of.text;
#if defined(HAVE_OCTAVE)
    mexWarnMsgIdAndTxt(identifier, "%s", warning.message);
#else
    mexWarnMsgIdAndTxt(identifier, "%s: %s", plugin, warning.message);
#endif
}

}  // namespace smo::host
