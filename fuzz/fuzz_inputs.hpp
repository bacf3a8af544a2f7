// What the four fuzzers share: an input list built from the fuzzer's bytes,
// and one call through the substitute host with the checks that follow it
// (the comparison with the literal run is in literal_check.hpp).
//
// The lists are mostly well-formed small problems, so that the checks pass
// often and the kernel and the engine run, with any input now and then
// swapped for a broken one: another class, complex, sparse, empty, one
// element short, a row instead of a column, a huge row count, a NaN or huge
// value, or an input list that is too short or too long. An optimizer's
// list now and then ends with options, one to three name-value pairs of
// 'CacheMB', 'PrintEvery' and 'TimeLimit' in any order (a name may come
// twice: the last value counts): budgets sized from the problem, so that
// every mix of the kernel cache comes up (and the results must keep their
// bits); print periods of 1, a few iterations, or more than a run has; time
// limits of 0 (the run stops before its first step), a few nanoseconds or
// microseconds (it stops anywhere), or more than any call takes. Now and then
// one pair has a bad value, which must fail, or the first extra input is a
// text that is no option name, which must only warn. A call with 'PrintEvery'
// or 'TimeLimit', and one in 8 of the others, asks for info too, whose
// iterations tell where the run ended. The shapes reach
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

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "bit_equality.hpp"
#include "cache/cached_kernel.hpp"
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

// What a list passes after the plug-in's documented inputs.
enum class Trailing {
    nothing,         // the documented inputs alone
    cut_short,       // fewer inputs than documented
    extra_inputs,    // numbers, which are no options and are ignored
    options,         // valid name-value pairs
    bad_option,      // pairs of which one is bad (no value, a bad value, no option name)
    unknown_option,  // a text that is no option name: a warning, the rest ignored
};

