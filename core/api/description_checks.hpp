// The checks of a kernel description: a kernel given by its points and base
// kernels in place of its tensor (points/kernel_description.hpp), as a
// host describes it.
//
//   Octave, MATLAB  struct('points', X, 'kernels', {{'rbf', 0.5; 'linear', []}}):
//                   a 1x1 struct with exactly the fields points and kernels;
//                   kernels an N x 2 cell, row k the name of base kernel k
//                   and its parameters as one double array.
//   Python          coupled_smo.Kernel(X, [('rbf', 0.5), ('linear',)]), or a
//                   dict with exactly the keys 'points' and 'kernels';
//                   kernels a list (or tuple) of tuples (or lists), each the
//                   name and then its parameters, one number each.
//
// The points are S x d real, full doubles, finite, d >= 1, one point per
// tensor row; the base kernels 'rbf' (gamma finite and positive), 'linear'
// (no parameters) and 'poly' (a and c finite, degree a whole number from 1
// to 2^31 - 1). A description breaks these rules with badDescription (its
// form), notRealDouble (points of another class), badPoints, noFeatures,
// nonFinitePoint, unknownKernel or badKernelParameters.
//
// The base kernels read go into slots the host provides (KernelSlots): the
// layer allocates nothing for them, so a host whose errors skip destructors
// (a MEX host's long jump) leaves nothing behind.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "api/array_view.hpp"
#include "api/diagnostic.hpp"
#include "api/input_checks.hpp"
#include "api/plugin_inputs.hpp"
#include "api/wording.hpp"
#include "points/kernel_description.hpp"
#include "points/point_kernel_elements.hpp"

namespace smo::api {

// An array of base kernels that the host owns and keeps for the whole call,
// capacity entries long; the checks fill it from `used` on.
struct KernelSlots {
    BaseKernel* kernels = nullptr;
    std::uint64_t capacity = 0;
    std::uint64_t used = 0;
};

constexpr bool is_tensor_role(Role role) {
    return role == Role::tensor || role == Role::primary_tensor || role == Role::secondary_tensor;
}

// A tensor's place holds a description: a struct (a Kernel or a dict in
// Python), whose form the checks then judge.
inline bool is_description(const ArrayView& input) {
    return input.element == ElementClass::structure;
}

// The field `name` of a described 1x1 struct; null when it has none.
inline const ArrayView* field_named(const ArrayView& input, const char* name) {
    for (std::uint64_t f = 0; f < input.field_count; ++f) {
        if (std::strcmp(input.field_names[f], name) == 0) {
            return &input.fields[f];
        }
    }
    return nullptr;
}

// At least as many base kernels as the description `input` names: the
// elements of its kernels cell; 0 for anything else.
inline std::uint64_t kernel_slots_of(const ArrayView& input) {
    if (!is_description(input)) {
        return 0;
    }
    const ArrayView* kernels = field_named(input, "kernels");
    return kernels != nullptr && kernels->element == ElementClass::cell ? kernels->element_count
                                                                        : 0;
}

// The slots a call's descriptions may need, over the tensors of the input
// list (input_count inputs, as the host has them).
inline std::uint64_t description_kernel_slots(const PluginSpec& plugin, const ArrayView* inputs,
                                              std::int32_t input_count) {
    std::uint64_t slots = 0;
    for (std::int32_t k = 0; k < plugin.input_count && k < input_count; ++k) {
        if (is_tensor_role(plugin.inputs[k].role)) {
            slots += kernel_slots_of(inputs[k]);
        }
    }
    return slots;
}

// kernel_tensor(K): the builder's one input.
inline constexpr const char* kKernelTensorName = "kernel_tensor";
inline constexpr InputSpec kernel_tensor_inputs[] = {{"K", Role::tensor, Length::any}};

// A checked call of the builder: the description and the tensor's
// dimensions, S x N x S; or the error it must fail with.
struct TensorBuild {
    KernelDescription description{};
    std::uint64_t dimensions[3] = {0, 0, 0};
    Diagnostic error;
};

class DescriptionChecks : public InputChecks {
public:
    DescriptionChecks(const ArrayView* inputs, const InputSpec* table, const Wording& words = {})
        : InputChecks(inputs, table, words) {}

