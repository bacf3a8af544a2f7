// The layer's checks on host-neutral descriptions alone: every reason is
// reached from each plug-in's table with the argument it is about, the order
// of the checks decides which of several faults is reported, and the trailing
// options of the optimizers are read, warned about or refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/call_checks.hpp"
#include "call_builder.hpp"

namespace {

using namespace smo::api;
using call_builder::Call;
using call_builder::valid_call;

// The result's array pointers lead into the values held by `call` itself, as the first test
// verifies, so `call` must outlive any result whose arrays are read. One output is the default
// because the optimizers and gradients are checked here for their inputs; only the test for too
// many outputs passes 2.
CheckResult check(Call& call, std::int32_t outputs = 1) {
    return check_call(*call.plugin, call.describe(), call.count(), outputs);
}

TEST(CallChecks, AValidCallOfEveryPlugInPassesWithItsSizes) {
    for (const PluginSpec* plugin : kPlugins) {
        // The arguments after the plug-in are B = 3, C = 2, N = 2 and 9 variables. S = B*(C+1) is
        // then 9 as well, so a tensor is 9 x 2 x 9, and N differs from S, which lets a swap of its
        // last two dimensions be noticed.
        Call call = valid_call(*plugin, 3, 2, 2, 9);
        const CheckResult result = check(call);
        ASSERT_FALSE(result.error) << plugin->name << ": " << result.error.message;
        EXPECT_EQ(result.call.n_vars, 9);
        // The coupled kernel has fewer tags than variables, 5 for 9 variables, while the other
        // kernels have one for each variable. Tests that break a tag of a coupled call must
        // therefore choose an index below 5 at this size.
        EXPECT_EQ(result.call.tag_count, plugin->kernel == Kernel::coupled ? 5 : 9);
        EXPECT_EQ(result.call.layout.num_base_kernels, 2);
        // Where a plug-in takes a group_index, the groups run to 2*B = 6; otherwise each of the B
        // = 3 samples is a group. This is also why 7 is the first group index out of range in
        // kFaults.
        EXPECT_EQ(result.call.num_groups, plugin->has(Role::group_index) ? 6 : 3);
        // Every array is bound to its role, and the single-tensor optimizer's
        // groups are its samples.
        EXPECT_EQ(result.call[Role::alpha], call[Role::alpha].values.data());
        EXPECT_EQ(result.call[Role::group_index],
                  call[plugin->has(Role::group_index) ? Role::group_index : Role::sample_index]
                      .values.data());
    }
}

// One way to spoil a single input of an otherwise valid call. Since `apply` touches that input
// alone, the reason and argument reported can only come from this fault.
struct Fault {
    const char* what;
    Role role;  // the input the fault is in; the row runs for each plug-in that has it
    std::function<void(call_builder::Input&)> apply;
    const char* reason;
};

const Fault kFaults[] = {
    {"int32 alpha", Role::alpha,
     [](auto& in) { in = call_builder::of_class(ElementClass::other_numeric, "int32"); },
     "notRealDouble"},
    {"complex tensor", Role::primary_tensor, [](auto& in) { in.complex = true; }, "notRealDouble"},
    {"sparse tensor", Role::tensor, [](auto& in) { in.sparse = true; }, "notRealDouble"},
    {"text weights", Role::base_weights, [](auto& in) { in = call_builder::text("w"); },
     "notRealDouble"},
    {"single B", Role::samples,
     [](auto& in) { in = call_builder::of_class(ElementClass::other_numeric, "single"); },
     "notRealDouble"},
    {"B = 0", Role::samples, [](auto& in) { in.values[0] = 0; }, "outOfRange"},
    {"B = NaN", Role::samples, [](auto& in) { in.values[0] = NAN; }, "notANumber"},
    {"C = Inf", Role::components, [](auto& in) { in.values[0] = INFINITY; }, "notFinite"},
    {"B*(C+1) past 32 bits", Role::samples, [](auto& in) { in.values[0] = 2e9; }, "layoutTooLarge"},
    {"gamma = 0", Role::gamma, [](auto& in) { in.values[0] = 0; }, "zeroGamma"},
    {"max_iterations = NaN", Role::max_iterations, [](auto& in) { in.values[0] = NAN; },
     "notANumber"},
    {"empty tolerance", Role::tolerance,
     [](auto& in) {
         in = call_builder::doubles({}, {0, 0});
     },
     "emptyScalar"},
    {"two quiet values", Role::quiet,
     [](auto& in) {
         in = call_builder::doubles({0, 0}, {1, 2});
     },
     "notScalar"},
    {"sample_index as a row", Role::sample_index,
     [](auto& in) {
         // The values stay as they are, so the length is still right and only the orientation is
         // at fault.
         in.dimensions = {1, in.values.size()};
     },
     "notColumn"},
    {"short upper bound", Role::upper_bound,
     [](auto& in) {
         // The dimensions must shrink along with the values: the input stays a proper column of 2,
         // and the length, below the 9 variables, is what the check finds.
         in.values.resize(2), in.dimensions = {2, 1};
     },
     "tooShort"},
    {"short component_index", Role::component_index,
     [](auto& in) {
         in.values.resize(2), in.dimensions = {2, 1};
     },
     "tooShort"},
    {"S x S x N tensor", Role::secondary_tensor,
     [](auto& in) { std::swap(in.dimensions[1], in.dimensions[2]); }, "badTensorSize"},
    {"sample 4 of 3", Role::sample_index, [](auto& in) { in.values[1] = 4; }, "badSampleIndex"},
    {"NaN label", Role::block_label, [](auto& in) { in.values[0] = NAN; }, "badBlockLabel"},
    {"component 0", Role::component_index, [](auto& in) { in.values[3] = 0.5; },
     "badComponentIndex"},
    {"group 2*B + 1", Role::group_index, [](auto& in) { in.values[2] = 7; }, "badGroup"},
    {"group 0.999", Role::group_index, [](auto& in) { in.values[4] = 0.999; }, "badGroup"},
};

TEST(CallChecks, EachFaultGivesItsReasonAndItsArgumentInEveryPlugIn) {
    for (const Fault& fault : kFaults) {
        // Counts the plug-ins that have the role, so that a row whose role no plug-in has fails
        // below instead of passing without having checked anything.
        int plugins_with_it = 0;
        for (const PluginSpec* plugin : kPlugins) {
            if (!plugin->has(fault.role)) continue;
            ++plugins_with_it;
            Call call = valid_call(*plugin, 3, 2, 2, 9);
            // The call is built afresh for each plug-in and row, because `apply` changes it in
            // place and a leftover fault could be reported in place of the new one.
            fault.apply(call[fault.role]);
            const CheckResult result = check(call);
            const std::string where = std::string(plugin->name) + ", " + fault.what;
            EXPECT_STREQ(result.error.reason, fault.reason)
                << where << ": " << result.error.message;
            // position_of counts from 0, while arguments in diagnostics count from 1, with 0 left
            // for faults that concern no single input.
            const std::int32_t argument = plugin->position_of(fault.role) + 1;
            EXPECT_EQ(result.error.argument, argument) << where;
            // "argument 7 (alpha) ...", or "arguments 10 and 11 ..." for a
            // fault of several.
            const std::string message = result.error.message;
            const std::string named = "argument " + std::to_string(argument) + " (" +
                                      plugin->inputs[argument - 1].name + ")";
            // The space at the end matters: without it "arguments 1" would also match a message
            // that begins "arguments 10 and 11".
            const std::string first_of = "arguments " + std::to_string(argument) + " ";
            // rfind with position 0 can match only at the start of the message, so these are
            // prefix tests; a name that turns up later in the text does not count.
            EXPECT_TRUE(message.rfind(named, 0) == 0 || message.rfind(first_of, 0) == 0)
                << where << ": " << message;
        }
        EXPECT_GT(plugins_with_it, 0) << fault.what;
    }
}

// A scalar may be logical or of an integer class, and is read as its number.
TEST(CallChecks, ScalarsOfLogicalAndIntegerClassesAreNumbers) {
    Call call = valid_call(kCoupledOptimizer, 3, 2, 2, 9);
    // Builds a scalar that is not a double: its number travels in first_value, and integer_class
    // tells the integer classes from single, since both have the element class other_numeric.
    auto number = [](ElementClass element, const char* name, double value, bool integer) {
        call_builder::Input in = call_builder::of_class(element, name);
        in.integer_class = integer;
        in.first_value = value;
        return in;
    };
    // The value has to equal the B = 3 the call was built with, because the lengths, tensor sizes
    // and index ranges are checked against it afterwards.
    call[Role::samples] = number(ElementClass::other_numeric, "int32", 3, true);
    call[Role::quiet] = number(ElementClass::logical, "logical", 1, false);
    call[Role::max_iterations] = number(ElementClass::other_numeric, "uint64", 7, true);
    const CheckResult result = check(call);
    ASSERT_FALSE(result.error) << result.error.message;
    EXPECT_EQ(result.call.layout.num_samples, 3);
    EXPECT_EQ(result.call.settings.quiet, 1);
    EXPECT_EQ(result.call.settings.max_iterations, 7);
    // A single is no such number, nor is an integer array where doubles go.
    call[Role::gamma] = number(ElementClass::other_numeric, "single", 2, false);
    // Only the integer_class flag sets this apart from the int32 and uint64 scalars accepted
    // above. The message also shows the wording for scalars, which lists more classes than the one
    // for arrays.
    EXPECT_STREQ(check(call).error.message,
                 "argument 14 (gamma) is a single array; it needs a real number (a double, "
                 "logical or integer scalar)");
}

TEST(CallChecks, MessagesReadAsTheHostsShowThem) {
    Call call = valid_call(kCoupledOptimizer, 3, 2, 2, 9);
    call[Role::alpha] = call_builder::of_class(ElementClass::other_numeric, "int32");
    // The article follows the class name: "an int32" here, "a single" in the test above.
    EXPECT_STREQ(check(call).error.message,
                 "argument 7 (alpha) is an int32 array; it needs a real, full double array");

    call = valid_call(kGroupedOptimizer, 3, 2, 2, 9);
    // Octave's messages count elements from 1, so values[4] is element 5. The value 3 is just past
    // C = 2, though it would be a valid sample index with B = 3.
    call[Role::component_index].values[4] = 3;
    EXPECT_STREQ(check(call).error.message,
                 "argument 4 (component_index) has 3 at element 5, a component-level variable "
                 "(index B or more); it needs a whole number from 1 to C (C = 2)");

    call = valid_call(kCoupledGradient, 3, 2, 2, 9);
    call.inputs.resize(5);
    const CheckResult few = check(call);
    EXPECT_STREQ(few.error.reason, "tooFewInputs");
    // No one input is at fault when the count is wrong, hence argument 0.
    EXPECT_EQ(few.error.argument, 0);
    EXPECT_STREQ(few.error.message, "5 inputs given; it needs 13");

    call = valid_call(kGroupedGradient, 3, 2, 2, 9);
    const CheckResult many = check(call, 2);
    EXPECT_STREQ(many.error.reason, "tooManyOutputs");
    EXPECT_STREQ(many.error.message, "2 outputs asked for; it returns at most 1");
}

// The checks run in a fixed order: the classes, the layout, the scalars, the
// lengths, the tensors, the tags, the groups. Of two faults the earlier is
// reported, whatever their positions.
TEST(CallChecks, OfTwoFaultsTheOneCheckedFirstIsReported) {
    // Two faults put into one call together. `first` names the one whose check comes earlier, not
    // the one that stands earlier in the argument list, and `reason` belongs to it.
    struct Pair {
        Role first, second;
        std::function<void(call_builder::Input&)> break_first, break_second;
        const char* reason;
    };
    const auto short_array = [](call_builder::Input& in) {
        in.values.resize(1), in.dimensions = {1, 1};
    };
    // Each pair sets a fault of one stage against one of a later stage, or of the same stage. With
    // upper_bound and block_label both faults give "tooShort", so only the argument compared below
    // shows which was found. A new stage in the checks needs a pair that fixes its place.
    const Pair pairs[] = {
        {Role::quiet, Role::alpha, [](auto& in) { in.sparse = true; }, short_array,
         "notRealDouble"},
        {Role::samples, Role::primary_tensor, [](auto& in) { in.values[0] = -1; },
         [](auto& in) {
             in.dimensions = {1, 1, 1};
         },
         "outOfRange"},
        {Role::tolerance, Role::group_index,
         [](auto& in) {
             // Only the dimensions change; the old value is still stored. A scalar therefore
             // counts as empty by its dimensions, not by what its storage holds.
             in.dimensions = {1, 0};
         },
         short_array, "emptyScalar"},
        {Role::upper_bound, Role::block_label, short_array, short_array, "tooShort"},
        {Role::secondary_tensor, Role::sample_index,
         [](auto& in) {
             in.dimensions = {1, 1, 1};
         },
         [](auto& in) { in.values[0] = 0; }, "badTensorSize"},
        {Role::component_index, Role::group_index, [](auto& in) { in.values[5] = 9; },
         [](auto& in) { in.values[0] = 0; }, "badComponentIndex"},
    };
    for (const Pair& pair : pairs) {
        // There are 12 variables here instead of 9 because one pair breaks component_index at
        // index 5. With 9 variables the coupled kernel has 5 tags, so that index would lie past
        // the last one and the fault would not be seen.
        Call call = valid_call(kCoupledOptimizer, 3, 2, 2, 12);
        pair.break_first(call[pair.first]);
        pair.break_second(call[pair.second]);
        const CheckResult result = check(call);
        EXPECT_STREQ(result.error.reason, pair.reason) << result.error.message;
        EXPECT_EQ(result.error.argument, kCoupledOptimizer.position_of(pair.first) + 1)
            << result.error.message;
    }
}

// Calls the optimizers take as they are, but whose caller should hear of
// them: a start outside its bounds, bounds the wrong way round, a gradient
// at the solver's infinity; each once, with the first such variable, before
// the options' own warning.
TEST(CallChecks, ValuesTheRunCannotUseAsMeantAreWarnedAbout) {
    // `reasons` lists all the warnings expected, in order, while `argument` and `says` describe
    // the first alone. `says` is a part of the message, so the rest of the wording may change
    // without touching the table.
    struct Case {
        const char* what;
        std::function<void(Call&)> apply;
        std::vector<std::string> reasons;
        std::int32_t argument;  // of the first
        const char* says;       // in the first
    };
    // The valid call has the bounds [-1, 1]. In the second row variables 5 and 7 both start too
    // high, at 1.5 and 2, yet one warning comes out and it names variable 5. In the third the
    // lower bound 3 exceeds the upper bound 1, which shares the reason of a bad start but points
    // at argument 9.
    const Case cases[] = {
        {"nothing amiss", [](Call&) {}, {}, 0, ""},
        {"alpha above its bound",
         [](Call& c) { c[Role::alpha].values[4] = 1.5, c[Role::alpha].values[6] = 2; },
         {"infeasibleStart"},
         7,
         "variable 5 starts at 1.5 (argument 7), outside its bounds [-1, 1]"},
        {"bounds the wrong way round",
         [](Call& c) { c[Role::lower_bound].values[2] = 3; },
         {"infeasibleStart"},
         9,
         "variable 3 has the lower bound 3 (argument 9) above its upper"},
        {"a gradient at -BIG",
         [](Call& c) { c[Role::gradient].values[1] = -999999999999.0; },
         {"gradientOutOfRange"},
         8,
         "has -999999999999 at element 2"},
        {"all of them, and an unknown option",
         [](Call& c) {
             // Here the start lies below its lower bound, -1.25 against -1, where the earlier row
             // goes above the upper one.
             c[Role::alpha].values[0] = -1.25;
             // An infinite gradient is a warning like -999999999999, not an error, although an
             // infinite C is refused as "notFinite".
             c[Role::gradient].values[3] = -INFINITY;
             // A name that is not known gets a warning even with no value after it; a known name
             // such as 'CacheMB' in the same place is an error.
             c.inputs.push_back(call_builder::text("Verbose"));
         },
         {"infeasibleStart", "gradientOutOfRange", "unknownOption"},
         7,
         "variable 1 starts at -1.25"},
    };
    for (const Case& c : cases) {
        Call call = valid_call(kCoupledOptimizer, 3, 2, 2, 9);
        c.apply(call);
        const CheckResult result = check(call);
        EXPECT_FALSE(result.error) << c.what << ": " << result.error.message;
        // ASSERT rather than EXPECT, since the loop below reads as many warnings as there are
        // reasons and must not run past those the result has.
        ASSERT_EQ(result.warning_count, c.reasons.size()) << c.what;
        for (std::size_t w = 0; w < c.reasons.size(); ++w) {
            EXPECT_EQ(result.warnings[w].reason, c.reasons[w]) << c.what;
        }
        if (!c.reasons.empty()) {
            EXPECT_EQ(result.warnings[0].argument, c.argument) << c.what;
            EXPECT_NE(std::string(result.warnings[0].message).find(c.says), std::string::npos)
                << c.what << ": " << result.warnings[0].message;
        }
    }
}

// One list of trailing inputs and what becomes of it. `argument` and `message` belong to the error
// if there is one, else to the warning; both are 0 and empty if there is neither. The cache fields
// are compared only where no error is expected.
struct OptionCase {
    std::vector<call_builder::Input> trailing;
    const char* error;  // the reason, or empty
    std::int32_t argument;
    const char* message;
    const char* warning;
    double cache_mib;
    bool cache_auto = false;
};

// How the trailing inputs are read: a structure may come first, then name-value pairs, and a later
// value replaces an earlier one. An unknown name in a pair ends the reading with a warning,
// whereas an unknown field is skipped and the other fields still count. A known option with a bad
// or absent value is an error. Names and 'auto' match in any case, and messages repeat the
// caller's spelling.
TEST(OptimizerOptions, AreReadWarnedAboutOrRefused) {
    using call_builder::scalar;
    using call_builder::text;
    // The coupled optimizer has 17 inputs, so the trailing ones start at argument 18. A number in
    // first place, as in the row with 5, makes them all ignored without a word, but a number where
    // a later name should stand is an error. A number after 'auto' switches cache_auto off, while
    // 'auto' after 2 leaves cache_mib at 2 and sets cache_auto, so cache_mib alone does not tell
    // which budget applies.
    const OptionCase cases[] = {
        {{}, "", 0, "", "", 0.0},
        {{text("CacheMB"), scalar(64)}, "", 0, "", "", 64.0},
        {{text("cachemb"), scalar(INFINITY)}, "", 0, "", "", INFINITY},
        {{scalar(5), text("CacheMB")}, "", 0, "", "", 0.0},
        {{text("Foo"), scalar(1)},
         "",
         18,
         "argument 18 ('Foo') is not an option name (the options are 'CacheMB', 'PrintEvery', "
         "'Threads', 'TimeLimit'); it and the inputs after it are ignored",
         "unknownOption",
         0.0},
        {{text("CacheMB")},
         "badOption",
         18,
         "argument 18 ('CacheMB') has no value after it",
         "",
         0.0},
        {{text("CacheMB"), scalar(-1)},
         "badOption",
         19,
         "argument 19 (the value of 'CacheMB') is -1; it needs a non-negative number of MiB, "
         "or 'auto'",
         "",
         0.0},
        {{text("CacheMB"), text("big")},
         "badOption",
         19,
         "argument 19 (the value of 'CacheMB') is not a real double scalar; it needs a "
         "non-negative number of MiB, or 'auto'",
         "",
         0.0},
        {{text("PrintEvery"), text("auto")},
         "badOption",
         19,
         "argument 19 (the value of 'PrintEvery') is not a real double scalar; it needs a whole "
         "number from 1 up (Inf: the first and last lines only)",
         "",
         0.0},
        {{text("cachemb"), text("AuTo")}, "", 0, "", "", 0.0, true},
        {{call_builder::structure({{"CacheMB", text("Auto")}})}, "", 0, "", "", 0.0, true},
        {{call_builder::structure({{"CacheMB", text("auto")}}), text("CacheMB"), scalar(2)},
         "",
         0,
         "",
         "",
         2.0},
        {{text("CacheMB"), scalar(2), text("CacheMB"), text("AUTO")}, "", 0, "", "", 2.0, true},
        {{text("printevery"), scalar(1.5)},
         "badOption",
         19,
         "argument 19 (the value of 'printevery') is 1.5; it needs a whole number from 1 up (Inf: "
         "the first and last lines only)",
         "",
         0.0},
        {{text("PrintEvery"), scalar(0)},
         "badOption",
         19,
         "argument 19 (the value of 'PrintEvery') is 0; it needs a whole number from 1 up (Inf: "
         "the first and last lines only)",
         "",
         0.0},
        {{call_builder::structure({{"CacheMB", scalar(8)}, {"printevery", scalar(3)}})},
         "",
         0,
         "",
         "",
         8.0},
        {{call_builder::structure({{"CacheMB", scalar(8)}}), text("CacheMB"), scalar(2)},
         "",
         0,
         "",
         "",
         2.0},
        {{call_builder::structure(
             {{"Verbose", scalar(1)}, {"CacheMB", scalar(4)}, {"X", scalar(0)}})},
         "",
         18,
         "argument 18 has the field 'Verbose' (and 1 more), which is no option name (the "
         "options are 'CacheMB', 'PrintEvery', 'Threads', 'TimeLimit'); it is ignored",
         "unknownOption",
         4.0},
        {{call_builder::structure({{"TimeLimit", scalar(-2)}})},
         "badOption",
         18,
         "argument 18 (its field 'TimeLimit') is -2; it needs a non-negative number of seconds "
         "(Inf: no limit)",
         "",
         0.0},
        {{call_builder::structure({{"CacheMB", scalar(8)}}), scalar(1)},
         "badOption",
         19,
         "argument 19 (not text) is not an option name; after argument 18 the inputs are "
         "name-value pairs with the names 'CacheMB', 'PrintEvery', 'Threads', 'TimeLimit'",
         "",
         0.0},
        {{text("CacheMB"), scalar(1), scalar(2), scalar(3)},
         "badOption",
         20,
         "argument 20 (not text) is not an option name; after argument 17 the inputs are "
         "name-value pairs with the names 'CacheMB', 'PrintEvery', 'Threads', 'TimeLimit'",
         "",
         0.0},
    };
    for (const OptionCase& c : cases) {
        Call call = valid_call(kCoupledOptimizer, 2, 1, 1, 4);
        call.inputs.insert(call.inputs.end(), c.trailing.begin(), c.trailing.end());
        const CheckResult result = check(call);
        // A default Diagnostic has an empty reason and message and argument 0, so rows that expect
        // silence go through the same comparisons as the others.
        const Diagnostic none;
        const Diagnostic& warning = result.warning_count > 0 ? result.warnings[0] : none;
        // The choice follows what the row expects, not what the result holds. An unexpected error
        // is still caught, by the comparison of result.error.reason with an empty string.
        const Diagnostic& said = c.error[0] != '\0' ? result.error : warning;
        EXPECT_STREQ(result.error.reason, c.error) << c.message;
        EXPECT_STREQ(warning.reason, c.warning) << c.message;
        EXPECT_STREQ(said.message, c.message);
        EXPECT_EQ(said.argument, c.argument) << c.message;
        // A refused call may have been left with its options half read, so its settings are not
        // compared.
        if (!result.error) {
            EXPECT_EQ(result.call.settings.cache_mib, c.cache_mib) << c.message;
            EXPECT_EQ(result.call.settings.cache_auto, c.cache_auto) << c.message;
        }
    }
    // The gradients take no options: whatever follows their inputs is ignored.
    Call call = valid_call(kGroupedGradient, 2, 1, 1, 4);
    // A lone 'CacheMB' is the input an optimizer refuses for having no value, so a gradient that
    // read options at all would fail here.
    call.inputs.push_back(text("CacheMB"));
    const CheckResult result = check(call);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.warning_count, 0U);
}

