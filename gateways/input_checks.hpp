// The checks every gateway runs on its inputs before it allocates anything,
// so that no call can read past an array, index outside the kernel tensor or
// the per-group scratch, hand an out-of-range double to a truncation, or read
// an array of the wrong shape as another problem. A failed check raises a host
// error "<plugin>:<reason>" whose message names the argument by its position
// in the call (counted from 1) and its name, what it needs and what it got;
// since nothing exists yet, the error leaks nothing. Positions are 0-based in
// the code, as the host's input list counts them.
//
// Each check that yields a value (a scalar, the layout, the variable count)
// reads its input once and returns what the gateway would have read from it;
// every call whose inputs pass behaves exactly as it would unchecked.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "host_interface.hpp"
#include "kernel_layout.hpp"
#include "mex.h"

#if defined(__GNUC__)
#define SMO_PRINTF_LIKE(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define SMO_PRINTF_LIKE(format_index, first_arg)
#endif

namespace smo::host {

inline constexpr std::int64_t kInt32Max = 2147483647;

// Both halves of a coupled problem read their tags at the half-local index,
// 0 .. ceil(n_vars/2) - 1.
inline std::int32_t coupled_tag_count(std::int32_t n_vars) { return n_vars - n_vars / 2; }

// Truncation toward zero that saturates outside the 32-bit range (infinities
// included) instead of leaving it undefined. NaN must be excluded first.
inline std::int32_t saturating_truncation(double value) {
    if (value >= 2147483648.0) {
        return INT32_MAX;
    }
    if (value <= -2147483649.0) {
        return INT32_MIN;
    }
    return truncate_to_int32(value);
}

// True when value truncates toward zero to an integer from low to high; false
// for NaN. Truncation moves toward zero, so a positive bound is reached only
// from its own side (0.9 truncates to 0, not 1) and a non-positive one from
// one unit below (-0.9 truncates to 0).
inline bool truncates_into(double value, std::int64_t low, std::int64_t high) {
    const bool above =
        low > 0 ? value >= static_cast<double>(low) : value > static_cast<double>(low) - 1.0;
    const bool below =
        high < 0 ? value <= static_cast<double>(high) : value < static_cast<double>(high) + 1.0;
    return above && below;
}

class InputChecks {
public:
    // Checks that the input list holds every input the plug-in reads and that
    // each input it reads is a real, full double array. names[k] names input
    // k in the messages; a null name marks an input that is never read.
    template <std::size_t Count>
    InputChecks(const char* plugin, const char* const (&names)[Count], int nrhs,
                const mxArray* const prhs[])
        : plugin_(plugin), names_(names), prhs_(prhs) {
        if (nrhs < static_cast<int>(Count)) {
            fail("tooFewInputs", "%d input%s given; it needs %d", nrhs, plural(nrhs),
                 static_cast<int>(Count));
        }
        for (int k = 0; k < static_cast<int>(Count); ++k) {
            if (names[k] != nullptr) {
                require_real_double(k);
            }
        }
    }

    // At most max_outputs outputs asked for, checked before any work.
    void outputs(int nlhs, int max_outputs) const {
        if (nlhs > max_outputs) {
            fail("tooManyOutputs", "%d outputs asked for; it returns at most %d", nlhs,
                 max_outputs);
        }
    }

    // B, C and N: B and C finite with a truncation that fits in 32 bits,
    // B >= 1 and C >= 0; N is 0 for an empty base_weights and otherwise the
    // rows of that single column; S = B*(C+1) and S*N fit in 2^31 - 1.
    KernelLayout layout(int samples, int components, int weights) const {
        const std::int32_t b = layout_integer(samples, 1);
        const std::int32_t c = layout_integer(components, 0);
        const std::int32_t n = mxIsEmpty(prhs_[weights]) ? 0 : column_length(weights);
        const std::int64_t slice = std::int64_t{b} * (std::int64_t{c} + 1);
        if (slice > kInt32Max) {
            fail("layoutTooLarge",
                 "arguments %d and %d (B = %d, C = %d) give B*(C+1) = %lld; it needs at most "
                 "2147483647",
                 samples + 1, components + 1, b, c, static_cast<long long>(slice));
        }
        if (slice * n > kInt32Max) {
            fail("layoutTooLarge",
                 "arguments %d, %d and %d (B = %d, C = %d, N = %d) give B*(C+1)*N = %lld; it "
                 "needs at most 2147483647",
                 samples + 1, components + 1, weights + 1, b, c, n,
                 static_cast<long long>(slice * n));
        }
        return KernelLayout{b, c, n};
    }

