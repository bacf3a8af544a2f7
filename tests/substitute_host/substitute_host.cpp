/*
 * Runs a plug-in's MEX function inside a test process and keeps account of what it does. Tests
 * build inputs with the make_ functions and pass them through call_for_outputs, which hands the
 * outputs to an ArrayPool and frees leftover mxMalloc blocks. The mx and mex functions the plug-in
 * calls work on the same file-level state: counts of live arrays and blocks, an allocation budget,
 * console text, logged warnings and the interrupt schedule. That state has no locking and mostly
 * carries over from one call to the next, so a test must arm, reset or clear the parts it relies
 * on.
 */
#include "substitute_host.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mex.h"

// One array of any kind. The element count follows from the dimensions, and data holds that many
// doubles, except in structs and cells, where it is empty. There is no destructor that follows the
// owned pointers, so an array has to end in mxDestroyArray; a plain delete would lose its children
// and leave live_count too high.
struct mxArray_tag {
    std::vector<mwSize> dimensions = {0, 0};  // at least two
    substitute_host::ArrayOptions options;
    std::vector<double> data;
    std::string text;  // a char array's characters
    // A 1 x 1 struct's fields, each owning its value; empty for other arrays.
    bool is_struct = false;
    std::vector<std::pair<std::string, mxArray*>> fields;
    // A cell's elements, each owned.
    bool is_cell = false;
    std::vector<mxArray*> cells;
};