    // The description at `position`: its form, its points (all but their
    // count, which needs S: point_rows) and its base kernels, which go into
    // slots.
    KernelDescription read(int position, KernelSlots& slots) const {
        const ArrayView& input = inputs_[position];
        const char* const name = table_[position].name;
        if (input.element_count != 1) {
            char size[kSizeText];
            describe_size(size, input);
            if (words_.python()) {
                fail(position + 1, "badDescription",
                     "%s holds %llu descriptions; it needs one coupled_smo.Kernel or one dict "
                     "with the keys 'points' and 'kernels'",
                     name, static_cast<unsigned long long>(input.element_count));
            }
            fail(position + 1, "badDescription",
                 "argument %d (%s) is a %s struct array; a kernel description is a 1x1 struct "
                 "with the fields points and kernels",
                 position + 1, name, size);
        }
        // A field of another name, or one of the two missing: "has the key
        // 'gamma'", "has no field kernels".
        const auto fail_field = [&](const char* field, bool extra) {
            if (words_.python()) {
                fail(position + 1, "badDescription",
                     "%s has %s '%.40s'; a kernel description has %s the keys 'points' and "
                     "'kernels'",
                     name, extra ? "the key" : "no key", field, extra ? "only" : "exactly");
            }
            fail(position + 1, "badDescription",
                 "argument %d (%s) has %s %.40s; a kernel description has %s the fields points "
                 "and kernels",
                 position + 1, name, extra ? "the field" : "no field", field,
                 extra ? "only" : "exactly");
        };
        for (std::uint64_t f = 0; f < input.field_count; ++f) {
            const char* const field = input.field_names[f];
            if (std::strcmp(field, "points") != 0 && std::strcmp(field, "kernels") != 0) {
                fail_field(field, true);
            }
        }
        for (const char* const field : {"points", "kernels"}) {
            if (field_named(input, field) == nullptr) {
                fail_field(field, false);
            }
        }
        const PointMatrix points = read_points(position, *field_named(input, "points"));
        const ArrayView& kernels = *field_named(input, "kernels");
        const std::uint64_t count = kernel_count(position, kernels);
        if (slots.used > slots.capacity || count > slots.capacity - slots.used) {
            fail(0, "outOfMemory", "could not allocate the base kernels of the descriptions");
        }
        BaseKernel* const read_kernels = slots.kernels + slots.used;
        for (std::uint64_t k = 0; k < count; ++k) {
            read_kernels[k] = base_kernel(position, kernels, count, k);
        }
        slots.used += count;
        return KernelDescription{points, count > 0 ? read_kernels : nullptr,
                                 static_cast<std::int32_t>(count)};
    }

    // One point per tensor row: S of them.
    void point_rows(int position, const KernelDescription& description, std::int64_t s) const {
        if (description.points.rows == s) {
            return;
        }
        const ArrayView& points = *field_named(inputs_[position], "points");
        char size[kSizeText];
        describe_size(size, points);
        if (words_.python()) {
            fail(position + 1, "badPoints",
                 "%s.points has shape %s; it needs %lld rows, one point per tensor row (S = "
                 "B*(C+1) = %lld)",
                 table_[position].name, size, static_cast<long long>(s), static_cast<long long>(s));
        }
        fail(position + 1, "badPoints",
             "argument %d (%s): points is %s; it needs %lld rows, one point per tensor row (S = "
             "B*(C+1) = %lld)",
             position + 1, table_[position].name, size, static_cast<long long>(s),
             static_cast<long long>(s));
    }

    // A described tensor whose count of base kernels differs from that of an
    // earlier one (at `first`), which the layout's N already is.
    void same_count(int position, std::int32_t count, int first, std::int32_t n) const {
        if (count == n) {
            return;
        }
        if (words_.python()) {
            fail(position + 1, "kernelCountMismatch",
                 "%s describes %d base kernel%s; it needs N = %d, as %s does",
                 table_[position].name, count, plural(count), n, table_[first].name);
        }
        fail(position + 1, "kernelCountMismatch",
             "argument %d (%s) describes %d base kernel%s; it needs N = %d, as argument %d (%s) "
             "does",
             position + 1, table_[position].name, count, plural(count), n, first + 1,
             table_[first].name);
    }