    // groups_per_sample * B groups must fit in 2^31 - 1.
    void group_count_fits(int samples, const KernelLayout& layout,
                          std::int32_t groups_per_sample) const {
        const std::int64_t groups = std::int64_t{groups_per_sample} * layout.num_samples;
        if (groups > kInt32Max) {
            fail("layoutTooLarge",
                 "argument %d (B) is %d, which gives %d*B = %lld groups; it needs at most "
                 "2147483647",
                 samples + 1, layout.num_samples, groups_per_sample,
                 static_cast<long long>(groups));
        }
    }

    // gamma: neither 0 nor NaN; an infinity switches the secondary term off.
    double gamma(int position) const {
        const double value = scalar(position);
        if (std::isnan(value)) {
            fail_value("notANumber", position, value, "a nonzero number");
        }
        if (value == 0.0) {
            fail_value("zeroGamma", position, value, "a nonzero number");
        }
        return value;
    }

    // max_iterations: +Inf or anything above 2^31 - 1 allows 2^31 - 1
    // iterations, -Inf or anything below -2^31 none; NaN is an error.
    std::int32_t iteration_cap(int position) const { return saturated_integer(position); }

    // quiet: truncated, with infinities counting as non-zero; NaN is an error.
    std::int32_t flag(int position) const { return saturated_integer(position); }

    // Any scalar, NaN included: exactly one element.
    double scalar(int position) const {
        const mxArray* input = prhs_[position];
        if (mxIsEmpty(input)) {
            fail("emptyScalar", "argument %d (%s) is empty; it needs a scalar", position + 1,
                 names_[position]);
        }
        if (element_count_of(input) != 1) {
            char size[kSizeText];
            describe_size(size, input);
            fail("notScalar", "argument %d (%s) is %s; it needs a scalar (1 element)", position + 1,
                 names_[position], size);
        }
        return scalar_of(input);
    }

    // The variable count n_vars, the rows of the input, at most 2^31 - 1;
    // unless empty, the input is a single column.
    std::int32_t variable_count(int position) const {
        return mxIsEmpty(prhs_[position]) ? row_count(position) : column_length(position);
    }

    // Each input holds at least `needed` elements; `what` says where the
    // number comes from ("n_vars").
    void holds(std::initializer_list<int> positions, std::int64_t needed, const char* what) const {
        for (const int position : positions) {
            const std::uint64_t count = element_count_of(prhs_[position]);
            if (needed > 0 && count < static_cast<std::uint64_t>(needed)) {
                fail("tooShort", "argument %d (%s) has %llu element%s; it needs at least %lld (%s)",
                     position + 1, names_[position], static_cast<unsigned long long>(count),
                     plural(count), static_cast<long long>(needed), what);
            }
        }
    }

    // Each tensor is S x N x S, or has S rows and S*N*S elements (S x N*S as
    // reshape(T, S, []) gives it, or the S x S Gram matrix when N = 1). With
    // N = 0 nothing is read and any empty tensor will do.
    void tensors(std::initializer_list<int> positions, const KernelLayout& layout) const {
        const std::uint64_t s = static_cast<std::uint64_t>(layout.num_samples) *
                                (static_cast<std::uint64_t>(layout.num_components) + 1U);
        const std::uint64_t n = static_cast<std::uint64_t>(layout.num_base_kernels);
        for (const int position : positions) {
            const mxArray* input = prhs_[position];
            const std::uint64_t dimensions = dimension_count_of(input);
            const auto size = [input](int d) { return dimension_of(input, d); };
            const bool fits = n == 0            ? mxIsEmpty(input)
                              : dimensions == 3 ? size(0) == s && size(1) == n && size(2) == s
                                                : dimensions == 2 && size(0) == s &&
                                                      element_count_of(input) == s * n * s;
            if (fits) {
                continue;
            }
            char got[kSizeText];
            describe_size(got, input);
            if (n == 0) {
                fail("badTensorSize",
                     "argument %d (%s) is %s; it needs to be empty, as base_weights is (N = 0)",
                     position + 1, names_[position], got);
            }
            // cat(3, K1, ..., KN) of S x S Gram matrices, the natural mistake.
            const bool stacked =
                dimensions == 3 && n > 1 && size(0) == s && size(1) == s && size(2) == n;
            fail("badTensorSize",
                 "argument %d (%s) is %s; it needs %llux%llux%llu or %llux%llu (S x N x S or "
                 "S x N*S, with S = B*(C+1) = %llu and N = %llu)%s",
                 position + 1, names_[position], got, static_cast<unsigned long long>(s),
                 static_cast<unsigned long long>(n), static_cast<unsigned long long>(s),
                 static_cast<unsigned long long>(s), static_cast<unsigned long long>(n * s),
                 static_cast<unsigned long long>(s), static_cast<unsigned long long>(n),
                 stacked ? "; for Gram matrices K1, ..., KN pass "
                           "permute(cat(3, K1, ..., KN), [1 3 2])"
                         : "");
        }
    }