// The options a list passes, as the plug-in must read them (the defaults
// when it passes none), and whether the call asks for info.
enum class Option { cache_mb, print_every, time_limit };
struct Options {
    double print_every = 1.0;
    double time_limit = INFINITY;
    bool info = false;
};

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
        trailing_ = Trailing::nothing;
        if (one_in(30)) {
            inputs.resize(bytes_.ConsumeIntegralInRange<std::size_t>(0, inputs.size() - 1));
            trailing_ = Trailing::cut_short;
        } else if (one_in(30)) {
            const int extra = bytes_.ConsumeIntegralInRange<int>(1, 3);
            for (int k = 0; k < extra; ++k) {
                add(bytes_.ConsumeIntegralInRange<std::size_t>(0, 3),
                    bytes_.ConsumeIntegralInRange<std::size_t>(0, 3), {special(), special()});
                inputs.push_back(inputs_.back());
            }
            trailing_ = Trailing::extra_inputs;
        }
        return inputs;
    }

    // An optimizer's list for n_vars variables: as list(), and a third of the
    // lists that list() leaves as they are end with options (the top of this
    // file says which), or a text that is no option name instead. Values,
    // names, how many pairs and whether the call asks for info come from the
    // generator once the bytes run out, so that large problems get them too;
    // what breaks an option stays with the bytes.
    std::vector<mxArray*> optimizer_list(int n_vars) {
        std::vector<mxArray*> inputs = list();
        options_ = Options{};
        if (trailing_ == Trailing::nothing && integer(0, 2) == 0) {
            if (one_in(6)) {
                const std::string unknown[] = {
                    "CacheMBs",   "Cache",       "",
                    "cache_mb",   "Tolerance",   "PrintEvery_",
                    "TimeLimits", "Print Every", "CacheMB" + std::string(80, ' ')};
                inputs.push_back(pool_.text(pick(unknown)));
                if (one_in(2)) {
                    inputs.push_back(pool_.scalar(cache_mib(n_vars)));
                }
                trailing_ = Trailing::unknown_option;
            } else {
                add_options(inputs, n_vars);
            }
        }
        options_.info = options_.info || integer(0, 7) == 7;
        return inputs;
    }

    Trailing trailing() const { return trailing_; }
    const Options& options() const { return options_; }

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

    // The option's name in a random letter case.
    mxArray* option_name(Option option) {
        const char* const names[] = {"CacheMB", "PrintEvery", "TimeLimit"};
        std::string name = names[static_cast<int>(option)];
        for (char& letter : name) {
            letter =
                static_cast<char>(integer(0, 1) == 0 ? std::tolower(letter) : std::toupper(letter));
        }
        return pool_.text(name);
    }

    // One to three pairs, now and then one of them bad (the pairs end there).
    void add_options(std::vector<mxArray*>& inputs, int n_vars) {
        const int pairs = integer(0, 3) == 3 ? integer(2, 3) : 1;
        const int bad = one_in(5) ? integer(0, pairs - 1) : -1;
        trailing_ = Trailing::options;
        for (int k = 0; k < pairs; ++k) {
            const Option option = static_cast<Option>(integer(0, 2));
            options_.info = options_.info || option != Option::cache_mb;
            if (k == bad) {
                add_bad_pair(inputs, option, n_vars);
                trailing_ = Trailing::bad_option;
                return;
            }
            inputs.push_back(option_name(option));
            const double value = valid_value(option, n_vars);
            inputs.push_back(pool_.scalar(value));
            if (option == Option::print_every) {
                options_.print_every = value;
            } else if (option == Option::time_limit) {
                options_.time_limit = value;
            }
        }
    }

    double valid_value(Option option, int n_vars) {
        switch (option) {
            case Option::cache_mb: return cache_mib(n_vars);
            case Option::print_every: {
                // Past 30 only iteration 0 is a multiple: the first line and the last.
                const double rare[] = {29.0,         30.0,  1e9,     2147483647.0,
                                       2147483648.0, 1e300, INFINITY};
                return integer(0, 2) == 0 ? pick(rare) : integer(1, 6);
            }
            default: {
                // 9e9 and more set no limit; 8.9e9 puts the deadline near the
                // clock's end.
                const double none[] = {0.0, -0.0};
                const double tiny[] = {5e-324, 1e-9, 1e-7, 1e-6, 1e-5, 1e-4};
                const double ample[] = {1e3,     1e9, 8.9e9, 9e9, 1e300, 1.7976931348623157e308,
                                        INFINITY};
                switch (integer(0, 2)) {
                    case 0: return pick(none);
                    case 1: return pick(tiny);
                    default: return pick(ample);
                }
            }
        }
    }

    // A cache budget in MiB for n_vars variables, sized by the rule of
    // cache_sizes_for_budget so that each mix comes up: less than the
    // diagonal (nothing fits, the run goes uncached); the diagonal and at
    // most 8 bytes a variable more (too little for a fragment per group);
    // the diagonal and up to 8 columns' worth (row fragments only, or with a
    // few columns that keep being evicted); or room for every column and
    // fragment.
    double cache_mib(int n_vars) {
        const double diagonal = 8.0 * n_vars;
        const double column = diagonal + smo::kCacheSlotBytes;
        const double bytes_per_mib = 1048576.0;
        switch (integer(0, 5)) {
            case 0: {
                const double nothing[] = {0.0,
                                          -0.0,
                                          5e-324,
                                          1.0 / bytes_per_mib,
                                          diagonal / 2.0 / bytes_per_mib,
                                          (diagonal > 1.0 ? diagonal - 1.0 : 0.0) / bytes_per_mib};
                return pick(nothing);
            }
            case 1: return (diagonal + integer(0, 8) * n_vars) / bytes_per_mib;
            case 2: {
                const double everything[] = {(diagonal + 2.0 * n_vars * column) / bytes_per_mib,
                                             1e3, INFINITY};
                return pick(everything);
            }
            default: return (diagonal + column * integer(0, 32) / 4.0) / bytes_per_mib;
        }
    }

    // A pair without a valid value: none, a number the option refuses, one
    // that is not a real double scalar, or a valid pair followed by an input
    // that is no option name.
    void add_bad_pair(std::vector<mxArray*>& inputs, Option option, int n_vars) {
        inputs.push_back(option_name(option));
        const double refused_mib[] = {NAN, -1.0, -INFINITY, -5e-324};
        const double refused_period[] = {0.0,       -0.0,         -1.0,         0.5,
                                         1.5,       0.999999,     5e-324,       NAN,
                                         -INFINITY, 2147483646.5, -2147483648.0};
        const double refused_seconds[] = {-1.0, -5e-324, NAN, -INFINITY, -1e300};
        substitute_host::ArrayOptions odd;
        switch (integer(0, 8)) {
            case 0: return;  // no value
            case 1:
            case 2:
                inputs.push_back(pool_.scalar(option == Option::cache_mb ? pick(refused_mib)
                                              : option == Option::print_every
                                                  ? pick(refused_period)
                                                  : pick(refused_seconds)));
                return;
            case 3: inputs.push_back(pool_.array(1, 2, {1.0, 2.0})); return;
            case 4: inputs.push_back(pool_.text("big")); return;
            case 5: inputs.push_back(pool_.array(0, 0, {})); return;
            case 6:
                // A logical or integer value is a number; a single is not.
                odd.array_class = substitute_host::ArrayClass::single_class;
                inputs.push_back(pool_.array(1, 1, {1.0}, odd));
                return;
            case 7:
                odd.complex = one_in(2);
                odd.sparse = !odd.complex;
                inputs.push_back(pool_.array(1, 1, {1.0}, odd));
                return;
            default:
                inputs.push_back(pool_.scalar(valid_value(option, n_vars)));
                inputs.push_back(one_in(2) ? pool_.text("Other") : pool_.scalar(1.0));
                inputs.push_back(pool_.scalar(1.0));
                return;
        }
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
    Trailing trailing_ = Trailing::nothing;
    Options options_;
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
        "notColumn",      "notScalar",     "tooManyOutputs",    "interrupted", "badOption"};
    for (const char* known : reasons) {
        if (reason == known) {
            return true;
        }
    }
    return false;
}