// The Python wording: the same checks, reasons and arguments as Octave's, and
// the input named by its parameter's name in every message.
CheckResult check_python(Call& call, const bool* by_keyword = nullptr) {
    // by_keyword holds one flag for each input of the call, indexed from 0; null means that all
    // were given by position.
    const Wording words{Dialect::python, by_keyword};
    return check_call(*call.plugin, call.describe(), call.count(), 1, words);
}

TEST(PythonWording, EachFaultHasOctavesReasonAndArgumentAndNamesItsInput) {
    for (const Fault& fault : kFaults) {
        for (const PluginSpec* plugin : kPlugins) {
            if (!plugin->has(fault.role)) continue;
            Call call = valid_call(*plugin, 3, 2, 2, 9);
            fault.apply(call[fault.role]);
            const CheckResult octave = check(call);
            // Both wordings check the same unchanged call, so any difference in reason or argument
            // comes from the dialect alone.
            const CheckResult python = check_python(call);
            const std::string where = std::string(plugin->name) + ", " + fault.what;
            const std::string message = python.error.message;
            EXPECT_STREQ(python.error.reason, octave.error.reason) << where;
            EXPECT_EQ(python.error.argument, octave.error.argument) << where;
            // This index needs an argument of 1 or more. A fault that reports 0, such as too few
            // inputs, cannot be a row of kFaults.
            const std::string name = plugin->inputs[python.error.argument - 1].name;
            // A message may open with the input's name and a space, with one of its elements, as
            // in "component_index[4]", or with the value of B.
            const bool named = message.rfind(name + " ", 0) == 0 ||
                               message.rfind(name + "[", 0) == 0 || message.rfind("B = ", 0) == 0;
            EXPECT_TRUE(named) << where << ": " << message;
            // Argument numbers mean nothing to a Python caller, so the word itself must not slip
            // through from the Octave wording.
            EXPECT_EQ(message.find("argument"), std::string::npos) << where << ": " << message;
        }
    }
}

