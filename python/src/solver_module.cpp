// coupled_smo._solver: the Python host of the solver layer (core/api/), the
// twin of the MEX host in gateways/. It describes the inputs that the Python
// side (coupled_smo/__init__.py) has put in the form below, raises what
// check_call reports, makes the outputs, runs the plug-in's entry point with
// the GIL released and hands back what it made. Every check, number and
// message comes from the layer, worded for Python (api/wording.hpp); this
// file only translates.
//
// An input reaches call() already described by the Python side, as one of
//   - a float64 NumPy array in Fortran order,
//   - ("row_major", array) for a tensor in C order, S x N x S or S x S
//     (the entry point is then compiled for that order),
//   - a str (text),
//   - a tuple (element class, class name, complex, sparse, shape) for
//     anything else, whose elements are never read; a struct's (a dict's, a
//     Kernel's) has its fields after the shape, [(name, description), ...],
//     and a cell's (the kernels of a kernel description, a list of tuples)
//     its elements' descriptions as the eighth entry.
// A tensor's doubles are read where they lie: another thread writing into
// it can change numbers, never an address. Every other array is copied here,
// with the GIL held, before it is checked, so that what the checks passed is
// what the solve reads, whatever other threads do to the caller's arrays.
//
// The GIL is released for the whole solve (interrupts.hpp says how Ctrl-C
// reaches it on any thread, and how a thread that finds Python exiting
// keeps out of its way).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Python.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/array_view.hpp"
#include "api/call_checks.hpp"
#include "api/description_checks.hpp"
#include "api/diagnostic.hpp"
#include "api/info_fields.hpp"
#include "api/optimizer_options.hpp"
#include "api/plugin_inputs.hpp"
#include "api/solve.hpp"
#include "api/wording.hpp"
#include "points/point_kernel_tensor.hpp"
#include "python_side.hpp"

namespace py = pybind11;

