// The checks every plug-in runs on its inputs before anything is allocated,
// so that no call can read past an array, index outside the kernel tensor or
// the per-group scratch, hand an out-of-range double to a truncation, or read
// an array of the wrong shape as another problem. A failed check gives the
// reason, the argument (counted from 1) and a message that names the argument
// (by its position and its name in Octave, by its name in Python: see
// wording.hpp), what it needs and what it got. Positions are 0-based in the
// code, as the input list counts them.
//
// Each check that yields a value (a scalar, the layout, the variable count)
// reads its input once and returns what the plug-in would have read from it;
// every call whose inputs pass behaves exactly as it would unchecked.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "api/array_view.hpp"
#include "api/diagnostic.hpp"
#include "api/plugin_inputs.hpp"
#include "api/wording.hpp"
#include "kernel/kernel_layout.hpp"

namespace smo::api {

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

// What a failed check throws; check_call (call_checks.hpp) catches it, so it
// never leaves the layer.
struct CheckFailure {
    Diagnostic diagnostic;
};

class InputChecks {
public:
    // inputs[k] is input k, table[k] its row in the plug-in's table; the
    // messages are worded as `words` says.
    InputChecks(const ArrayView* inputs, const InputSpec* table, const Wording& words = {})
        : inputs_(inputs), table_(table), words_(words) {}

    // The input list holds every input the plug-in reads: `count` of them.
    // Python names the first that is read and missing.
    static void input_count(std::int32_t given, std::int32_t count, const InputSpec* table,
                            const Wording& words = {}) {
        if (given < count) {
            if (words.python()) {
                std::int32_t missing = given;
                while (missing + 1 < count && table[missing].role == Role::unread) {
                    ++missing;
                }
                fail(0, "tooFewInputs", "%s is missing", table[missing].name);
            }
            fail(0, "tooFewInputs", "%d input%s given; it needs %d", given, plural(given), count);
        }
    }

    // A scalar the plug-in reads is a real number: a real double, or of the
    // logical or an integer class.
    void real_number(int position) const {
        const ArrayView& input = inputs_[position];
        if (!input.is_real_number()) {
            char got[64];
            std::snprintf(got, sizeof got, "%s%s",
                          input.sparse    ? "sparse "
                          : input.complex ? "complex "
                                          : "",
                          input.class_name);
            if (words_.python()) {
                fail(position + 1, "notRealDouble",
                     "%s is %s %s array; it needs a real number (a float, int or bool)",
                     table_[position].name, article(got), static_cast<const char*>(got));
            }
            fail(position + 1, "notRealDouble",
                 "argument %d (%s) is %s %s array; it needs a real number (a double, logical or "
                 "integer scalar)",
                 position + 1, table_[position].name, article(got), static_cast<const char*>(got));
        }
    }

    // An array the plug-in reads is a real, full double array.
    void real_double(int position) const {
        const ArrayView& input = inputs_[position];
        const char* got = nullptr;
        if (input.element != ElementClass::double_precision) {
            got = input.class_name;
        } else if (input.sparse) {
            got = "sparse double";
        } else if (input.complex) {
            got = "complex double";
        }
        if (got != nullptr) {
            if (words_.python()) {
                fail(position + 1, "notRealDouble",
                     "%s is %s %s array; it needs a real, dense float64 array",
                     table_[position].name, article(got), got);
            }
            fail(position + 1, "notRealDouble",
                 "argument %d (%s) is %s %s array; it needs a real, full double array",
                 position + 1, table_[position].name, article(got), got);
        }
    }

    // At most max_outputs outputs asked for.
    static void outputs(std::int32_t asked, std::int32_t max_outputs) {
        if (asked > max_outputs) {
            fail(0, "tooManyOutputs", "%d outputs asked for; it returns at most %d", asked,
                 max_outputs);
        }
    }

