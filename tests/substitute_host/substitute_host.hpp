// Test-side controls of the substitute host.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mex.h"

namespace substitute_host {

// What mexErrMsgIdAndTxt throws.
struct HostError : std::runtime_error {
    HostError(std::string identifier_, const std::string& message)
        : std::runtime_error(message), identifier(std::move(identifier_)) {}
    std::string identifier;
};

enum class ArrayClass { double_class, single_class, char_class, logical_class, int32_class };

struct ArrayOptions {
    ArrayClass array_class = ArrayClass::double_class;
    bool complex = false;
    bool sparse = false;
};

// A rows x columns array holding `values` in column-major order (padded with
// zeros, or cut, to rows*columns).
mxArray* make_array(std::size_t rows, std::size_t columns, const std::vector<double>& values,
                    ArrayOptions options = {});
// An array of the given dimensions, trailing singletons past the second
// dropped as the hosts do (4 x 1 x 4 stays, 4 x 4 x 1 becomes 4 x 4).
mxArray* make_array(const std::vector<std::size_t>& dimensions, const std::vector<double>& values,
                    ArrayOptions options = {});
mxArray* make_column(const std::vector<double>& values);
mxArray* make_scalar(double value);
// A 1 x length char array holding text.
mxArray* make_text(const std::string& text);

// Arrays created through the host and not yet destroyed.
std::size_t live_arrays();

// The plug-in's next k arrays (mxCreateNumericArray, mxCreate...) succeed and
// the one after fails with std::bad_alloc, as Octave's allocator does, until
// allocations_succeed().
void fail_allocations_after(std::size_t k);
void allocations_succeed();

// A 1 x 1 struct with the given fields, which it owns.
mxArray* make_struct(const std::vector<std::pair<std::string, mxArray*>>& fields);
// A rows x columns cell of the given elements in column-major order, which
// it owns.
mxArray* make_cell(std::size_t rows, std::size_t columns, const std::vector<mxArray*>& elements);

// Blocks from mxMalloc not yet freed. As the hosts do, call and
// call_for_outputs free what a call left when it returns or raises; how
// many blocks the last call left so is blocks_left_by_last_call().
std::size_t live_blocks();
std::size_t blocks_left_by_last_call();

// Ctrl-C, as MATLAB's libut shows it (utIsInterruptPending). After
// interrupt_after_polls(k) the first k polls answer false and every later one
// true, until the plug-in clears the flag (utSetInterruptPending(false)) or a
// test calls no_interrupt(), which also resets the poll count.
void interrupt_after_polls(std::size_t k);
void no_interrupt();
std::size_t interrupt_polls();  // polls since the last interrupt_after_polls or no_interrupt
bool interrupt_is_pending();    // the flag as a poll now would see it, not counted

// Everything printed through mexPrintf since the last clear.
const std::string& console_text();
void clear_console();

// The warnings raised through mexWarnMsgIdAndTxt since the last clear.
struct Warning {
    std::string identifier;
    std::string message;
};
const std::vector<Warning>& warnings();
void clear_warnings();

// Owns the arrays a test builds, destroying them at the end of the test.
class ArrayPool {
public:
    ArrayPool() = default;
    ArrayPool(const ArrayPool&) = delete;
    ArrayPool& operator=(const ArrayPool&) = delete;
    ~ArrayPool();
    mxArray* keep(mxArray* array);
    mxArray* column(const std::vector<double>& values) { return keep(make_column(values)); }
    mxArray* scalar(double value) { return keep(make_scalar(value)); }
    mxArray* text(const std::string& value) { return keep(make_text(value)); }
    mxArray* array(std::size_t rows, std::size_t columns, const std::vector<double>& values,
                   ArrayOptions options = {}) {
        return keep(make_array(rows, columns, values, options));
    }
    mxArray* array(const std::vector<std::size_t>& dimensions, const std::vector<double>& values,
                   ArrayOptions options = {}) {
        return keep(make_array(dimensions, values, options));
    }

private:
    std::vector<mxArray*> arrays_;
};

// Calls a mexFunction with the given inputs and takes ownership of output 0.
using MexFunction = void (*)(int, mxArray*[], int, const mxArray*[]);
mxArray* call(MexFunction function, ArrayPool& pool, const std::vector<mxArray*>& inputs);

// Calls a mexFunction asking for `outputs` outputs and takes ownership of
// every output it sets; the vector holds at least output 0.
std::vector<mxArray*> call_for_outputs(MexFunction function, ArrayPool& pool,
                                       const std::vector<mxArray*>& inputs, int outputs);

// The data of an array as a vector.
std::vector<double> values_of(const mxArray* array);

// A struct's field (null when there is none), its field names in order, and
// a char array's text.
const mxArray* field_of(const mxArray* array, const std::string& name);
std::vector<std::string> field_names_of(const mxArray* array);
std::string text_of(const mxArray* array);

}  // namespace substitute_host