// The warnings of a call: "<plugin>:unknownOption", once, for a list whose
// first input past the documented ones is a text but no option name, and
// only once the inputs before it passed their checks (always, when the call
// succeeded); besides it, at most once each, "<plugin>:infeasibleStart",
// "<plugin>:gradientOutOfRange" and "<plugin>:nonFinitePair", which depend
// on the values drawn.
inline void expect_warnings(const char* plugin, Trailing trailing, bool succeeded) {
    const std::vector<substitute_host::Warning>& warnings = substitute_host::warnings();
    const std::string unknown = std::string(plugin) + ":unknownOption";
    std::size_t unknown_count = 0;
    std::vector<std::string> seen;
    for (const substitute_host::Warning& warning : warnings) {
        if (warning.identifier == unknown) {
            ++unknown_count;
        } else if (warning.identifier != std::string(plugin) + ":infeasibleStart" &&
                   warning.identifier != std::string(plugin) + ":gradientOutOfRange" &&
                   warning.identifier != std::string(plugin) + ":nonFinitePair") {
            finding(plugin, "undocumented warning identifier", warning.identifier);
        }
        for (const std::string& before : seen) {
            if (before == warning.identifier) {
                finding(plugin, "a warning given twice", warning.identifier);
            }
        }
        seen.push_back(warning.identifier);
    }
    const std::size_t most = trailing == Trailing::unknown_option ? 1 : 0;
    if (unknown_count > most || (succeeded && unknown_count < most)) {
        finding(plugin, "not the warnings expected",
                std::to_string(unknown_count) + " unknownOption warnings, " + std::to_string(most) +
                    " expected");
    }
    substitute_host::clear_warnings();
}

// Calls the plug-in with the list and checks what follows: either output 0
// exists, with the dimensions `expected_rows` x `expected_columns`, is the
// only new array (with info, when the list asks for it: a struct of six
// fields) and passes same_as_literal(output 0), or (output 0, info) where
// same_as_literal takes both, info null without it; or the call raised a
// documented error and left no array behind. In both cases the caller's
// arrays hold what they held before. A list with a bad option never
// succeeds, and only such a list fails with "badOption". One call in 8 gets a
// Ctrl-C after a few polls: it must end the call with "interrupted" and the
// host's flag cleared, never be passed over.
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
    const Trailing trailing = inputs.trailing();
    const bool info = inputs.options().info;
    bool succeeded = false;
    try {
        const std::vector<mxArray*> outputs =
            substitute_host::call_for_outputs(mexFunction, inputs.pool(), list, info ? 2 : 1);
        const mxArray* result = outputs[0];
        const mxArray* info_struct = info ? outputs[1] : nullptr;
        if (result == nullptr) {
            finding(plugin, "no output", "");
        }
        if (info && (info_struct == nullptr || !mxIsStruct(info_struct))) {
            finding(plugin, "no info struct", "");
        }
        // alpha, and info with its seven fields.
        if (substitute_host::live_arrays() != live + (info ? 9 : 1)) {
            finding(plugin, "not the new arrays expected", "");
        }
        if (mxGetM(result) != expected_rows || mxGetN(result) != expected_columns) {
            finding(plugin, "output of the wrong size", "");
        }
        if (interrupt_seen()) {
            finding(plugin, "went on after a poll saw Ctrl-C", "");
        }
        if (trailing == Trailing::bad_option) {
            finding(plugin, "a bad option was accepted", "");
        }
        succeeded = true;
        // nonFinitePair belongs to a run that ended with no pair.
        if (info_struct != nullptr &&
            substitute_host::text_of(substitute_host::field_of(info_struct, "stop")) != "no_pair") {
            for (const substitute_host::Warning& warning : substitute_host::warnings()) {
                if (warning.identifier == prefix + "nonFinitePair") {
                    finding(plugin, "nonFinitePair after another stop than no_pair", "");
                }
            }
        }
        if constexpr (std::is_invocable_v<LiteralCheck&, const mxArray*, const mxArray*>) {
            same_as_literal(result, info_struct);
        } else {
            same_as_literal(result);
        }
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
        if (error.identifier == prefix + "badOption" && trailing != Trailing::bad_option) {
            finding(plugin, "badOption without a bad option", error.what());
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
    expect_warnings(plugin, trailing, succeeded);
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