TEST(PythonWording, MessagesReadAsAPythonCallerWritesThem) {
    Call call = valid_call(kGroupedOptimizer, 3, 2, 2, 9);
    call[Role::sample_index].dimensions = {1, 9};
    EXPECT_STREQ(check_python(call).error.message,
                 "sample_index has shape (1, 9); it needs a vector, (9,) or (9, 1): pass "
                 "sample_index.reshape(-1)");

    call = valid_call(kGroupedOptimizer, 3, 2, 2, 9);
    // The same fault as in the Octave messages, where it is "element 5"; Python counts from 0, so
    // here it is component_index[4].
    call[Role::component_index].values[4] = 3;
    EXPECT_STREQ(check_python(call).error.message,
                 "component_index[4], of a component-level variable (index B or more), is 3; it "
                 "needs a whole number from 1 to C (C = 2)");

    call = valid_call(kCoupledGradient, 3, 2, 2, 9);
    // The size N = 2 ends up last, giving (9, 9, 2). The number of elements is unchanged, so only
    // a check of the single dimensions can find it. The second shape offered, (9, 18), is the same
    // tensor with N*S = 2 * 9 columns.
    std::swap(call[Role::primary_tensor].dimensions[1], call[Role::primary_tensor].dimensions[2]);
    EXPECT_STREQ(check_python(call).error.message,
                 "primary_tensor has shape (9, 9, 2); it needs (9, 2, 9) or (9, 18): (S, N, S) or "
                 "(S, N*S), with S = B*(C+1) = 9 and N = 2; for Gram matrices K1, ..., KN pass "
                 "np.stack([K1, ..., KN], axis=1)");

    call = valid_call(kCoupledGradient, 3, 2, 2, 9);
    call.inputs.resize(7);  // up to linear_term: the bounds' places are never read
    const CheckResult few = check_python(call);
    EXPECT_STREQ(few.error.reason, "tooFewInputs");
    // Octave gives the two counts, while Python names the first absent input that is actually
    // read, passing over the places of the bounds.
    EXPECT_STREQ(few.error.message, "base_weights is missing");
}

