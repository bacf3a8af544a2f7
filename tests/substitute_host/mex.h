// A small stand-in for the MEX host, written for this project's unit tests and
// fuzzers: dense double arrays of any number of dimensions (with class,
// complexity and sparsity flags so that input checks can be exercised), a console that tests can
// read, and an error call that throws HostError instead of unwinding into a host.
#ifndef SMO_SUBSTITUTE_MEX_H
#define SMO_SUBSTITUTE_MEX_H

#include <cstddef>

typedef std::size_t mwSize;
typedef std::size_t mwIndex;
typedef struct mxArray_tag mxArray;

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };
// The one class the plug-ins create arrays of, by number as the hosts have it.
enum mxClassID { mxDOUBLE_CLASS = 6 };

// The 32-bit-compatible array API: the array constructors are the _700 ones.
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxCreateNumericArray mxCreateNumericArray_700

double* mxGetPr(const mxArray* array);
mwSize mxGetM(const mxArray* array);
mwSize mxGetN(const mxArray* array);
mwSize mxGetNumberOfElements(const mxArray* array);
mwSize mxGetNumberOfDimensions(const mxArray* array);
const mwSize* mxGetDimensions(const mxArray* array);
double mxGetScalar(const mxArray* array);
bool mxIsDouble(const mxArray* array);
const char* mxGetClassName(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsEmpty(const mxArray* array);
bool mxIsChar(const mxArray* array);
bool mxIsLogical(const mxArray* array);
bool mxIsNumeric(const mxArray* array);
bool mxIsSingle(const mxArray* array);
int mxGetString(const mxArray* array, char* buffer, mwSize length);
mxArray* mxDuplicateArray(const mxArray* array);
mxArray* mxCreateDoubleMatrix_700(int rows, int columns, mxComplexity complexity);
mxArray* mxCreateNumericArray_700(mwSize dimension_count, const mwSize* dimensions,
                                  mxClassID class_id, mxComplexity complexity);
void mxDestroyArray(mxArray* array);
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateString(const char* text);
mxArray* mxCreateStructMatrix(int rows, int columns, int field_count, const char** field_names);
void mxSetField(mxArray* array, int index, const char* name, mxArray* value);
bool mxIsStruct(const mxArray* array);
int mxGetNumberOfFields(const mxArray* array);
const char* mxGetFieldNameByNumber(const mxArray* array, int field);
mxArray* mxGetFieldByNumber(const mxArray* array, mwSize index, int field);
bool mxIsCell(const mxArray* array);
mxArray* mxGetCell(const mxArray* array, mwIndex index);
void* mxMalloc(std::size_t bytes);
void mxFree(void* block);

int mexPrintf(const char* format, ...);
[[noreturn]] void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...);

#endif
