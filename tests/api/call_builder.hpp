// Calls of the solver layer built from plain vectors, as a host would describe
// its arrays: a valid call of any plug-in, filled by role from its table, and
// the means to break one input of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/array_view.hpp"
#include "api/plugin_inputs.hpp"

namespace call_builder {

using smo::api::ArrayView;
using smo::api::ElementClass;
using smo::api::PluginSpec;
using smo::api::Role;

// One input: its doubles (or text) and how a host would describe it.
struct Input {
    // Column-major, first index fastest. describe_input shows them to the checks only while
    // element is double_precision.
    std::vector<double> values;
    // Held separately from values, so a test can turn the same nine values from 9 x 1 into 1 x 9
    // by changing this alone.
    std::vector<std::uint64_t> dimensions;
    ElementClass element = ElementClass::double_precision;
    std::string class_name = "double";
    bool complex = false;
    bool sparse = false;
    bool integer_class = false;
    double first_value = 0.0;
    std::string text;
    // A 1x1 struct's fields, and the descriptions made of them.
    std::vector<std::string> field_names;
    std::vector<Input> fields;
    // These two vectors hold pointers into this Input's own strings and fields, so a copied or
    // moved Input has stale ones until describe_input rebuilds them.
    std::vector<const char*> field_name_pointers;
    std::vector<ArrayView> field_views;
};

inline Input doubles(std::vector<double> values, std::vector<std::uint64_t> dimensions) {
    Input input;
    input.values = std::move(values);
    input.dimensions = std::move(dimensions);
    return input;
}
inline Input column(std::vector<double> values) {
    // The size is read before the move, which would leave values empty.
    const std::uint64_t rows = values.size();
    return doubles(std::move(values), {rows, 1});
}
inline Input scalar(double value) { return doubles({value}, {1, 1}); }
inline Input text(const std::string& value) {
    Input input;
    input.element = ElementClass::text;
    input.class_name = "char";
    input.dimensions = {1, value.size()};
    input.text = value;
    return input;
}
inline Input structure(std::vector<std::pair<std::string, Input>> fields) {
    Input input;
    input.element = ElementClass::structure;
    input.class_name = "struct";
    input.dimensions = {1, 1};
    for (auto& field : fields) {
        input.field_names.push_back(field.first);
        input.fields.push_back(std::move(field.second));
    }
    return input;
}

// How a host describes the input (its fields too, for a struct).
inline void describe_input(Input& input, ArrayView& view) {
    view = ArrayView{};
    view.element = input.element;
    // The view borrows this string, like the values and text below, so it holds only while input
    // stays alive and unchanged.
    view.class_name = input.class_name.c_str();
    view.complex = input.complex;
    view.sparse = input.sparse;
    view.dimension_count = input.dimensions.size();
    // The product of the dimensions, so one zero makes it 0: {0, 0} gives 0 and {1, 2} gives 2.
    view.element_count = 1;
    for (std::size_t d = 0; d < input.dimensions.size(); ++d) {
        view.dimensions[d] = input.dimensions[d];
        view.element_count *= input.dimensions[d];
    }
    // of_class leaves 1.0 in values, and this null keeps it out of sight for a class other than
    // double.
    view.data = input.element == ElementClass::double_precision ? input.values.data() : nullptr;
    view.text = input.element == ElementClass::text ? input.text.c_str() : nullptr;
    view.integer_class = input.integer_class;
    view.first_value = input.first_value;
    if (input.element == ElementClass::structure) {
        // Sized in full first, so each field's view is filled in place by index; a field that is
        // itself a struct recurses the same way.
        input.field_views.assign(input.fields.size(), ArrayView{});
        input.field_name_pointers.clear();
        for (std::size_t f = 0; f < input.fields.size(); ++f) {
            describe_input(input.fields[f], input.field_views[f]);
            input.field_name_pointers.push_back(input.field_names[f].c_str());
        }
        view.field_count = input.fields.size();
        view.field_names = input.field_name_pointers.data();
        view.fields = input.field_views.data();
    }
}

inline Input of_class(ElementClass element, const char* name) {
    Input input = scalar(1.0);
    input.element = element;
    input.class_name = name;
    return input;
}

// A call: its inputs, and their views, remade after every change.
struct Call {
    const PluginSpec* plugin = nullptr;
    std::vector<Input> inputs;
    std::vector<ArrayView> views;

    // The role must be in the plug-in's table, as its position is used as an index unchecked. The
    // reference lasts until inputs grows or shrinks.
    Input& operator[](Role role) {
        return inputs[static_cast<std::size_t>(plugin->position_of(role))];
    }

    // Call it again after any change to an input or a copy of the Call; the returned pointer lasts
    // until the next describe.
    const ArrayView* describe() {
        views.assign(inputs.size(), ArrayView{});
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            describe_input(inputs[k], views[k]);
        }
        return views.data();
    }
    std::int32_t count() const { return static_cast<std::int32_t>(inputs.size()); }
};