TEST(PythonWording, AnOptionIsNamedByItsKeywordOrItsPlaceAmongTheTrailingInputs) {
    using call_builder::scalar;
    using call_builder::text;
    Call call = valid_call(kCoupledOptimizer, 2, 1, 1, 4);
    call.inputs.push_back(text("CacheMB"));
    call.inputs.push_back(scalar(-1));
    // Given by position: trailing[1], and the argument of Octave's message.
    const CheckResult positional = check_python(call);
    EXPECT_STREQ(positional.error.reason, "badOption");
    // The diagnostic keeps the position among all inputs, 17 + 2 = 19, even though the text says
    // trailing[1], counted from 0 after the 17 fixed ones.
    EXPECT_EQ(positional.error.argument, 19);
    EXPECT_STREQ(positional.error.message,
                 "trailing[1] (the value of 'CacheMB') is -1; it needs a non-negative number of "
                 "MiB, or 'auto'");
    // Given as cache_mb=-1, before one extra input by position.
    bool by_keyword[20] = {};
    // Indices 17 and 18 are arguments 18 and 19, the name and value that the host makes from
    // cache_mb=-1. The array has 20 flags because the call grows to 20 inputs below; the last
    // stays false, for an input given by position.
    by_keyword[17] = by_keyword[18] = true;
    const CheckResult keyword = check_python(call, by_keyword);
    EXPECT_EQ(keyword.error.argument, 19);
    EXPECT_STREQ(keyword.error.message,
                 "cache_mb=-1 is not allowed; it needs a non-negative number of MiB, or 'auto'");
    // The bad value has to go first, or its error would be reported again and the extra input
    // never reached.
    call.inputs.back() = scalar(1);
    call.inputs.push_back(scalar(2));
    // The extra input is argument 20 but trailing[0]: the pair made from a keyword is not counted,
    // since the caller never wrote it among the trailing inputs.
    EXPECT_STREQ(
        check_python(call, by_keyword).error.message,
        "trailing[0] (not a str) is not an option name; from trailing[0] on the inputs "
        "are name-value pairs with the names 'CacheMB', 'PrintEvery', 'Threads', 'TimeLimit', or "
        "the keywords cache_mb, print_every, threads, time_limit");
    // Octave's wording knows no keywords.
    const Wording octave{Dialect::octave, by_keyword};
    // The same call and the same flags, but the pair now counts, so the extra input is argument
    // 20.
    EXPECT_STREQ(
        check_call(kCoupledOptimizer, call.describe(), call.count(), 1, octave).error.message,
        "argument 20 (not text) is not an option name; after argument 17 the inputs are "
        "name-value pairs with the names 'CacheMB', 'PrintEvery', 'Threads', 'TimeLimit'");
}

// A host with keyword arguments names the gradients' places that are never
// read after the optimizers' inputs there, the bounds.
TEST(PluginSpec, TheGradientsPlacesNeverReadAreTheOptimizersBounds) {
    for (const PluginSpec* plugin : {&kCoupledGradient, &kGroupedGradient}) {
        std::vector<std::string> unread;
        for (std::int32_t k = 0; k < plugin->input_count; ++k) {
            // An unread place has no role of its own, so its name comes from parameter_name, which
            // a host needs in order to offer the place as a keyword.
            if (plugin->inputs[k].role == Role::unread) unread.push_back(plugin->parameter_name(k));
        }
        // The order is compared too: the lower bound's place must come before the upper bound's.
        EXPECT_EQ(unread, (std::vector<std::string>{"lower_bound", "upper_bound"})) << plugin->name;
    }
    // A place that is read goes by its own name.
    EXPECT_STREQ(kGroupedGradient.parameter_name(8), "base_weights");
}

}  // namespace