namespace {

using namespace smo;
using coupled_smo_python::Interrupt;
using coupled_smo_python::PythonSide;
using coupled_smo_python::Sink;

// One input as the layer sees it, with what keeps its doubles, its
// characters or a struct's fields alive.
struct Described {
    api::ArrayView view;
    py::object owner;
    // The doubles of an array that is not read in place: the call's own.
    std::vector<double> copy;
    std::string text;
    std::string class_name;
    std::vector<std::string> names;
    std::vector<const char*> field_names;
    std::vector<api::ArrayView> fields;
    std::vector<Described> field_storage;  // a struct's fields, or a cell's elements
};

api::ElementClass element_class(const std::string& name) {
    if (name == "double") return api::ElementClass::double_precision;
    if (name == "structure") return api::ElementClass::structure;
    if (name == "other_numeric") return api::ElementClass::other_numeric;
    if (name == "logical") return api::ElementClass::logical;
    if (name == "text") return api::ElementClass::text;
    if (name == "cell") return api::ElementClass::cell;
    return api::ElementClass::other;
}

void set_dimensions(api::ArrayView& view, const std::vector<std::uint64_t>& shape) {
    // As the hosts count them: at least two dimensions (a scalar is 1x1, a
    // vector of n a column n x 1) and no trailing singleton past the second
    // (an n x 1 x 1 array is the column n x 1); the messages show a 0-d or
    // 1-d array as the caller gave it (given_rank).
    std::vector<std::uint64_t> dims = shape;
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    if (dims.size() < 2) view.given_rank = static_cast<std::int32_t>(dims.size());
    if (dims.empty()) dims.push_back(1);
    if (dims.size() == 1) dims.push_back(1);
    view.dimension_count = dims.size();
    std::uint64_t count = 1;
    for (std::size_t d = 0; d < dims.size(); ++d) {
        if (d < api::kMaxDimensions) view.dimensions[d] = dims[d];
        count *= dims[d];
    }
    view.element_count = count;
}

// Where the copies of a call's arrays go: one block for all of them, sized
// before the first, so that a call makes one allocation however many arrays
// it copies (and the allocator keeps reusing that block).
class CopyArena {
public:
    explicit CopyArena(std::size_t doubles) { block_.reserve(doubles); }
    // The copy of n doubles from `from`, or null when the block is full.
    const double* take(const double* from, std::size_t n) {
        if (block_.capacity() - block_.size() < n) return nullptr;
        const std::size_t at = block_.size();
        block_.insert(block_.end(), from, from + n);
        return block_.data() + at;
    }

private:
    std::vector<double> block_;
};

// copies null: a tensor, whose doubles are read where they lie; anything
// else is copied, into copies or, past its size, into out.
void describe(py::handle input, Described& out, CopyArena* copies);

// A dict's fields, (name, description) pairs, as the fields of a 1x1 struct.
void describe_fields(const py::list& fields, Described& out, CopyArena* copies) {
    const std::size_t count = fields.size();
    out.names.resize(count);
    out.field_names.resize(count);
    out.fields.resize(count);
    out.field_storage.resize(count);
    for (std::size_t f = 0; f < count; ++f) {
        const py::tuple field = fields[f].cast<py::tuple>();
        out.names[f] = field[0].cast<std::string>();
        describe(field[1], out.field_storage[f], copies);
        out.fields[f] = out.field_storage[f].view;
    }
    for (std::size_t f = 0; f < count; ++f) {
        out.field_names[f] = out.names[f].c_str();
    }
    out.view.field_count = count;
    out.view.field_names = out.field_names.data();
    out.view.fields = out.fields.data();
}

// A contiguous float64 array, read where it lies and kept alive by out, or
// copied into out.
void describe_doubles(const py::array& array, Described& out, CopyArena* copies) {
    api::ArrayView& view = out.view;
    std::vector<std::uint64_t> shape;
    for (py::ssize_t d = 0; d < array.ndim(); ++d) {
        shape.push_back(static_cast<std::uint64_t>(array.shape(d)));
    }
    view.element = api::ElementClass::double_precision;
    view.class_name = "double";
    set_dimensions(view, shape);
    const double* doubles = static_cast<const double*>(array.data());
    if (copies != nullptr) {
        const std::size_t n = static_cast<std::size_t>(array.size());
        const double* copy = copies->take(doubles, n);
        if (copy == nullptr) {
            out.copy.assign(doubles, doubles + n);
            copy = out.copy.data();
        }
        doubles = copy;
    }
    view.data = doubles;
    out.owner = array;
}

void describe(py::handle input, Described& out, CopyArena* copies) {
    api::ArrayView& view = out.view;
    if (py::isinstance<py::str>(input)) {
        out.text = input.cast<std::string>();
        view.element = api::ElementClass::text;
        view.class_name = "char";
        set_dimensions(view, {1, static_cast<std::uint64_t>(out.text.size())});
        view.text = out.text.c_str();
        return;
    }
    if (py::isinstance<py::tuple>(input) && py::len(input) == 2) {
        // ("row_major", array): a tensor in C order, S x N x S or S x S.
        const py::tuple about = py::reinterpret_borrow<py::tuple>(input);
        const auto array = py::reinterpret_borrow<py::array>(about[1]);
        const bool c_order = (array.flags() & py::array::c_style) != 0;
        if (about[0].cast<std::string>() != "row_major" ||
            !py::isinstance<py::array_t<double>>(about[1]) || !c_order ||
            !(array.ndim() == 3 || (array.ndim() == 2 && array.shape(0) == array.shape(1)))) {
            throw std::invalid_argument("coupled_smo._solver: a tensor is not described");
        }
        describe_doubles(array, out, copies);
        view.row_major = true;
        return;
    }
    if (py::isinstance<py::tuple>(input)) {
        const py::tuple about = py::reinterpret_borrow<py::tuple>(input);
        view.element = element_class(about[0].cast<std::string>());
        out.class_name = about[1].cast<std::string>();
        view.class_name = out.class_name.c_str();
        view.complex = about[2].cast<bool>();
        view.sparse = about[3].cast<bool>();
        std::vector<std::uint64_t> shape;
        for (const py::handle d : py::reinterpret_borrow<py::tuple>(about[4])) {
            shape.push_back(d.cast<std::uint64_t>());
        }
        set_dimensions(view, shape);
        if (about.size() > 5 && !about[5].is_none()) {
            describe_fields(about[5].cast<py::list>(), out, copies);
        }
        // An integer array that no double holds exactly: its first element,
        // to the nearest double, which a scalar takes.
        if (about.size() > 6 && !about[6].is_none()) {
            view.integer_class = true;
            view.first_value = about[6].cast<double>();
        }
        if (about.size() > 7 && !about[7].is_none()) {
            const py::list elements = about[7].cast<py::list>();
            out.field_storage.resize(elements.size());
            out.fields.resize(elements.size());
            for (std::size_t e = 0; e < elements.size(); ++e) {
                describe(elements[e], out.field_storage[e], copies);
                out.fields[e] = out.field_storage[e].view;
            }
            view.elements = out.fields.data();
        }
        return;
    }
    const auto array = py::reinterpret_borrow<py::array>(input);
    const bool fortran = (array.flags() & py::array::f_style) != 0;
    if (!py::isinstance<py::array_t<double>>(input) || !fortran) {
        throw std::invalid_argument("coupled_smo._solver: an input is not described");
    }
    describe_doubles(array, out, copies);
}

const api::PluginSpec& plugin_named(const std::string& name) {
    for (const api::PluginSpec* plugin : api::kPlugins) {
        if (name == plugin->name) {
            return *plugin;
        }
    }
    throw std::invalid_argument("coupled_smo._solver: no plug-in " + name);
}

// Runs the plug-in's entry point on a checked call (an optimizer's or a
// gradient's arguments), compiled for the memory order of its tensors.
template <TensorOrder Order, class... Arguments>
api::SolveResult run_in_order(const api::PluginSpec& plugin, Arguments&&... arguments) {
    if constexpr (sizeof...(Arguments) == 4) {
        return &plugin == &api::kCoupledOptimizer ? api::coupled_optimizer<Order>(arguments...)
                                                  : api::grouped_optimizer<Order>(arguments...);
    } else {
        return &plugin == &api::kCoupledGradient ? api::coupled_gradient<Order>(arguments...)
                                                 : api::grouped_gradient<Order>(arguments...);
    }
}

template <class... Arguments>
api::SolveResult run_entry(const api::PluginSpec& plugin, const api::CheckedCall& call,
                           Arguments&&... arguments) {
    if (call.tensor_order == TensorOrder::row_major) {
        return run_in_order<TensorOrder::row_major>(plugin, call, arguments...);
    }
    return run_in_order<TensorOrder::column_major>(plugin, call, arguments...);
}

py::array_t<double> new_column(std::int32_t n) {
    return py::array_t<double>(static_cast<py::ssize_t>(n > 0 ? n : 0));
}

// make() with a failed allocation (NumPy's MemoryError, or the C++ one)
// raised as the layer's outOfMemory for `what`; what was made before is
// freed with its Python references.
template <class Make, class Raise>
auto allocated(const char* what, Make&& make, Raise&& raise) {
    try {
        return make();
    } catch (const py::error_already_set& failure) {
        if (!failure.matches(PyExc_MemoryError)) throw;
    } catch (const std::bad_alloc&) {
    }
    raise(api::out_of_memory(what));
    return decltype(make())();
}

// Input k of the plug-in is a tensor, read in place.
bool is_tensor(const api::PluginSpec& plugin, std::size_t k) {
    if (k >= static_cast<std::size_t>(plugin.input_count)) return false;
    const api::Role role = plugin.inputs[k].role;
    return role == api::Role::tensor || role == api::Role::primary_tensor ||
           role == api::Role::secondary_tensor;
}

// solve() with the GIL released; then, with the GIL held again, the Python
// exception that stopped it, if one did, is raised.
template <class Solve>
api::SolveResult without_gil(PythonSide& side, Solve&& solve) {
    api::SolveResult solved;
    side.release_gil();
    try {
        solved = solve();
    } catch (...) {
        side.take_gil();
        throw;
    }
    side.take_gil();
    if (side.restore_pending()) throw py::error_already_set();
    return solved;
}

// One call: inputs is the described input list (None where a place is never
// read), host the Python object whose warning(reason, message) shows a
// warning, error(reason, argument, message) gives the exception to raise and
// by_keyword says of each input whether the caller gave it by keyword. A
// gradient returns its array; an optimizer (alpha, [(name, value), ...],
// (status, success, message)), the last as api::stop_summary gives it.
py::object call(const std::string& plugin_name, const py::list& inputs, std::int32_t output_count,
                const py::object& host) {
    const api::PluginSpec& plugin = plugin_named(plugin_name);
    const auto raise = [&host](const api::Diagnostic& error) {
        const py::object exception =
            host.attr("error")(error.reason, error.argument, error.message);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
        throw py::error_already_set();
    };
    const std::size_t count = inputs.size();
    std::unique_ptr<CopyArena> copies;
    std::vector<Described> described;
    std::vector<api::ArrayView> views;
    allocated(
        "the copies of the inputs",
        [&] {
            std::size_t doubles = 0;
            for (std::size_t k = 0; k < count; ++k) {
                if (!is_tensor(plugin, k) && py::isinstance<py::array>(inputs[k])) {
                    const auto array = py::reinterpret_borrow<py::array>(inputs[k]);
                    doubles += static_cast<std::size_t>(array.size());
                }
            }
            copies = std::make_unique<CopyArena>(doubles);
            described.resize(count);
            views.resize(count);
            for (std::size_t k = 0; k < count; ++k) {
                if (!inputs[k].is_none()) {
                    describe(inputs[k], described[k],
                             is_tensor(plugin, k) ? nullptr : copies.get());
                    views[k] = described[k].view;
                }
            }
            return true;
        },
        raise);
    // The base kernels of the kernel descriptions among the tensors.
    std::vector<BaseKernel> kernels;
    allocated(
        "the descriptions of the inputs",
        [&] {
            kernels.resize(static_cast<std::size_t>(api::description_kernel_slots(
                plugin, views.data(), static_cast<std::int32_t>(count))));
            return true;
        },
        raise);
    const std::unique_ptr<bool[]> by_keyword(new bool[count + 1]());
    if (py::hasattr(host, "by_keyword")) {
        const py::list keywords = host.attr("by_keyword");
        for (std::size_t k = 0; k < count && k < keywords.size(); ++k) {
            by_keyword[k] = keywords[k].cast<bool>();
        }
    }
    const api::Wording words{api::Dialect::python, by_keyword.get()};
    const api::CheckResult checked =
        api::check_call(plugin, views.data(), static_cast<std::int32_t>(count), output_count, words,
                        api::KernelSlots{kernels.data(), kernels.size(), 0});
    if (checked.error) {
        raise(checked.error);
    }
    for (std::size_t w = 0; w < checked.warning_count; ++w) {
        host.attr("warning")(checked.warnings[w].reason, checked.warnings[w].message);
    }
    const api::CheckedCall& call = checked.call;

    PythonSide side;
    api::SolveResult solved;
    if (plugin.task == api::Task::gradient) {
        py::array_t<double> result = allocated(
            "the result", [&] { return new_column(call.n_vars); }, raise);
        double* destination = result.mutable_data();
        solved = without_gil(
            side, [&] { return run_entry(plugin, call, destination, Interrupt{&side}); });
        if (solved.status != api::Status::ok) raise(solved.failure);
        return std::move(result);
    }

    // The optimised copy of the caller's alpha, with its shape.
    const Described& alpha_in =
        described[static_cast<std::size_t>(plugin.position_of(api::Role::alpha))];
    std::vector<py::ssize_t> shape;
    const auto alpha_array = py::reinterpret_borrow<py::array>(alpha_in.owner);
    for (py::ssize_t d = 0; d < alpha_array.ndim(); ++d) shape.push_back(alpha_array.shape(d));
    auto alpha = allocated(
        "the result", [&] { return py::array_t<double, py::array::f_style>(shape); }, raise);
    if (alpha.size() > 0) {
        std::memcpy(alpha.mutable_data(), alpha_in.view.data,
                    static_cast<std::size_t>(alpha.size()) * sizeof(double));
    }
    // The info arrays, each a new 1-D array of its length.
    api::OptimizerOutputs outputs;
    outputs.alpha = alpha.mutable_data();
    outputs.info = true;
    py::array_t<double> arrays[api::kInfoArrayCount];
    for (std::size_t a = 0; a < api::kInfoArrayCount; ++a) {
        const auto length = api::info_array_length(call, static_cast<api::InfoArray>(a));
        arrays[a] = allocated(
            "the info struct", [&] { return new_column(length); }, raise);
        outputs.arrays[a] = arrays[a].mutable_data();
    }
    solved = without_gil(
        side, [&] { return run_entry(plugin, call, outputs, Sink{&side}, Interrupt{&side}); });
    if (solved.status != api::Status::ok) raise(solved.failure);

    py::list info;
    for (const api::InfoField& field : api::info_fields(solved.report)) {
        py::object value;
        switch (field.kind) {
            case api::InfoKind::number: value = py::float_(field.number); break;
            case api::InfoKind::count:
                value = py::int_(static_cast<long long>(field.number));
                break;
            case api::InfoKind::text: value = py::str(field.text); break;
            case api::InfoKind::array: value = arrays[static_cast<std::size_t>(field.array)]; break;
        }
        info.append(py::make_tuple(field.name, value));
    }
    if (solved.warning) {
        host.attr("warning")(solved.warning.reason, solved.warning.message);
    }
    const api::StopSummary summary = api::stop_summary(solved.report);
    return py::make_tuple(alpha, info,
                          py::make_tuple(summary.status, summary.success, summary.message));
}

// kernel_tensor(K): the (S, N, S) tensor, in Fortran order, of the kernel
// description K (described as call() takes a tensor's), built with the GIL
// released; host raises the errors as for a call.
py::object kernel_tensor(const py::object& input, const py::object& host) {
    const auto raise = [&host](const api::Diagnostic& error) {
        const py::object exception =
            host.attr("error")(error.reason, error.argument, error.message);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
        throw py::error_already_set();
    };
    Described described;
    std::vector<BaseKernel> kernels;
    allocated(
        "the descriptions of the inputs",
        [&] {
            describe(input, described, nullptr);
            kernels.resize(static_cast<std::size_t>(api::kernel_slots_of(described.view)));
            return true;
        },
        raise);
    api::KernelSlots slots{kernels.data(), kernels.size(), 0};
    const api::DescriptionChecks checks(&described.view, api::kernel_tensor_inputs,
                                        api::Wording{api::Dialect::python, nullptr});
    const api::TensorBuild build = checks.builder(1, 1, slots);
    if (build.error) raise(build.error);
    const std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(build.dimensions[0]),
                                            static_cast<py::ssize_t>(build.dimensions[1]),
                                            static_cast<py::ssize_t>(build.dimensions[2])};
    auto tensor = allocated(
        "the tensor", [&] { return py::array_t<double, py::array::f_style>(shape); },
        [&](const api::Diagnostic&) { raise(checks.tensor_out_of_memory(build)); });
    if (tensor.size() > 0) {
        double* destination = tensor.mutable_data();
        // Ctrl-C stops the build between two columns, as it stops a solve.
        PythonSide side;
        side.release_gil();
        const bool built = build_point_kernel_tensor(
            build.description.points, build.description.kernels, build.description.num_kernels,
            destination, coupled_smo_python::Interrupt{&side});
        side.take_gil();
        if (side.restore_pending()) throw py::error_already_set();
        if (!built)
            raise(api::make_diagnostic("interrupted", 0, "interrupted by the user (Ctrl-C)"));
    }
    return std::move(tensor);
}