    // The tags of variables 0 .. tag_count - 1, which must already be known to
    // hold that many elements: every block label is a number whose truncation
    // fits in 32 bits, every sample index truncates to 1 .. B, and the
    // component index of every component-level variable (index B or more)
    // truncates to 1 .. C.
    void tags(int samples, int labels, int components, std::int32_t tag_count,
              const KernelLayout& layout) const {
        const double* label = data_of(prhs_[labels]);
        for (std::int32_t v = 0; v < tag_count; ++v) {
            if (!truncates_into(label[v], INT32_MIN, INT32_MAX)) {
                fail_element("badBlockLabel", labels, v, label[v], "",
                             "a number whose integer part fits in 32 bits");
            }
        }
        const double* sample = data_of(prhs_[samples]);
        for (std::int32_t v = 0; v < tag_count; ++v) {
            if (!truncates_into(sample[v], 1, layout.num_samples)) {
                fail_element("badSampleIndex", samples, v, sample[v], "",
                             "a whole number from 1 to B (B = %d)", layout.num_samples);
            }
        }
        const double* component = data_of(prhs_[components]);
        for (std::int32_t v = layout.num_samples; v < tag_count; ++v) {
            if (!truncates_into(component[v], 1, layout.num_components)) {
                fail_element("badComponentIndex", components, v, component[v],
                             ", a component-level variable (index B or more)",
                             "a whole number from 1 to C (C = %d)", layout.num_components);
            }
        }
    }

    // The group numbers of variables 0 .. n_vars - 1, already known to be
    // there: each g gives 0 <= trunc(g - 1.0) < num_groups, the engine's own
    // arithmetic; `what` says where num_groups comes from ("2*B").
    void groups(int position, std::int32_t n_vars, std::int32_t num_groups,
                const char* what) const {
        const double* group = data_of(prhs_[position]);
        for (std::int32_t v = 0; v < n_vars; ++v) {
            const double zero_based = group[v] - 1.0;
            if (!(zero_based > -1.0 && zero_based < static_cast<double>(num_groups))) {
                fail_element("badGroup", position, v, group[v], "",
                             "a whole number from 1 to %s (%s = %d)", what, what, num_groups);
            }
        }
    }

private:
    void require_real_double(int position) const {
        const mxArray* input = prhs_[position];
        const char* got = nullptr;
        if (!mxIsDouble(input)) {
            got = mxGetClassName(input);
        } else if (mxIsSparse(input)) {
            got = "sparse double";
        } else if (mxIsComplex(input)) {
            got = "complex double";
        }
        if (got != nullptr) {
            fail("notRealDouble",
                 "argument %d (%s) is %s %s array; it needs a real, full double "
                 "array",
                 position + 1, names_[position], article(got), got);
        }
    }

    // B or C: finite, truncating into 32 bits, and at least `minimum`.
    std::int32_t layout_integer(int position, std::int32_t minimum) const {
        const double value = scalar(position);
        const char* const needs = minimum == 1
                                      ? "a number whose integer part is from 1 to 2147483647"
                                      : "a number whose integer part is from 0 to 2147483647";
        if (std::isnan(value)) {
            fail_value("notANumber", position, value, needs);
        }
        if (std::isinf(value)) {
            fail_value("notFinite", position, value, needs);
        }
        if (!truncates_into(value, minimum, INT32_MAX)) {
            fail_value("outOfRange", position, value, needs);
        }
        return truncate_to_int32(value);
    }

