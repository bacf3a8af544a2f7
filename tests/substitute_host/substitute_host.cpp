#include "substitute_host.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "mex.h"

struct mxArray_tag {
    std::size_t rows = 0;
    std::size_t columns = 0;
    substitute_host::ArrayOptions options;
    std::vector<double> data;
    std::string text;  // the characters of a char array
};

namespace substitute_host {
namespace {

std::size_t live_count = 0;
std::string console;
std::vector<Warning> warning_log;

std::string format_text(const char* format, std::va_list args) {
    std::va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

mxArray* new_array() {
    ++live_count;
    return new mxArray_tag();
}

}  // namespace

mxArray* make_array(std::size_t rows, std::size_t columns, const std::vector<double>& values,
                    ArrayOptions options) {
    mxArray* array = new_array();
    array->rows = rows;
    array->columns = columns;
    array->options = options;
    array->data = values;
    array->data.resize(rows * columns, 0.0);
    return array;
}

mxArray* make_column(const std::vector<double>& values) {
    return make_array(values.size(), 1, values);
}

mxArray* make_scalar(double value) { return make_array(1, 1, {value}); }

mxArray* make_text(const std::string& text) {
    ArrayOptions options;
    options.array_class = ArrayClass::char_class;
    mxArray* array = make_array(1, text.size(), {}, options);
    array->text = text;
    return array;
}

std::size_t live_arrays() { return live_count; }

const std::string& console_text() { return console; }
void clear_console() { console.clear(); }

const std::vector<Warning>& warnings() { return warning_log; }
void clear_warnings() { warning_log.clear(); }

ArrayPool::~ArrayPool() {
    for (mxArray* array : arrays_) {
        mxDestroyArray(array);
    }
}

mxArray* ArrayPool::keep(mxArray* array) {
    arrays_.push_back(array);
    return array;
}

mxArray* call(MexFunction function, ArrayPool& pool, const std::vector<mxArray*>& inputs) {
    std::vector<const mxArray*> prhs(inputs.begin(), inputs.end());
    mxArray* plhs[1] = {nullptr};
    function(1, plhs, static_cast<int>(prhs.size()), prhs.data());
    return plhs[0] ? pool.keep(plhs[0]) : nullptr;
}

std::vector<double> values_of(const mxArray* array) { return array->data; }

}  // namespace substitute_host

using substitute_host::ArrayClass;

double* mxGetPr(const mxArray* array) {
    return const_cast<double*>(array->data.empty() ? nullptr : array->data.data());
}
mwSize mxGetM(const mxArray* array) { return array->rows; }
mwSize mxGetN(const mxArray* array) { return array->columns; }
mwSize mxGetNumberOfElements(const mxArray* array) { return array->rows * array->columns; }
double mxGetScalar(const mxArray* array) { return array->data.empty() ? 0.0 : array->data[0]; }
bool mxIsDouble(const mxArray* array) {
    return array->options.array_class == ArrayClass::double_class;
}
const char* mxGetClassName(const mxArray* array) {
    switch (array->options.array_class) {
        case ArrayClass::double_class:
            return "double";
        case ArrayClass::single_class:
            return "single";
        case ArrayClass::char_class:
            return "char";
        case ArrayClass::logical_class:
            return "logical";
    }
    return "unknown";
}
bool mxIsComplex(const mxArray* array) { return array->options.complex; }
bool mxIsSparse(const mxArray* array) { return array->options.sparse; }
bool mxIsEmpty(const mxArray* array) { return array->rows == 0 || array->columns == 0; }
bool mxIsChar(const mxArray* array) { return array->options.array_class == ArrayClass::char_class; }

// As the host does: 0 when the text and its terminating zero fit, else 1
// (with as much text as fits); 1 for an array that is not text.
int mxGetString(const mxArray* array, char* buffer, mwSize length) {
    if (!mxIsChar(array) || length == 0) {
        return 1;
    }
    const std::size_t copied = array->text.size() < length ? array->text.size() : length - 1;
    array->text.copy(buffer, copied);
    buffer[copied] = '\0';
    return copied == array->text.size() ? 0 : 1;
}

mxArray* mxDuplicateArray(const mxArray* array) {
    mxArray* copy = substitute_host::new_array();
    *copy = *array;
    return copy;
}

mxArray* mxCreateDoubleMatrix_700(int rows, int columns, mxComplexity complexity) {
    substitute_host::ArrayOptions options;
    options.complex = complexity == mxCOMPLEX;
    return substitute_host::make_array(static_cast<std::size_t>(rows),
                                       static_cast<std::size_t>(columns), {}, options);
}

void mxDestroyArray(mxArray* array) {
    if (array != nullptr) {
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
    substitute_host::warning_log.push_back({identifier, text});
}

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = substitute_host::format_text(format, args);
    va_end(args);
    throw substitute_host::HostError(identifier, text);
}