namespace substitute_host {
namespace {

// Raised in new_array and lowered in mxDestroyArray. Arrays nested in structs and cells count as
// well.
std::size_t live_count = 0;
// The mxMalloc blocks not yet released. Membership decides whether mxFree may release a pointer.
std::set<void*> blocks;
// How many blocks were outstanding when the last call ended, taken before they were freed.
std::size_t blocks_left = 0;
// The plug-in's own allocations through the host that may still succeed;
// armed by fail_allocations_after.
bool allocations_limited = false;
std::size_t allocations_left = 0;
std::string console;
std::vector<Warning> warning_log;

// The Ctrl-C flag: polls answer true from poll number interrupt_at + 1 on,
// unless it was cleared; no interrupt is scheduled when `scheduled` is false.
bool scheduled = false;
bool cleared = false;
std::size_t interrupt_at = 0;
std::size_t polls = 0;

std::string format_text(const char* format, std::va_list args) {
    std::va_list copy;
    // The first vsnprintf only measures, but it uses up the list it is given, so it gets a copy
    // and args stays fresh for the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Covers both an empty result and a negative length, which reports a formatting error.
    if (length <= 0) {
        return {};
    }
    // One character more for the terminating zero vsnprintf writes, cut off again below: "%d" with
    // 42 measures 2, formats into 3 and ends as a string of 2.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

mxArray* new_array() {
    ++live_count;
    return new mxArray_tag();
}

// Before an array the plug-in asks for: fails as Octave's allocator does,
// with std::bad_alloc, once the armed count is used up.
void plugin_allocation() {
    if (allocations_limited) {
        // The count stays at zero once used up, so every later request fails too, until
        // allocations_succeed or a new fail_allocations_after.
        if (allocations_left == 0) {
            throw std::bad_alloc();
        }
        --allocations_left;
    }
}

}  // namespace

mxArray* make_array(std::size_t rows, std::size_t columns, const std::vector<double>& values,
                    ArrayOptions options) {
    return make_array(std::vector<std::size_t>{rows, columns}, values, options);
}

// The tests' own way to make arrays: it does not touch the allocation budget, so inputs can be
// built while failures are armed. The mxCreate functions charge the budget first and then come
// here.
mxArray* make_array(const std::vector<std::size_t>& dimensions, const std::vector<double>& values,
                    ArrayOptions options) {
    mxArray* array = new_array();
    array->dimensions.assign(dimensions.begin(), dimensions.end());
    // Pads to two dimensions with ones, then drops trailing ones beyond the second: {3} becomes 3
    // x 1, and {2, 3, 1, 1} becomes 2 x 3. A trailing zero stays, since it makes the array empty.
    array->dimensions.resize(std::max<std::size_t>(array->dimensions.size(), 2), 1);
    while (array->dimensions.size() > 2 && array->dimensions.back() == 1) {
        array->dimensions.pop_back();
    }
    array->options = options;
    array->data = values;
    // Needs the final dimensions. Missing values become 0.0 and surplus ones are dropped, so
    // passing {} gives an array of zeros.
    array->data.resize(mxGetNumberOfElements(array), 0.0);
    return array;
}

mxArray* make_column(const std::vector<double>& values) {
    return make_array(values.size(), 1, values);
}

mxArray* make_scalar(double value) { return make_array(1, 1, {value}); }

// The characters live in text alone; data holds a zero for each of them. Empty text gives 1 x 0
// here, but 0 x 0 from mxCreateString.
mxArray* make_text(const std::string& text) {
    ArrayOptions options;
    options.array_class = ArrayClass::char_class;
    mxArray* array = make_array(1, text.size(), {}, options);
    array->text = text;
    return array;
}

std::size_t live_arrays() { return live_count; }

// With k = 2, two requests succeed and the third throws. Each mxCreate call, mxDuplicateArray and
// mxMalloc takes one from the same budget.
void fail_allocations_after(std::size_t k) {
    allocations_limited = true;
    allocations_left = k;
}

void allocations_succeed() { allocations_limited = false; }

// Takes over the field values, which are destroyed with the struct. Clearing data removes the one
// zero that make_array put in for a 1 x 1 array, so mxGetPr gives null while the element count
// stays 1.
mxArray* make_struct(const std::vector<std::pair<std::string, mxArray*>>& fields) {
    mxArray* array = make_array(1, 1, {});
    array->data.clear();
    array->is_struct = true;
    array->fields = fields;
    return array;
}

mxArray* make_cell(std::size_t rows, std::size_t columns, const std::vector<mxArray*>& elements) {
    mxArray* array = make_array(rows, columns, {});
    array->data.clear();
    array->is_cell = true;
    array->cells = elements;
    // Cells without a given element become null, which mxDestroyArray accepts.
    array->cells.resize(rows * columns, nullptr);
    return array;
}

std::size_t live_blocks() { return blocks.size(); }
std::size_t blocks_left_by_last_call() { return blocks_left; }

// Starts a new schedule and count of polls. With k = 2, the first two polls answer false and the
// third true; with k = 0 the interrupt is pending at once.
void interrupt_after_polls(std::size_t k) {
    scheduled = true;
    cleared = false;
    interrupt_at = k;
    polls = 0;
}

void no_interrupt() {
    scheduled = false;
    cleared = false;
    polls = 0;
}

std::size_t interrupt_polls() { return polls; }

bool interrupt_is_pending() { return scheduled && !cleared && polls >= interrupt_at; }

const std::string& console_text() { return console; }
void clear_console() { console.clear(); }

const std::vector<Warning>& warnings() { return warning_log; }
void clear_warnings() { warning_log.clear(); }

// The pool owns what it keeps, nested arrays included. An array must therefore be kept only once
// and not be destroyed elsewhere.
ArrayPool::~ArrayPool() {
    for (mxArray* array : arrays_) {
        mxDestroyArray(array);
    }
}

mxArray* ArrayPool::keep(mxArray* array) {
    arrays_.push_back(array);
    return array;
}

// The output vector has at least one element, so taking the first is valid; it is null if the
// function did not set it.
mxArray* call(MexFunction function, ArrayPool& pool, const std::vector<mxArray*>& inputs) {
    return call_for_outputs(function, pool, inputs, 1)[0];
}

std::vector<mxArray*> call_for_outputs(MexFunction function, ArrayPool& pool,
                                       const std::vector<mxArray*>& inputs, int outputs) {
    std::vector<const mxArray*> prhs(inputs.begin(), inputs.end());
    // Output 0 is always there, as in the hosts, even when no output is asked for.
    std::vector<mxArray*> plhs(static_cast<std::size_t>(outputs > 1 ? outputs : 1), nullptr);
    // Used on the normal and the throwing path alike. The count is stored before the set is
    // emptied, so a test can still see what the plug-in left behind.
    const auto free_blocks = [] {
        blocks_left = blocks.size();
        for (void* block : blocks) {
            std::free(block);
        }
        blocks.clear();
    };
    try {
        // The function gets the requested output count unchanged, so it can see 0 although plhs
        // has one slot.
        function(outputs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
    } catch (...) {
        // A HostError or bad_alloc from the plug-in goes on to the test after the cleanup, so one
        // failing call leaves no blocks to be counted in the next.
        free_blocks();
        throw;
    }
    free_blocks();
    for (mxArray* output : plhs) {
        // Slots the plug-in did not fill stay null in the returned vector and are not kept. The
        // inputs are not added to the pool here.
        if (output != nullptr) {
            pool.keep(output);
        }
    }
    return plhs;
}

std::vector<double> values_of(const mxArray* array) { return array->data; }

// The struct still owns the result. Null means either that there is no such field or that its
// value was not set.
const mxArray* field_of(const mxArray* array, const std::string& name) {
    for (const auto& field : array->fields) {
        if (field.first == name) {
            return field.second;
        }
    }
    return nullptr;
}

std::vector<std::string> field_names_of(const mxArray* array) {
    std::vector<std::string> names;
    for (const auto& field : array->fields) {
        names.push_back(field.first);
    }
    return names;
}

std::string text_of(const mxArray* array) { return array->text; }

}  // namespace substitute_host

using substitute_host::ArrayClass;

double* mxGetPr(const mxArray* array) {
    // Null for arrays without data, such as empty ones, structs and cells. The pointer leads into
    // the array's own storage, so writes change the array.
    return const_cast<double*>(array->data.empty() ? nullptr : array->data.data());
}
mwSize mxGetM(const mxArray* array) { return array->dimensions[0]; }
// As the hosts count it: every dimension past the first.
mwSize mxGetN(const mxArray* array) {
    // The mwSize seed makes the whole product run in mwSize rather than int. Dimensions {2, 3, 4}
    // give 12, and mxGetNumberOfElements then gives 24.
    return std::accumulate(array->dimensions.begin() + 1, array->dimensions.end(), mwSize{1},
                           std::multiplies<>());
}
mwSize mxGetNumberOfElements(const mxArray* array) { return array->dimensions[0] * mxGetN(array); }
mwSize mxGetNumberOfDimensions(const mxArray* array) { return array->dimensions.size(); }
const mwSize* mxGetDimensions(const mxArray* array) { return array->dimensions.data(); }
double mxGetScalar(const mxArray* array) { return array->data.empty() ? 0.0 : array->data[0]; }
bool mxIsDouble(const mxArray* array) {
    return !array->is_struct && !array->is_cell &&
           array->options.array_class == ArrayClass::double_class;
}
const char* mxGetClassName(const mxArray* array) {
    // The struct and cell flags go first, because such arrays still carry a class in their
    // options.
    if (array->is_struct) {
        return "struct";
    }
    if (array->is_cell) {
        return "cell";
    }
    switch (array->options.array_class) {
        case ArrayClass::double_class: return "double";
        case ArrayClass::single_class: return "single";
        case ArrayClass::char_class: return "char";
        case ArrayClass::logical_class: return "logical";
        case ArrayClass::int32_class: return "int32";
    }
    return "unknown";
}
bool mxIsComplex(const mxArray* array) { return array->options.complex; }
bool mxIsSparse(const mxArray* array) { return array->options.sparse; }
bool mxIsEmpty(const mxArray* array) { return mxGetNumberOfElements(array) == 0; }
bool mxIsChar(const mxArray* array) { return array->options.array_class == ArrayClass::char_class; }
bool mxIsLogical(const mxArray* array) {
    return array->options.array_class == ArrayClass::logical_class;
}
bool mxIsNumeric(const mxArray* array) {
    return !array->is_struct && !array->is_cell &&
           (array->options.array_class == ArrayClass::double_class ||
            array->options.array_class == ArrayClass::single_class ||
            array->options.array_class == ArrayClass::int32_class);
}
bool mxIsSingle(const mxArray* array) {
    return !array->is_struct && array->options.array_class == ArrayClass::single_class;
}

int mxGetNumberOfFields(const mxArray* array) { return static_cast<int>(array->fields.size()); }
// The field number is not checked, so it must be below mxGetNumberOfFields. The pointer belongs to
// the struct and must not be used after it is destroyed.
const char* mxGetFieldNameByNumber(const mxArray* array, int field) {
    return array->fields[static_cast<std::size_t>(field)].first.c_str();
}
mxArray* mxGetFieldByNumber(const mxArray* array, mwSize index, int field) {
    return index == 0 ? array->fields[static_cast<std::size_t>(field)].second : nullptr;
}

// As the host does: 0 when the text and its terminating zero fit, else 1
// (with as much text as fits); 1 for an array that is not text.
int mxGetString(const mxArray* array, char* buffer, mwSize length) {
    if (!mxIsChar(array) || length == 0) {
        return 1;
    }
    // Leaves room for the zero: "hello" in a buffer of 5 is cut to "hell" and returns 1, while a
    // buffer of 6 takes it whole and returns 0.
    const std::size_t copied = array->text.size() < length ? array->text.size() : length - 1;
    array->text.copy(buffer, copied);
    buffer[copied] = '\0';
    return copied == array->text.size() ? 0 : 1;
}

mxArray* mxDuplicateArray(const mxArray* array) {
    substitute_host::plugin_allocation();
    mxArray* copy = substitute_host::new_array();
    *copy = *array;
    return copy;
}

mxArray* mxCreateDoubleMatrix_700(int rows, int columns, mxComplexity complexity) {
    // Charged before anything is made, so an armed failure leaves no half-made array and
    // live_count unchanged.
    substitute_host::plugin_allocation();
    substitute_host::ArrayOptions options;
    // Sets only the flag; data still holds one double per element.
    options.complex = complexity == mxCOMPLEX;
    return substitute_host::make_array(static_cast<std::size_t>(rows),
                                       static_cast<std::size_t>(columns), {}, options);
}

mxArray* mxCreateNumericArray_700(mwSize dimension_count, const mwSize* dimensions,
                                  mxClassID class_id, mxComplexity complexity) {
    // Checked ahead of the budget, so a refused class uses up none of it. The logic_error sets a
    // wrong use of this host apart from a HostError the plug-in raises.
    if (class_id != mxDOUBLE_CLASS) {
        throw std::logic_error("the substitute host makes double arrays only");
    }
    substitute_host::plugin_allocation();
    substitute_host::ArrayOptions options;
    options.complex = complexity == mxCOMPLEX;
    return substitute_host::make_array(
        std::vector<std::size_t>(dimensions, dimensions + dimension_count), {}, options);
}

mxArray* mxCreateDoubleScalar(double value) {
    substitute_host::plugin_allocation();
    return substitute_host::make_scalar(value);
}

mxArray* mxCreateString(const char* text) {
    substitute_host::plugin_allocation();
    substitute_host::ArrayOptions options;
    options.array_class = ArrayClass::char_class;
    const std::string characters(text);
    mxArray* array =
        substitute_host::make_array(characters.empty() ? 0 : 1, characters.size(), {}, options);
    array->text = characters;
    return array;
}

mxArray* mxCreateStructMatrix(int rows, int columns, int field_count, const char** field_names) {
    if (rows != 1 || columns != 1) {
        throw std::logic_error("the substitute host makes 1 x 1 structs only");
    }
    substitute_host::plugin_allocation();
    mxArray* array = substitute_host::make_array(1, 1, {});
    array->data.clear();
    array->is_struct = true;
    for (int f = 0; f < field_count; ++f) {
        // Fields start without a value; mxSetField fills them in, and mxGetFieldByNumber returns
        // null until then.
        array->fields.emplace_back(field_names[f], nullptr);
    }
    return array;
}

void mxSetField(mxArray* array, int index, const char* name, mxArray* value) {
    if (!array->is_struct || index != 0) {
        throw std::logic_error("mxSetField on something that is not a 1 x 1 struct");
    }
    for (auto& field : array->fields) {
        if (field.first == name) {
            // The struct takes over the new value and destroys the old one first, so pointers
            // fetched earlier from this field are no longer valid.
            mxDestroyArray(field.second);
            field.second = value;
            return;
        }
    }
    throw std::logic_error(std::string("mxSetField: no field ") + name);
}

bool mxIsStruct(const mxArray* array) { return array->is_struct; }
bool mxIsCell(const mxArray* array) { return array->is_cell; }
mxArray* mxGetCell(const mxArray* array, mwIndex index) {
    // An index past the end gives null, just as an unset cell does.
    return index < array->cells.size() ? array->cells[index] : nullptr;
}

void* mxMalloc(std::size_t bytes) {
    substitute_host::plugin_allocation();
    // Asks for at least one byte, since malloc(0) may return null, which would look like a failed
    // allocation.
    void* block = std::malloc(bytes > 0 ? bytes : 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    substitute_host::blocks.insert(block);
    return block;
}

void mxFree(void* block) {
    // A pointer that is not in the set is ignored rather than passed to free.
    if (block != nullptr && substitute_host::blocks.erase(block) == 1) {
        std::free(block);
    }
}

// Destroys fields and cells before the array itself. Null is accepted because unset fields and
// cells are null.
void mxDestroyArray(mxArray* array) {
    if (array != nullptr) {
        for (auto& field : array->fields) {
            mxDestroyArray(field.second);
        }
        for (mxArray* element : array->cells) {
            mxDestroyArray(element);
        }
        --substitute_host::live_count;
        delete array;
    }
}

int mexPrintf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = substitute_host::format_text(format, args);
    va_end(args);
    substitute_host::console += text;
    return static_cast<int>(text.size());
}

void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = substitute_host::format_text(format, args);
    va_end(args);
    // Only logged: the plug-in carries on after a warning, unlike after mexErrMsgIdAndTxt.
    substitute_host::warning_log.push_back({identifier, text});
}

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = substitute_host::format_text(format, args);
    va_end(args);
    // The message is a finished string by now, so the exception does not depend on the argument
    // list, which is already closed. The throw also unwinds the plug-in's frames and runs their
    // destructors.
    throw substitute_host::HostError(identifier, text);
}

// libut's interrupt flag, which the plug-ins declare themselves.
extern "C" bool utIsInterruptPending(void) {
    // Read before the poll is counted; the other way round, the interrupt would come one poll
    // early.
    const bool pending = substitute_host::interrupt_is_pending();
    ++substitute_host::polls;
    return pending;
}

extern "C" bool utSetInterruptPending(bool pending) {
    const bool was = substitute_host::interrupt_is_pending();
    if (pending) {
        // Setting the flag replaces the current schedule and restarts the poll count.
        substitute_host::interrupt_after_polls(0);
    } else if (was) {
        // Only an interrupt already pending is cleared, and it stays so until the next schedule.
        // One that is not yet due remains in place.
        substitute_host::cleared = true;
    }
    return was;
}
