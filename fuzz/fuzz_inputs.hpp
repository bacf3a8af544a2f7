// What the four fuzzers share: an input list built from the fuzzer's bytes,
// and one call through the substitute host with the checks that follow it
// (the comparison with the literal run is in literal_check.hpp).
//
// The lists are mostly well-formed small problems, so that the checks pass
// often and the kernel and the engine run, with any input now and then
// swapped for a broken one: another class, complex, sparse, empty, one
// element short, a row instead of a column, a huge row count, a NaN or huge
// value, or an input list that is too short or too long. The shapes reach
// every specialised path of the kernel and the engine: up to C = 8 and N = 6
// (the batched curvature entries from C*N >= 16, the loops compiled for N = 1
// to 4 and the generic one), and now and then up to 400 variables (more
// down-pass variables than one batch of entries takes, component-level
// stretches longer than the gradient update's prefetch distance). Every
// problem is still small (B <= 4, S*N*S <= 7776, max_iterations <= 30, and
// no scalar that passes the checks and still asks for much work), so no
// single call runs long.
//
// Once the bytes run out, numbers come from a small generator seeded by all
// the bytes, so that a large problem needs no more bytes than a small one;
// the choices that break an input stay with the bytes, so what is built
// after they ran out is well-formed.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "bit_equality.hpp"
#include "mex.h"
#include "substitute_host.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace fuzz {

// The problem a list is built for; the scalars passed may still differ.
struct Shape {
    int b;       // B, 1 .. 4
    int c;       // C, 0 .. 8
    int n;       // N, 0 .. 6
    int n_vars;  // 0 .. 12 mostly, now and then up to 70 or 400
};

// Values that sit on or past an edge somewhere.
inline constexpr double kSpecial[] = {NAN,           INFINITY,       -INFINITY,
                                      0.0,           -0.0,           0.5,
                                      -0.5,          0.999999,       1.5,
                                      -1.0,          1e300,          -1e300,
                                      5e-324,        999999999999.0, -999999999999.0,
                                      2147483647.0,  2147483647.5,   2147483648.0,
                                      -2147483648.0, -2147483649.0,  4294967296.0};

class InputList {
public:
    InputList(const std::uint8_t* data, std::size_t size)
        : bytes_(data, size), state_(seed_of(data, size)) {}

    // True with probability 1/k; false once the bytes run out, so a short
    // input gives a well-formed list.
    bool one_in(unsigned k) { return bytes_.ConsumeIntegralInRange<unsigned>(0, k - 1) == k - 1; }

    template <class T, std::size_t K>
    T pick(const T (&choices)[K]) {
        return choices[integer(0, static_cast<int>(K) - 1)];
    }

    // A whole number from low to high: from the bytes while they last, then
    // from the generator.
    int integer(int low, int high) {
        if (bytes_.remaining_bytes() > 0) {
            return bytes_.ConsumeIntegralInRange<int>(low, high);
        }
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return low + static_cast<int>(state_ % static_cast<std::uint64_t>(high - low + 1));
    }

    double special() { return pick(kSpecial); }

    // Mostly a number from low to high, a quarter of the time with a
    // fraction; now and then one past either end, or a special value.
    double value(int low, int high) {
        if (one_in(40)) {
            return special();
        }
        if (one_in(20)) {
            --low;
            ++high;
        }
        double v = integer(low, high);
        if (one_in(4)) {
            v += 0.25 * integer(0, 3);
        }
        return v;
    }

    // A whole number from low to high, with no special value.
    double count(int low, int high) { return integer(low, high); }

    // A shape with at most most_vars variables (a larger problem only pays
    // where the engine has paths for it).
    Shape shape(int most_vars) {
        const int max_vars[] = {12, 12, 12, 70 < most_vars ? 70 : most_vars, most_vars};
        Shape s{};
        s.b = integer(1, 4);
        s.c = integer(0, 8);
        s.n = integer(0, 6);
        s.n_vars = integer(0, pick(max_vars));
        return s;
    }

    // A scalar input: mostly `usual`, now and then one of `odd`.
    void scalar(double usual, std::initializer_list<double> odd) {
        double v = usual;
        if (odd.size() > 0 && one_in(12)) {
            v = *(odd.begin() + bytes_.ConsumeIntegralInRange<std::size_t>(0, odd.size() - 1));
        }
        add(1, 1, {v});
    }

    // A layout scalar (B or C): its value, perhaps with a fraction.
    void layout_scalar(int usual, std::initializer_list<double> odd) {
        scalar(usual + (one_in(4) ? 0.5 : 0.0), odd);
    }