    // B, C and N: B and C finite with a truncation that fits in 32 bits,
    // B >= 1 and C >= 0; N is 0 for an empty base_weights and otherwise the
    // rows of that single column; S = B*(C+1) and S*N fit in 2^31 - 1. When
    // the tensor at `described` (-1: none) is a kernel description, N is the
    // count of its base kernels, `described_count`, which base_weights must
    // hold.
    KernelLayout layout(int samples, int components, int weights, int described = -1,
                        std::int64_t described_count = 0) const {
        const std::int32_t b = layout_integer(samples, 1);
        const std::int32_t c = layout_integer(components, 0);
        const std::int32_t n = inputs_[weights].empty() ? 0 : column_length(weights);
        if (described >= 0 && described_count != n) {
            if (words_.python()) {
                fail(described + 1, "kernelCountMismatch",
                     "%s describes %lld base kernel%s; it needs N = len(%s) = %d",
                     table_[described].name, static_cast<long long>(described_count),
                     described_count == 1 ? "" : "s", table_[weights].name, n);
            }
            fail(described + 1, "kernelCountMismatch",
                 "argument %d (%s) describes %lld base kernel%s; it needs N = %d, the rows of "
                 "argument %d (%s)",
                 described + 1, table_[described].name, static_cast<long long>(described_count),
                 described_count == 1 ? "" : "s", n, weights + 1, table_[weights].name);
        }
        const std::int64_t slice = std::int64_t{b} * (std::int64_t{c} + 1);
        if (slice > kInt32Max) {
            if (words_.python()) {
                fail(samples + 1, "layoutTooLarge",
                     "B = %d and C = %d give B*(C+1) = %lld; it needs at most 2147483647", b, c,
                     static_cast<long long>(slice));
            }
            fail(samples + 1, "layoutTooLarge",
                 "arguments %d and %d (B = %d, C = %d) give B*(C+1) = %lld; it needs at most "
                 "2147483647",
                 samples + 1, components + 1, b, c, static_cast<long long>(slice));
        }
        if (slice * n > kInt32Max) {
            if (words_.python()) {
                fail(samples + 1, "layoutTooLarge",
                     "B = %d, C = %d and N = len(%s) = %d give B*(C+1)*N = %lld; it needs at "
                     "most 2147483647",
                     b, c, table_[weights].name, n, static_cast<long long>(slice * n));
            }
            fail(samples + 1, "layoutTooLarge",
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
            if (words_.python()) {
                fail(samples + 1, "layoutTooLarge",
                     "%s is %d, which gives %d*B = %lld groups; it needs at most 2147483647",
                     table_[samples].name, layout.num_samples, groups_per_sample,
                     static_cast<long long>(groups));
            }
            fail(samples + 1, "layoutTooLarge",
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
        const ArrayView& input = inputs_[position];
        if (input.empty()) {
            if (words_.python()) {
                fail(position + 1, "emptyScalar", "%s is empty; it needs a scalar",
                     table_[position].name);
            }
            fail(position + 1, "emptyScalar", "argument %d (%s) is empty; it needs a scalar",
                 position + 1, table_[position].name);
        }
        if (input.element_count != 1) {
            char size[kSizeText];
            describe_size(size, input);
            if (words_.python()) {
                fail(position + 1, "notScalar", "%s has shape %s; it needs a scalar (1 element)",
                     table_[position].name, size);
            }
            fail(position + 1, "notScalar", "argument %d (%s) is %s; it needs a scalar (1 element)",
                 position + 1, table_[position].name, size);
        }
        return input.number();
    }

    // The variable count n_vars, the rows of the input, at most 2^31 - 1;
    // unless empty, the input is a single column.
    std::int32_t variable_count(int position) const {
        return inputs_[position].empty() ? row_count(position) : column_length(position);
    }

    // The input holds at least `needed` elements; `what` says where the
    // number comes from ("n_vars").
    void holds(int position, std::int64_t needed, const char* what) const {
        const std::uint64_t count = inputs_[position].element_count;
        if (needed > 0 && count < static_cast<std::uint64_t>(needed)) {
            if (words_.python()) {
                fail(position + 1, "tooShort", "%s has %llu element%s; it needs at least %lld (%s)",
                     table_[position].name, static_cast<unsigned long long>(count), plural(count),
                     static_cast<long long>(needed), what);
            }
            fail(position + 1, "tooShort",
                 "argument %d (%s) has %llu element%s; it needs at least %lld (%s)", position + 1,
                 table_[position].name, static_cast<unsigned long long>(count), plural(count),
                 static_cast<long long>(needed), what);
        }
    }

    // The tensor is S x N x S, or has S rows and S*N*S elements (S x N*S as
    // reshape(T, S, []) gives it, or the S x S Gram matrix when N = 1). With
    // N = 0 nothing is read and any empty tensor will do.
    void tensor(int position, const KernelLayout& layout) const {
        const std::uint64_t s = static_cast<std::uint64_t>(layout.num_samples) *
                                (static_cast<std::uint64_t>(layout.num_components) + 1U);
        const std::uint64_t n = static_cast<std::uint64_t>(layout.num_base_kernels);
        const ArrayView& input = inputs_[position];
        const std::uint64_t dimensions = input.dimension_count;
        const auto size = [&input](std::uint64_t d) { return input.dimension(d); };
        const bool fits = n == 0 ? input.empty()
                          : dimensions == 3
                              ? size(0) == s && size(1) == n && size(2) == s
                              : dimensions == 2 && size(0) == s && input.element_count == s * n * s;
        if (fits) {
            return;
        }
        char got[kSizeText];
        describe_size(got, input);
        if (n == 0) {
            if (words_.python()) {
                fail(position + 1, "badTensorSize",
                     "%s has shape %s; it needs to be empty, as base_weights is (N = 0)",
                     table_[position].name, got);
            }
            fail(position + 1, "badTensorSize",
                 "argument %d (%s) is %s; it needs to be empty, as base_weights is (N = 0)",
                 position + 1, table_[position].name, got);
        }
        // cat(3, K1, ..., KN) of S x S Gram matrices, the natural mistake.
        const bool stacked =
            dimensions == 3 && n > 1 && size(0) == s && size(1) == s && size(2) == n;
        if (words_.python()) {
            // Or N x S x S, as np.array([K1, ..., KN]) gives them.
            const bool stacked_first =
                dimensions == 3 && n > 1 && size(0) == n && size(1) == s && size(2) == s;
            fail(position + 1, "badTensorSize",
                 "%s has shape %s; it needs (%llu, %llu, %llu) or (%llu, %llu): (S, N, S) or "
                 "(S, N*S), with S = B*(C+1) = %llu and N = %llu%s",
                 table_[position].name, got, static_cast<unsigned long long>(s),
                 static_cast<unsigned long long>(n), static_cast<unsigned long long>(s),
                 static_cast<unsigned long long>(s), static_cast<unsigned long long>(n * s),
                 static_cast<unsigned long long>(s), static_cast<unsigned long long>(n),
                 stacked || stacked_first
                     ? "; for Gram matrices K1, ..., KN pass np.stack([K1, ..., KN], axis=1)"
                     : "");
        }
        fail(position + 1, "badTensorSize",
             "argument %d (%s) is %s; it needs %llux%llux%llu or %llux%llu (S x N x S or "
             "S x N*S, with S = B*(C+1) = %llu and N = %llu)%s",
             position + 1, table_[position].name, got, static_cast<unsigned long long>(s),
             static_cast<unsigned long long>(n), static_cast<unsigned long long>(s),
             static_cast<unsigned long long>(s), static_cast<unsigned long long>(n * s),
             static_cast<unsigned long long>(s), static_cast<unsigned long long>(n),
             stacked ? "; for Gram matrices K1, ..., KN pass "
                       "permute(cat(3, K1, ..., KN), [1 3 2])"
                     : "");
    }

    // The tags of variables 0 .. tag_count - 1, which must already be known to
    // hold that many elements: every block label is a number whose truncation
    // fits in 32 bits, every sample index truncates to 1 .. B, and the
    // component index of every component-level variable (index B or more)
    // truncates to 1 .. C.
    void tags(int samples, int labels, int components, std::int32_t tag_count,
              const KernelLayout& layout) const {
        const double* label = inputs_[labels].data;
        for (std::int32_t v = 0; v < tag_count; ++v) {
            if (!truncates_into(label[v], INT32_MIN, INT32_MAX)) {
                fail_element("badBlockLabel", labels, v, label[v], nullptr,
                             "a number whose integer part fits in 32 bits");
            }
        }
        const double* sample = inputs_[samples].data;
        for (std::int32_t v = 0; v < tag_count; ++v) {
            if (!truncates_into(sample[v], 1, layout.num_samples)) {
                fail_element("badSampleIndex", samples, v, sample[v], nullptr,
                             "a whole number from 1 to B (B = %d)", layout.num_samples);
            }
        }
        const double* component = inputs_[components].data;
        for (std::int32_t v = layout.num_samples; v < tag_count; ++v) {
            if (!truncates_into(component[v], 1, layout.num_components)) {
                fail_element("badComponentIndex", components, v, component[v],
                             "a component-level variable (index B or more)",
                             "a whole number from 1 to C (C = %d)", layout.num_components);
            }
        }
    }

    // The group numbers of variables 0 .. n_vars - 1, already known to be
    // there: each g is at least 1 and gives trunc(g - 1.0) < num_groups, the
    // engine's own arithmetic; `what` says where num_groups comes from
    // ("2*B"). A g between 0 and 1 would truncate into group 1 too, but like
    // every other tag it must reach its whole number from above.
    void groups(int position, std::int32_t n_vars, std::int32_t num_groups,
                const char* what) const {
        const double* group = inputs_[position].data;
        for (std::int32_t v = 0; v < n_vars; ++v) {
            const double zero_based = group[v] - 1.0;
            if (!(zero_based >= 0.0 && zero_based < static_cast<double>(num_groups))) {
                fail_element("badGroup", position, v, group[v], nullptr,
                             "a whole number from 1 to %s (%s = %d)", what, what, num_groups);
            }
        }
    }

protected:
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
        const std::uint64_t rows = inputs_[position].rows();
        if (rows > static_cast<std::uint64_t>(kInt32Max)) {
            if (words_.python()) {
                fail(position + 1, "tooManyRows", "%s has %llu rows; it needs at most 2147483647",
                     table_[position].name, static_cast<unsigned long long>(rows));
            }
            fail(position + 1, "tooManyRows",
                 "argument %d (%s) has %llu rows; it needs at most 2147483647", position + 1,
                 table_[position].name, static_cast<unsigned long long>(rows));
        }
        return static_cast<std::int32_t>(rows);
    }

    // The rows of an input whose row count is a length (n_vars, N), which is
    // therefore one column: a row vector would count as one.
    std::int32_t column_length(int position) const {
        const std::int32_t rows = row_count(position);
        const ArrayView& input = inputs_[position];
        if (input.dimension_count != 2 || input.dimension(1) != 1) {
            char size[kSizeText];
            describe_size(size, input);
            if (words_.python()) {
                const auto count = static_cast<unsigned long long>(input.element_count);
                fail(position + 1, "notColumn",
                     "%s has shape %s; it needs a vector, (%llu,) or (%llu, 1): pass "
                     "%s.reshape(-1)",
                     table_[position].name, size, count, count, table_[position].name);
            }
            fail(position + 1, "notColumn",
                 "argument %d (%s) is %s; it needs a single column, %llux1 (%s(:))", position + 1,
                 table_[position].name, size, static_cast<unsigned long long>(input.element_count),
                 table_[position].name);
        }
        return rows;
    }

    [[noreturn]] void fail_value(const char* reason, int position, double value,
                                 const char* needs) const {
        char number[32];
        describe(number, value);
        if (words_.python()) {
            fail(position + 1, reason, "%s is %s; it needs %s", table_[position].name, number,
                 needs);
        }
        fail(position + 1, reason, "argument %d (%s) is %s; it needs %s", position + 1,
             table_[position].name, number, needs);
    }

    // Element v of an input (reported from 1 in Octave, from 0 in Python, as
    // each caller counts); `about`, unless null, says whose element it is.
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
        char whose[80] = "";
        if (about != nullptr) {
            std::snprintf(whose, sizeof whose, words_.python() ? ", of %s," : ", %s", about);
        }
        if (words_.python()) {
            fail(position + 1, reason, "%s[%d]%s is %s; it needs %s", table_[position].name, v,
                 whose, number, needs);
        }
        fail(position + 1, reason, "argument %d (%s) has %s at element %d%s; it needs %s",
             position + 1, table_[position].name, number, v + 1, whose, needs);
    }

    [[noreturn]] static SMO_PRINTF_LIKE(3, 4) void fail(std::int32_t argument, const char* reason,
                                                        const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        const CheckFailure failure{make_diagnostic_v(reason, argument, format, args)};
        va_end(args);
        throw failure;
    }

    static const char* plural(std::uint64_t count) { return count == 1 ? "" : "s"; }
    static const char* plural(std::int32_t count) { return count == 1 ? "" : "s"; }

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

    // The dimensions as the host's caller writes them: "4x1x4" in Octave;
    // "(4, 1, 4)", "(6,)" or "()" in Python, as many as the caller's array
    // has. A long list is cut.
    static constexpr std::size_t kSizeText = 96;
    void describe_size(char (&text)[kSizeText], const ArrayView& input) const {
        std::size_t used = 0;
        text[0] = '\0';
        const auto append = [&text, &used](const char* format, std::uint64_t value) {
            if (used < sizeof text) {
                const int written = std::snprintf(text + used, sizeof text - used, format,
                                                  static_cast<unsigned long long>(value));
                used += written > 0 ? static_cast<std::size_t>(written) : 0;
            }
        };
        if (!words_.python()) {
            for (std::uint64_t d = 0; d < input.dimension_count; ++d) {
                append(d == 0 ? "%llu" : "x%llu", input.dimension(d));
            }
            return;
        }
        const std::uint64_t rank = input.given_rank >= 0
                                       ? static_cast<std::uint64_t>(input.given_rank)
                                       : input.dimension_count;
        for (std::uint64_t d = 0; d < rank; ++d) {
            append(d == 0 ? "(%llu" : ", %llu", input.dimension(d));
        }
        const char* const end = rank == 0 ? "()" : rank == 1 ? ",)" : ")";
        if (used < sizeof text) {
            std::snprintf(text + used, sizeof text - used, "%s", end);
        }
    }

    // NaN, Inf and -Inf by name (nan, inf and -inf in Python), any other
    // value with up to 16 digits.
    void describe(char (&text)[32], double value) const {
        const bool python = words_.python();
        if (std::isnan(value)) {
            std::snprintf(text, sizeof text, "%s", python ? "nan" : "NaN");
        } else if (std::isinf(value)) {
            std::snprintf(text, sizeof text, "%s",
                          value > 0 ? (python ? "inf" : "Inf") : (python ? "-inf" : "-Inf"));
        } else {
            std::snprintf(text, sizeof text, "%.16g", value);
        }
    }

    const ArrayView* inputs_;
    const InputSpec* table_;
    Wording words_;
};

}  // namespace smo::api