// The tables the Python side builds its functions from: each plug-in's
// inputs (None for a place never read) and its parameters (every place by
// its name).
py::list plugins() {
    py::list result;
    for (const api::PluginSpec* plugin : api::kPlugins) {
        py::list inputs;
        py::list parameters;
        for (std::int32_t k = 0; k < plugin->input_count; ++k) {
            const char* name = plugin->inputs[k].name;
            inputs.append(name != nullptr ? py::object(py::str(name)) : py::object(py::none()));
            parameters.append(plugin->parameter_name(k));
        }
        py::dict entry;
        entry["name"] = plugin->name;
        entry["inputs"] = inputs;
        entry["parameters"] = parameters;
        entry["optimizer"] = plugin->task == api::Task::optimize;
        entry["coupled"] = plugin->kernel == api::Kernel::coupled;
        result.append(entry);
    }
    return result;
}

py::list options() {
    py::list result;
    for (const api::OptionSpec& option : api::kOptimizerOptions) {
        result.append(py::make_tuple(option.name, option.keyword, option.needs));
    }
    return result;
}

py::list info_field_names() {
    py::list result;
    for (const api::InfoField& field : api::info_fields(api::RunReport{})) {
        result.append(field.name);
    }
    return result;
}

}  // namespace

PYBIND11_MODULE(_solver, m) {
    m.doc() = "The solver layer of coupled_smo, as the Python host sees it (internal).";
    m.def("call", &call, py::arg("plugin"), py::arg("inputs"), py::arg("outputs"), py::arg("host"));
    m.def("kernel_tensor", &kernel_tensor, py::arg("K"), py::arg("host"));
    m.def("plugins", &plugins);
    m.def("options", &options);
    m.def("info_fields", &info_field_names);
    // From Python's first exit hook on, the solves on other threads stop and
    // never take the GIL again (python_side.hpp).
    py::module_::import("atexit").attr("register")(
        py::cpp_function([] { coupled_smo_python::interrupts::python_exiting.store(true); }));
}