    // The builder's call: one input, a description, and at most one output;
    // S x N x S doubles that can be counted in bytes.
    TensorBuild builder(std::int32_t input_count, std::int32_t output_count,
                        KernelSlots& slots) const {
        TensorBuild build;
        try {
            InputChecks::input_count(input_count, 1, table_, words_);
            if (input_count > 1) {
                fail(0, "tooManyInputs", "%d inputs given; it takes 1", input_count);
            }
            InputChecks::outputs(output_count, 1);
            const ArrayView& input = inputs_[0];
            if (!is_description(input)) {
                const char* const got = input.class_name;
                if (words_.python()) {
                    fail(1, "badDescription",
                         "%s is %s %s array; it needs a coupled_smo.Kernel or a dict with the "
                         "keys 'points' and 'kernels'",
                         table_[0].name, article(got), got);
                }
                fail(1, "badDescription",
                     "argument 1 (%s) is %s %s array; it needs a kernel description, "
                     "struct('points', X, 'kernels', {{name, parameters; ...}})",
                     table_[0].name, article(got), got);
            }
            build.description = read(0, slots);
            const auto s = static_cast<std::uint64_t>(build.description.points.rows);
            const auto n = static_cast<std::uint64_t>(build.description.num_kernels);
            build.dimensions[0] = s;
            build.dimensions[1] = n;
            build.dimensions[2] = s;
            // The most doubles one array can hold in either host: NumPy counts its
            // bytes in a ptrdiff_t.
            const std::uint64_t most = PTRDIFF_MAX / sizeof(double);
            if (s > 0 && n > 0 && (s > most / s || s * s > most / n)) {
                build.error = tensor_out_of_memory(build);
            }
        } catch (const CheckFailure& failure) {
            build.error = failure.diagnostic;
        }
        return build;
    }

    // The builder's error when its tensor cannot be allocated.
    Diagnostic tensor_out_of_memory(const TensorBuild& build) const {
        const auto* d = build.dimensions;
        if (words_.python()) {
            return make_diagnostic(
                "outOfMemory", 0, "could not allocate the tensor of shape (%llu, %llu, %llu)",
                static_cast<unsigned long long>(d[0]), static_cast<unsigned long long>(d[1]),
                static_cast<unsigned long long>(d[2]));
        }
        return make_diagnostic("outOfMemory", 0, "could not allocate the %llux%llux%llu tensor",
                               static_cast<unsigned long long>(d[0]),
                               static_cast<unsigned long long>(d[1]),
                               static_cast<unsigned long long>(d[2]));
    }

private:
    // What the messages show of a described value that is not what it
    // should be: "a single array", "a complex double array", "a cell", "a
    // tuple" (Python's lists and tuples reach the layer as cells).
    static constexpr std::size_t kClassText = 64;
    static void describe_class(char (&text)[kClassText], const ArrayView& value) {
        const char* const prefix = value.sparse ? "sparse " : value.complex ? "complex " : "";
        char got[48];
        std::snprintf(got, sizeof got, "%s%.32s", prefix, value.class_name);
        std::snprintf(text, sizeof text, "%s %s%s", article(got), got,
                      value.element == ElementClass::cell ? "" : " array");
    }

    PointMatrix read_points(int position, const ArrayView& points) const {
        const char* const name = table_[position].name;
        if (!points.is_real_full_double()) {
            char got[kClassText];
            describe_class(got, points);
            if (words_.python()) {
                fail(position + 1, "notRealDouble",
                     "%s.points is %s; it needs a real, dense float64 array", name, got);
            }
            fail(position + 1, "notRealDouble",
                 "argument %d (%s): points is %s; it needs a real, full double array", position + 1,
                 name, got);
        }
        char size[kSizeText];
        describe_size(size, points);
        const std::uint64_t features = points.dimension(1);
        if (points.dimension_count != 2 || features > static_cast<std::uint64_t>(kInt32Max)) {
            if (words_.python()) {
                fail(position + 1, "badPoints",
                     "%s.points has shape %s; it needs (S, d), one point per tensor row, with "
                     "d at most 2147483647",
                     name, size);
            }
            fail(position + 1, "badPoints",
                 "argument %d (%s): points is %s; it needs an S x d matrix, one point per "
                 "tensor row, with d at most 2147483647",
                 position + 1, name, size);
        }
        if (features == 0) {
            if (words_.python()) {
                fail(position + 1, "noFeatures",
                     "%s.points has shape %s; it needs at least one feature (column)", name, size);
            }
            fail(position + 1, "noFeatures",
                 "argument %d (%s): points is %s; it needs at least one feature (column)",
                 position + 1, name, size);
        }
        const std::uint64_t rows = points.rows();
        for (std::uint64_t i = 0; i < points.element_count; ++i) {
            if (!std::isfinite(points.data[i])) {
                char number[32];
                describe(number, points.data[i]);
                const auto r = static_cast<unsigned long long>(i % rows);
                const auto f = static_cast<unsigned long long>(i / rows);
                if (words_.python()) {
                    fail(position + 1, "nonFinitePoint",
                         "%s.points[%llu, %llu] is %s; it needs finite coordinates", name, r, f,
                         number);
                }
                fail(position + 1, "nonFinitePoint",
                     "argument %d (%s): points(%llu,%llu) is %s; it needs finite coordinates",
                     position + 1, name, r + 1, f + 1, number);
            }
        }
        return PointMatrix{points.data, static_cast<std::int64_t>(rows),
                           static_cast<std::int32_t>(features)};
    }