// A value from a fixed sequence in [0, 1), so every call is the same.
struct Sequence {
    std::uint64_t state;
    double next() {
        // The unsigned product wraps modulo 2^64. Of the new state the top 53 bits are kept and
        // divided by 2^53, which a double holds exactly, so the largest result is 1 - 2^-53 and
        // never 1.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// A valid call of `plugin` with B samples of C components, N base kernels and
// n_vars variables: Gram-matrix slices, two block labels, feasible bounds.
inline Call valid_call(const PluginSpec& plugin, std::int32_t B, std::int32_t C, std::int32_t N,
                       std::int32_t n_vars, std::uint64_t seed = 1) {
    // One sequence feeds all the inputs in table order, so an extra draw anywhere shifts every
    // value drawn after it.
    Sequence random{seed};
    const auto s = static_cast<std::uint64_t>(B) * static_cast<std::uint64_t>(C + 1);
    const auto n = static_cast<std::size_t>(n_vars);
    const auto whole = [&random](std::int32_t high) {
        // The cast drops the fraction: for high = 6 a draw of 0.99 gives 5.94, then 5, then 6, so
        // results run from 1 to high.
        return 1.0 + static_cast<double>(static_cast<std::int32_t>(random.next() * high));
    };
    const auto vector = [&](auto value) {
        std::vector<double> values(n);
        for (double& v : values) v = value();
        return column(values);
    };
    Call call;
    call.plugin = &plugin;
    // One input per table entry in table order, which is what lets operator[] use position_of as
    // an index; a place never read still gets a filler.
    for (std::int32_t k = 0; k < plugin.input_count; ++k) {
        switch (plugin.inputs[k].role) {
            case Role::unread: call.inputs.push_back(of_class(ElementClass::other, "cell")); break;
            case Role::tensor:
            case Role::primary_tensor:
            case Role::secondary_tensor: {
                // Slice k is the Gram matrix X*X' of three random features per
                // row (plus a ridge), so the problem is convex.
                const auto slices = static_cast<std::uint64_t>(N);
                std::vector<double> values(s * slices * s);
                for (std::uint64_t slice = 0; slice < slices; ++slice) {
                    std::vector<double> x(s * 3);
                    for (double& v : x) v = random.next() - 0.5;
                    for (std::uint64_t r = 0; r < s; ++r) {
                        for (std::uint64_t c = 0; c < s; ++c) {
                            // Three features give a matrix of rank 3 at most, singular for s = 9;
                            // 0.1 on the diagonal lifts the eigenvalues to about 0.1 or more.
                            double dot = r == c ? 0.1 : 0.0;
                            for (std::uint64_t f = 0; f < 3; ++f) {
                                const double product = x[r * 3 + f] * x[c * 3 + f];
                                dot = dot + product;
                            }
                            // Column-major place of (r, slice, c) in S x N x S: with s = 9 and two
                            // slices, (1, 1, 2) is 1 + 9 + 36 = 46.
                            values[r + s * slice + s * slices * c] = dot;
                        }
                    }
                }
                call.inputs.push_back(doubles(values, {s, slices, s}));
                break;
            }
            case Role::group_index:
                call.inputs.push_back(vector([&] { return whole(2 * B); }));
                break;
            case Role::sample_index: call.inputs.push_back(vector([&] { return whole(B); })); break;
            case Role::block_label: call.inputs.push_back(vector([&] { return whole(2); })); break;
            case Role::component_index:
                call.inputs.push_back(vector([&] { return whole(C > 0 ? C : 1); }));
                break;
            case Role::alpha:
            case Role::linear_term:
            case Role::gradient:
                // From -1 up to but not including 1, so a start lies within the bounds -1 and 1
                // below and draws no warning.
                call.inputs.push_back(vector([&] { return 2.0 * random.next() - 1.0; }));
                break;
            case Role::lower_bound: call.inputs.push_back(vector([] { return -1.0; })); break;
            case Role::upper_bound: call.inputs.push_back(vector([] { return 1.0; })); break;
            case Role::base_weights: {
                std::vector<double> weights(static_cast<std::size_t>(N));
                for (double& w : weights) w = 0.5 + random.next();
                call.inputs.push_back(column(weights));
                break;
            }
            case Role::samples: call.inputs.push_back(scalar(B)); break;
            case Role::components: call.inputs.push_back(scalar(C)); break;
            case Role::gamma: call.inputs.push_back(scalar(0.5 + random.next())); break;
            case Role::max_iterations: call.inputs.push_back(scalar(40)); break;
            case Role::tolerance: call.inputs.push_back(scalar(1e-12)); break;
            case Role::quiet: call.inputs.push_back(scalar(0)); break;
        }
    }
    return call;
}

}  // namespace call_builder