    std::int32_t saturated_integer(int position) const {
        const double value = scalar(position);
        if (std::isnan(value)) {
            fail_value("notANumber", position, value, "a number");
        }
        return saturating_truncation(value);
    }

    // The rows of the input, which must not exceed 2^31 - 1.
    std::int32_t row_count(int position) const {
        const std::uint64_t rows = full_rows_of(prhs_[position]);
        if (rows > static_cast<std::uint64_t>(kInt32Max)) {
            fail("tooManyRows", "argument %d (%s) has %llu rows; it needs at most 2147483647",
                 position + 1, names_[position], static_cast<unsigned long long>(rows));
        }
        return rows_of(prhs_[position]);
    }

    // The rows of an input whose row count is a length (n_vars, N), which is
    // therefore one column: a row vector would count as one.
    std::int32_t column_length(int position) const {
        const std::int32_t rows = row_count(position);
        const mxArray* input = prhs_[position];
        if (dimension_count_of(input) != 2 || dimension_of(input, 1) != 1) {
            char size[kSizeText];
            describe_size(size, input);
            fail("notColumn", "argument %d (%s) is %s; it needs a single column, %llux1 (%s(:))",
                 position + 1, names_[position], size,
                 static_cast<unsigned long long>(element_count_of(input)), names_[position]);
        }
        return rows;
    }

    [[noreturn]] void fail_value(const char* reason, int position, double value,
                                 const char* needs) const {
        char number[32];
        describe(number, value);
        fail(reason, "argument %d (%s) is %s; it needs %s", position + 1, names_[position], number,
             needs);
    }

    // Element v (reported 1-based, as the caller counts) of an input; `about`
    // may say more about the element.
    [[noreturn]] SMO_PRINTF_LIKE(7, 8) void fail_element(const char* reason, int position,
                                                         std::int32_t v, double value,
                                                         const char* about,
                                                         const char* needs_format, ...) const {
        char number[32];
        describe(number, value);
        char needs[160];
        std::va_list args;
        va_start(args, needs_format);
        std::vsnprintf(needs, sizeof needs, needs_format, args);
        va_end(args);
        fail(reason, "argument %d (%s) has %s at element %d%s; it needs %s", position + 1,
             names_[position], number, v + 1, about, needs);
    }

    [[noreturn]] SMO_PRINTF_LIKE(3, 4) void fail(const char* reason, const char* format,
                                                 ...) const {
        char text[512];
        std::va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        raise_error(plugin_, reason, text);
    }

    static const char* plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

    // "an int32", "a uint8", "a sparse double".
    static const char* article(const char* word) {
        switch (word[0]) {
            case 'a':
            case 'e':
            case 'i':
            case 'o': return "an";
            default: return "a";
        }
    }

    // The dimensions as the hosts write them, "4x1x4"; a long list is cut.
    static constexpr std::size_t kSizeText = 96;
    static void describe_size(char (&text)[kSizeText], const mxArray* input) {
        const std::uint64_t dimensions = dimension_count_of(input);
        std::size_t used = 0;
        for (std::uint64_t d = 0; d < dimensions && used < sizeof text; ++d) {
            const int written =
                std::snprintf(text + used, sizeof text - used, d == 0 ? "%llu" : "x%llu",
                              static_cast<unsigned long long>(dimension_of(input, d)));
            used += written > 0 ? static_cast<std::size_t>(written) : 0;
        }
    }

    // NaN, Inf and -Inf by name, any other value with up to 16 digits.
    static void describe(char (&text)[32], double value) {
        if (std::isnan(value)) {
            std::snprintf(text, sizeof text, "NaN");
        } else if (std::isinf(value)) {
            std::snprintf(text, sizeof text, value > 0 ? "Inf" : "-Inf");
        } else {
            std::snprintf(text, sizeof text, "%.16g", value);
        }
    }

    const char* plugin_;
    const char* const* names_;
    const mxArray* const* prhs_;
};

}  // namespace smo::host

#undef SMO_PRINTF_LIKE