    // A column of `length` values from low to high.
    void column(int length, int low, int high) {
        std::vector<double> values(static_cast<std::size_t>(length));
        for (double& v : values) {
            v = value(low, high);
        }
        add(values.size(), 1, values);
    }

    // A tensor of S*N*S elements, stored S x (N*S). Each is a value from -3
    // to 3 divided by 1 to 7 and scaled by 2^-10 to 2^10: most have a full
    // mantissa, so the sums round, and a sum taken in another order shows in
    // the bits.
    void tensor(const Shape& s) {
        const int slice = s.b * (s.c + 1);
        std::vector<double> values(static_cast<std::size_t>(slice * s.n * slice));
        for (double& v : values) {
            const double small = value(-3, 3) / integer(1, 7);
            v = std::ldexp(small, integer(-10, 10));
        }
        add(static_cast<std::size_t>(slice), static_cast<std::size_t>(s.n * slice), values);
    }

    // sample_index (n_vars rows), block_label and component_index, of which
    // the first `read` entries are read. The rest, and the component index of
    // a sample-level variable, are never read: anything goes there.
    void tags(const Shape& s, int read) {
        std::vector<double> sample(static_cast<std::size_t>(s.n_vars));
        std::vector<double> label(static_cast<std::size_t>(read));
        std::vector<double> component(static_cast<std::size_t>(read));
        for (int v = 0; v < s.n_vars; ++v) {
            sample[static_cast<std::size_t>(v)] = v < read ? value(1, s.b) : special();
        }
        for (int v = 0; v < read; ++v) {
            label[static_cast<std::size_t>(v)] = value(0, 2);
            component[static_cast<std::size_t>(v)] =
                v >= s.b ? value(1, s.c > 0 ? s.c : 1) : special();
        }
        add(sample.size(), 1, sample);
        add(label.size(), 1, label);
        add(component.size(), 1, component);
    }

    // Group numbers 1 .. num_groups.
    void groups(int n_vars, int num_groups) { column(n_vars, 1, num_groups); }

    // N base weights.
    void weights(const Shape& s) { column(s.n, -2, 2); }

    // The input list, now and then cut short or with extra inputs after it.
    std::vector<mxArray*> list() {
        std::vector<mxArray*> inputs = inputs_;
        if (one_in(30)) {
            inputs.resize(bytes_.ConsumeIntegralInRange<std::size_t>(0, inputs.size() - 1));
        } else if (one_in(30)) {
            const int extra = bytes_.ConsumeIntegralInRange<int>(1, 3);
            for (int k = 0; k < extra; ++k) {
                add(bytes_.ConsumeIntegralInRange<std::size_t>(0, 3),
                    bytes_.ConsumeIntegralInRange<std::size_t>(0, 3), {special(), special()});
                inputs.push_back(inputs_.back());
            }
        }
        return inputs;
    }

    substitute_host::ArrayPool& pool() { return pool_; }

private:
    // FNV-1a over the bytes; never 0, which would stall the generator.
    static std::uint64_t seed_of(const std::uint8_t* data, std::size_t size) {
        std::uint64_t hash = 14695981039346656037ULL;
        for (std::size_t k = 0; k < size; ++k) {
            hash = (hash ^ data[k]) * 1099511628211ULL;
        }
        return hash | 1;
    }

    // Adds an array, and one time in 24 breaks it.
    void add(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
        substitute_host::ArrayOptions options;
        if (one_in(24)) {
            switch (bytes_.ConsumeIntegralInRange<int>(0, 9)) {
                case 0: options.array_class = substitute_host::ArrayClass::single_class; break;
                case 1: options.array_class = substitute_host::ArrayClass::logical_class; break;
                case 2: options.complex = true; break;
                case 3: options.sparse = true; break;
                case 4:
                    rows = 0;
                    columns = 0;
                    break;
                case 5:
                    if (rows > 0) {
                        --rows;
                    }
                    break;  // one row short
                case 6:
                    columns = rows * columns;
                    rows = 1;
                    break;                   // as a row
                case 7: columns = 0; break;  // rows, no elements
                case 8:
                    rows = one_in(2) ? 2147483648ULL : 4294967296ULL + 3;
                    columns = 0;
                    break;
                default: rows = rows + 1; break;  // one row more
            }
        }
        inputs_.push_back(pool_.array(rows, columns, values, options));
    }

    FuzzedDataProvider bytes_;
    std::uint64_t state_;  // the generator, a xorshift
    substitute_host::ArrayPool pool_;
    std::vector<mxArray*> inputs_;
};

[[noreturn]] inline void finding(const char* plugin, const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s: %s\n", plugin, what, detail.c_str());
    std::abort();
}