    // N: the rows of an N x 2 cell (Octave), the length of a list (Python).
    std::uint64_t kernel_count(int position, const ArrayView& kernels) const {
        const bool cell = kernels.element == ElementClass::cell &&
                          (kernels.elements != nullptr || kernels.element_count == 0);
        const bool fits = words_.python()
                              ? cell
                              : cell && kernels.dimension_count == 2 && kernels.dimension(1) == 2;
        const std::uint64_t count =
            words_.python() ? kernels.element_count : (fits ? kernels.rows() : 0);
        if (fits && count <= static_cast<std::uint64_t>(kInt32Max)) {
            return count;
        }
        char got[kClassText];
        describe_class(got, kernels);
        if (words_.python()) {
            fail(position + 1, "badDescription",
                 "%s.kernels is %s; it needs a list of tuples (name, "
                 "parameters...), such as [('rbf', 0.5), ('linear',)]",
                 table_[position].name, got);
        }
        char size[kSizeText];
        describe_size(size, kernels);
        fail(position + 1, "badDescription",
             "argument %d (%s): kernels is a %s %.40s%s; it needs an N x 2 cell of names and "
             "parameters, such as {'rbf', 0.5; 'linear', []}",
             position + 1, table_[position].name, size, kernels.class_name,
             kernels.element == ElementClass::cell ? "" : " array");
    }

    // Base kernel k (from 0) of `count`: its name, which must be known, then
    // its parameters, up to four of them read.
    BaseKernel base_kernel(int position, const ArrayView& kernels, std::uint64_t count,
                           std::uint64_t k) const {
        const char* const name = table_[position].name;
        const auto at = static_cast<unsigned long long>(k);
        const bool python = words_.python();
        const ArrayView& entry = kernels.elements[k];
        if (python && (entry.element != ElementClass::cell || entry.element_count == 0 ||
                       entry.elements == nullptr)) {
            char got[kClassText];
            describe_class(got, entry);
            const bool empty_cell = entry.element == ElementClass::cell;
            fail(position + 1, "badDescription",
                 "%s.kernels[%llu] is %s%s; it needs a tuple (name, parameters...), such as "
                 "('rbf', 0.5)",
                 name, at, empty_cell ? "an empty " : "", empty_cell ? entry.class_name : got);
        }
        const ArrayView& label = python ? entry.elements[0] : entry;
        const BaseKernelKind kind = kind_of(position, label, at);
        double values[4] = {};
        std::uint64_t given = 0;
        if (python) {
            given = entry.element_count - 1;
            for (std::uint64_t j = 0; j < given; ++j) {
                const ArrayView& value = entry.elements[j + 1];
                if (!value.is_real_number() || value.element_count != 1) {
                    char got[kClassText];
                    describe_class(got, value);
                    fail(position + 1, "badKernelParameters",
                         "%s.kernels[%llu][%llu] is %s; it needs a real number", name, at,
                         static_cast<unsigned long long>(j + 1), got);
                }
                if (j < 4) {
                    values[j] = value.number();
                }
            }
        } else {
            const ArrayView& parameters = kernels.elements[count + k];
            if (!parameters.is_real_full_double()) {
                char got[kClassText];
                describe_class(got, parameters);
                fail(position + 1, "badKernelParameters",
                     "argument %d (%s): kernels{%llu,2} is %s; it needs a real, full double "
                     "array",
                     position + 1, name, at + 1, got);
            }
            given = parameters.element_count;
            for (std::uint64_t j = 0; j < given && j < 4; ++j) {
                values[j] = parameters.data[j];
            }
        }
        switch (kind) {
            case BaseKernelKind::rbf:
                if (given == 1 && std::isfinite(values[0]) && values[0] > 0.0) {
                    return rbf_kernel(values[0]);
                }
                fail_parameters(position, k, label.text, values, given,
                                "gamma, one finite, positive number",
                                "('rbf', gamma) with gamma finite and positive");
            case BaseKernelKind::linear:
                if (given == 0) {
                    return linear_kernel();
                }
                fail_parameters(position, k, label.text, values, given, "no parameters, []",
                                "('linear',), no parameters");
            case BaseKernelKind::poly: break;
        }
        const double degree = values[2];
        if (given == 3 && std::isfinite(values[0]) && std::isfinite(values[1]) && degree >= 1.0 &&
            degree <= static_cast<double>(kInt32Max) && degree == std::floor(degree)) {
            return poly_kernel(values[0], values[1], static_cast<std::int32_t>(degree));
        }
        fail_parameters(position, k, label.text, values, given,
                        "[a, c, degree], a and c finite, degree a whole number from 1 to "
                        "2147483647",
                        "('poly', a, c, degree) with a and c finite and degree a whole number "
                        "from 1 to 2147483647");
    }

