// What the solver layer knows of one input: a host-neutral description that
// each host fills in from its own arrays (an mxArray, a NumPy array), so that
// the checks read every input the same way whichever host made it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smo::api {

// The classes the checks tell apart.
enum class ElementClass : std::int32_t {
    double_precision,  // real or complex doubles
    other_numeric,     // single and the integer classes
    logical,
    text,
    structure,
    cell,   // a cell array (in Python, a list or tuple where a description reads one)
    other,  // function handle, object
};

// Dimensions past this many are not kept; no input the plug-ins read has
// more than three, and the messages that print a size are cut long before.
inline constexpr std::size_t kMaxDimensions = 32;

struct ArrayView {
    ElementClass element = ElementClass::other;
    const char* class_name = "";  // as the host names it: "double", "int32", "cell"
    bool complex = false;
    bool sparse = false;
    // At least 2 dimensions, as the hosts count them (a scalar is 1x1, a
    // column n x 1).
    std::uint64_t dimension_count = 2;
    std::uint64_t dimensions[kMaxDimensions] = {};
    std::uint64_t element_count = 0;
    // The dimensions the caller's own array has where the host counts more
    // (a NumPy vector of n is the column n x 1 above with given_rank 1, a
    // NumPy scalar 1x1 with given_rank 0); -1: dimension_count. Only the
    // messages read it, to show a shape as the caller wrote it.
    std::int32_t given_rank = -1;
    // The real doubles in column-major order, for a double array.
    const double* data = nullptr;
    // For a tensor only: its doubles lie in row-major order instead (the last
    // index fastest, element (r, k, c) at r*S*N + S*k + c), read in place. A
    // host may say so for an S x N x S tensor, or an S x S one (N = 1), and
    // for both tensors of a call or neither; the MEX hosts never do.
    bool row_major = false;
    // For a logical or integer array: its class is one of those, and its
    // first element as a double (exact below 2^53), which the scalars take.
    bool integer_class = false;
    double first_value = 0.0;
    // The characters, NUL-terminated, for a text array.
    const char* text = nullptr;
    // For a 1x1 struct (an options struct): its fields' names and
    // descriptions, in the host's order.
    std::uint64_t field_count = 0;
    const char* const* field_names = nullptr;
    const ArrayView* fields = nullptr;
    // For a cell that is read (the kernels of a kernel description): its
    // elements' descriptions, element_count of them in column-major order;
    // null for a cell whose elements are not described.
    const ArrayView* elements = nullptr;

    bool empty() const { return element_count == 0; }
    std::uint64_t rows() const { return dimensions[0]; }
    std::uint64_t dimension(std::uint64_t d) const {
        return d < kMaxDimensions ? dimensions[d] : 1;
    }
    bool is_real_full_double() const {
        return element == ElementClass::double_precision && !complex && !sparse;
    }
    // A scalar may also be logical or of an integer class; its value converts
    // exactly (an integer beyond 2^53 to the nearest double, which every
    // check then treats as it would that double).
    bool is_real_number() const {
        return is_real_full_double() ||
               ((element == ElementClass::logical ||
                 (element == ElementClass::other_numeric && integer_class)) &&
                !complex && !sparse);
    }
    double number() const { return data != nullptr ? data[0] : first_value; }
};

}  // namespace smo::api