// The reasons the plug-ins give, as the README lists them.
inline bool known_reason(const std::string& reason) {
    static const char* const reasons[] = {
        "tooFewInputs",   "notRealDouble", "emptyScalar",       "notANumber",  "notFinite",
        "outOfRange",     "zeroGamma",     "layoutTooLarge",    "tooManyRows", "tooShort",
        "badSampleIndex", "badBlockLabel", "badComponentIndex", "badGroup",    "badTensorSize",
        "notColumn",      "notScalar",     "tooManyOutputs",    "interrupted"};
    for (const char* known : reasons) {
        if (reason == known) {
            return true;
        }
    }
    return false;
}

// Calls the plug-in with the list and checks what follows: either output 0
// exists, with the dimensions `expected_rows` x `expected_columns`, is the
// only new array and passes same_as_literal(output 0); or the call raised a
// documented error and left no array behind. In both cases the caller's
// arrays hold what they held before. One call in 8 gets a Ctrl-C after a few
// polls: it must end the call with "interrupted" and the host's flag
// cleared, never be passed over.
template <class LiteralCheck>
void call_and_check(const char* plugin, InputList& inputs, const std::vector<mxArray*>& list,
                    std::size_t expected_rows, std::size_t expected_columns,
                    LiteralCheck&& same_as_literal) {
    const bool interrupt = inputs.one_in(8);
    const std::size_t polls_before_interrupt =
        interrupt ? static_cast<std::size_t>(inputs.count(0, 12)) : 0;
    if (interrupt) {
        substitute_host::interrupt_after_polls(polls_before_interrupt);
    } else {
        substitute_host::no_interrupt();
    }
    const auto interrupt_seen = [&] {
        return interrupt && substitute_host::interrupt_polls() > polls_before_interrupt;
    };
    std::vector<std::vector<double>> before;
    for (const mxArray* input : list) {
        before.push_back(substitute_host::values_of(input));
    }
    const std::size_t live = substitute_host::live_arrays();
    const std::string prefix = std::string(plugin) + ":";
    try {
        const mxArray* result = substitute_host::call(mexFunction, inputs.pool(), list);
        if (result == nullptr) {
            finding(plugin, "no output", "");
        }
        if (substitute_host::live_arrays() != live + 1) {
            finding(plugin, "more than one new array", "");
        }
        if (mxGetM(result) != expected_rows || mxGetN(result) != expected_columns) {
            finding(plugin, "output of the wrong size", "");
        }
        if (interrupt_seen()) {
            finding(plugin, "went on after a poll saw Ctrl-C", "");
        }
        same_as_literal(result);
    } catch (const substitute_host::HostError& error) {
        if (error.identifier.compare(0, prefix.size(), prefix) != 0 ||
            !known_reason(error.identifier.substr(prefix.size()))) {
            finding(plugin, "undocumented error identifier", error.identifier);
        }
        if (std::string(error.what()).compare(0, prefix.size() + 1, prefix + " ") != 0) {
            finding(plugin, "message without the plug-in's name", error.what());
        }
        if (substitute_host::live_arrays() != live) {
            finding(plugin, "an error left an array behind", error.identifier);
        }
        if ((error.identifier == prefix + "interrupted") != interrupt_seen()) {
            finding(plugin, "interrupted without a Ctrl-C, or another error after one",
                    error.identifier);
        }
        if (substitute_host::interrupt_is_pending() && interrupt_seen()) {
            finding(plugin, "the Ctrl-C flag was left set", error.identifier);
        }
    }
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (!bit_equality::same_bits(substitute_host::values_of(list[k]), before[k])) {
            finding(plugin, "a caller's array changed", "input " + std::to_string(k));
        }
    }
    substitute_host::clear_console();
}

// The rows of input k, or 0 when the list is too short for it.
inline std::size_t rows_of(const std::vector<mxArray*>& list, std::size_t k) {
    return k < list.size() ? mxGetM(list[k]) : 0;
}
inline std::size_t columns_of(const std::vector<mxArray*>& list, std::size_t k) {
    return k < list.size() ? mxGetN(list[k]) : 0;
}

// The most variables a problem has: the optimizers' batched paths need a few
// hundred (the top of this file says which), coupled_gradient has none.
inline constexpr int kMostOptimizerVars = 400;
inline constexpr int kMostGradientVars = 70;

// Usual and odd values of the scalars every plug-in reads.
inline constexpr double kUsualGamma[] = {1.0, 2.0, 0.5, 3.0};
inline constexpr double kUsualTolerance[] = {0.0, 1e-3, 0.1};
// Half the runs print their progress lines, which are checked too.
inline constexpr double kUsualQuiet[] = {0.0, 1.0};

}  // namespace fuzz