    // The kind a base kernel's name gives: text, 'rbf', 'linear' or 'poly'.
    BaseKernelKind kind_of(int position, const ArrayView& label, unsigned long long at) const {
        const char* const name = table_[position].name;
        if (label.element != ElementClass::text || label.text == nullptr) {
            char got[kClassText];
            describe_class(got, label);
            if (words_.python()) {
                fail(position + 1, "badDescription",
                     "%s.kernels[%llu][0] is %s; it needs a kernel name, 'rbf', 'linear' or "
                     "'poly'",
                     name, at, got);
            }
            fail(position + 1, "badDescription",
                 "argument %d (%s): kernels{%llu,1} is %s; it needs a kernel name, 'rbf', "
                 "'linear' or 'poly'",
                 position + 1, name, at + 1, got);
        }
        const struct {
            const char* name;
            BaseKernelKind kind;
        } kinds[] = {{"rbf", BaseKernelKind::rbf},
                     {"linear", BaseKernelKind::linear},
                     {"poly", BaseKernelKind::poly}};
        for (const auto& known : kinds) {
            if (std::strcmp(label.text, known.name) == 0) {
                return known.kind;
            }
        }
        if (words_.python()) {
            fail(position + 1, "unknownKernel",
                 "%s.kernels[%llu][0] is '%.40s'; it needs 'rbf', 'linear' or 'poly'", name, at,
                 label.text);
        }
        fail(position + 1, "unknownKernel",
             "argument %d (%s): kernels{%llu,1} is '%.40s'; it needs 'rbf', 'linear' or 'poly'",
             position + 1, name, at + 1, label.text);
    }

    // Base kernel k's parameters do not fit its kind: what they are (up to
    // four shown), and what the kind needs, in Octave's and Python's words.
    [[noreturn]] void fail_parameters(int position, std::uint64_t k, const char* kind,
                                      const double (&values)[4], std::uint64_t given,
                                      const char* octave_needs, const char* python_needs) const {
        char shown[160] = "";
        std::size_t used = 0;
        const bool python = words_.python();
        const auto append = [&shown, &used](const char* text) {
            if (used < sizeof shown) {
                const int written = std::snprintf(shown + used, sizeof shown - used, "%s", text);
                used += written > 0 ? static_cast<std::size_t>(written) : 0;
            }
        };
        if (python) {
            append("('");
            append(kind);
            append("'");
        } else if (given != 1) {
            append(given == 0 ? "empty" : "[");
        }
        for (std::uint64_t j = 0; j < given && j < 4; ++j) {
            char number[32];
            describe(number, values[j]);
            append(python || j > 0 ? ", " : "");
            append(number);
        }
        if (given > 4) {
            append(", ...");
        }
        if (python) {
            append(given == 0 ? ",)" : ")");
            fail(position + 1, "badKernelParameters", "%s.kernels[%llu] is %s; it needs %s",
                 table_[position].name, static_cast<unsigned long long>(k), shown, python_needs);
        }
        if (given > 1) {
            append("]");
        }
        fail(position + 1, "badKernelParameters",
             "argument %d (%s): kernels{%llu,2}, the parameters of '%s', is %s; it needs %s",
             position + 1, table_[position].name, static_cast<unsigned long long>(k + 1), kind,
             shown, octave_needs);
    }
};

}  // namespace smo::api
