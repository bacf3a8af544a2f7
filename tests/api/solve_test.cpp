// The entry points on checked calls, with no host: the optimizers give the
// literal engine's bits, print through the sink, finish the run that a
// tolerance stop leaves one update short, and report an interrupt; the
// gradients give linear_term - Q*alpha as the literal kernel does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "api/call_checks.hpp"
#include "api/info_fields.hpp"
#include "api/solve.hpp"
#include "bit_equality.hpp"
#include "call_builder.hpp"
#include "literal_transcription.hpp"

namespace {

using namespace smo::api;
using call_builder::Call;
using call_builder::valid_call;
using smo::StopReason;

// The sink appends whatever the run prints, so the text holds all the lines in order and can be
// compared as one string.
struct Printed {
    std::string text;
    void operator()(const char* line) { text += line; }
};

// literal_run() fills only alpha, gradient and printed. The result and the multipliers come from
// the layer alone.
struct Solved {
    SolveResult result;
    std::vector<double> alpha, gradient, multiplier;
    std::string printed;
};

// Checks the call and runs its plug-in's entry point; gradient_wanted
// decides whether the layer gets an array for the final gradient.
Solved solve(Call& call, bool gradient_wanted = true, std::int32_t interrupt_after = -1) {
    // A fatal ASSERT needs a function that returns void, so a failed check is reported here with
    // EXPECT.
    const CheckResult checked = check_call(*call.plugin, call.describe(), call.count(), 2);
    EXPECT_FALSE(checked.error) << checked.error.message;
    Solved solved;
    // The run updates this copy, which leaves the Call unchanged, so a test can pass the same Call
    // to literal_run() or solve it again.
    solved.alpha = call[Role::alpha].values;
    solved.gradient.assign(solved.alpha.size(), 0.0);
    Printed printed;
    std::int32_t polls = 0;
    // The count goes up after the comparison: with interrupt_after = 2 the first two polls answer
    // false and the third true. A negative value never interrupts.
    const auto interrupt = [&] { return interrupt_after >= 0 && polls++ >= interrupt_after; };
    solved.multiplier.assign(static_cast<std::size_t>(checked.call.groups_in_use), 0.0);
    OptimizerOutputs outputs;
    outputs.alpha = solved.alpha.data();
    // Info off is how a test asks for a run that hands back no final gradient, although the array
    // pointers are set either way.
    outputs.info = gradient_wanted;
    outputs.arrays[0] = solved.gradient.data();
    outputs.arrays[1] = solved.multiplier.data();
    solved.result = call.plugin->kernel == Kernel::coupled
                        ? coupled_optimizer(checked.call, outputs, printed, interrupt)
                        : grouped_optimizer(checked.call, outputs, printed, interrupt);
    solved.printed = printed.text;
    return solved;
}

// The same run by the literal engine.
Solved literal_run(Call& call) {
    // The literal engine reads the Call's inputs directly by role. Options such as CacheMB are not
    // passed on to it, so one literal run serves as reference for cached and uncached calls alike.
    const bool coupled = call.plugin->kernel == Kernel::coupled;
    const auto data = [&call](Role role) { return call[role].values.data(); };
    const auto integer = [&call](Role role) {
        // Inputs are stored as doubles, integers included, so the scalar is converted here.
        return static_cast<std::int32_t>(call[role].values[0]);
    };
    const auto n_vars = static_cast<std::int32_t>(call[Role::alpha].values.size());
    const std::int32_t B = integer(Role::samples);
    const std::int32_t C = integer(Role::components);
    const auto N = static_cast<std::int32_t>(call[Role::base_weights].values.size());
    Solved solved;
    solved.alpha = call[Role::alpha].values;
    // The literal engine updates the gradient in place, starting from the call's input gradient,
    // so the copy has to be made before the run.
    solved.gradient = call[Role::gradient].values;
    // Both contexts are declared outside the branches because context points at one of them until
    // the run has ended.
    literal::SingleContext single{};
    literal::CoupledContext coupled_context{};
    const void* context = nullptr;
    if (coupled) {
        // The members are set by position, so this order must follow the declaration in
        // literal::CoupledContext.
        coupled_context = {data(Role::primary_tensor),
                           data(Role::secondary_tensor),
                           data(Role::sample_index),
                           data(Role::block_label),
                           data(Role::component_index),
                           data(Role::base_weights),
                           N,
                           B,
                           C,
                           n_vars,
                           call[Role::gamma].values[0]};
        context = &coupled_context;
    } else {
        single = {data(Role::tensor),
                  data(Role::sample_index),
                  data(Role::block_label),
                  data(Role::component_index),
                  data(Role::base_weights),
                  N,
                  B,
                  C};
        context = &single;
    }
    // The coupled kernel groups its variables by group_index into 2 * B groups, the single one by
    // sample_index into B. With B = 3 that is 6 groups against 3.
    literal::run_with_accessor(
        n_vars, solved.alpha.data(), solved.gradient.data(), data(Role::lower_bound),
        data(Role::upper_bound), data(coupled ? Role::group_index : Role::sample_index),
        coupled ? 2 * B : B, coupled ? literal::coupled_accessor : literal::single_accessor,
        context, integer(Role::max_iterations), call[Role::tolerance].values[0],
        integer(Role::quiet), &solved.printed);
    return solved;
}

TEST(Solve, TheOptimizersGiveTheLiteralEnginesBitsAndLines) {
    for (const PluginSpec* plugin : {&kCoupledOptimizer, &kGroupedOptimizer}) {
        // One variable is the edge case in which no pair can be formed; the larger counts must
        // take real steps.
        for (const std::int32_t n_vars : {1, 7, 12}) {
            for (const double cache_mib : {0.0, 1.0}) {
                Call call = valid_call(*plugin, 3, 2, 2, n_vars, 7 + n_vars);
                // An option is two inputs, its name and then its value, appended after the call's
                // other inputs.
                if (cache_mib > 0.0) {
                    call.inputs.push_back(call_builder::text("CacheMB"));
                    call.inputs.push_back(call_builder::scalar(cache_mib));
                }
                const Solved layer = solve(call);
                const Solved literal = literal_run(call);
                const std::string where = std::string(plugin->name) +
                                          ", n_vars = " + std::to_string(n_vars) +
                                          ", CacheMB = " + std::to_string(cache_mib);
                ASSERT_EQ(layer.result.status, Status::ok) << where;
                EXPECT_TRUE(bit_equality::same_bits(layer.alpha, literal.alpha)) << where;
                // With a single variable a run of zero iterations is accepted. With more, zero
                // iterations would make the comparison of alpha empty.
                EXPECT_TRUE(n_vars == 1 || layer.result.report.outcome.iterations > 0) << where;
                if (layer.result.report.outcome.stop != StopReason::stalled) {
                    EXPECT_EQ(layer.printed, literal.printed) << where;
                }
                // After a tolerance stop the layer has applied the last update to the gradient and
                // the literal engine has not, so the two differ by design and are not compared.
                if (layer.result.report.outcome.stop != StopReason::tolerance) {
                    EXPECT_TRUE(bit_equality::same_bits(layer.gradient, literal.gradient)) << where;
                }
            }
        }
    }
}

// A tolerance stop skips the last step's update of the gradient; the layer
// does it, so the gradient handed back is the one of the same steps run to a
// cap, where no tolerance stops them.
TEST(Solve, AToleranceStopHandsBackTheGradientOfTheReturnedAlpha) {
    for (const PluginSpec* plugin : {&kCoupledOptimizer, &kGroupedOptimizer}) {
        Call call = valid_call(*plugin, 3, 2, 2, 12, 3);
        // The cap is set far above what the run needs, so that the tolerance is what ends it; the
        // assertion below makes sure of that.
        call[Role::max_iterations].values[0] = 100000;
        call[Role::tolerance].values[0] = 1e-3;
        const Solved stopped = solve(call);
        ASSERT_EQ(stopped.result.report.outcome.stop, StopReason::tolerance) << plugin->name;

        // The second run is capped at exactly the number of steps the first one took, so both make
        // the same steps and only the reason for stopping differs.
        call[Role::max_iterations].values[0] = stopped.result.report.outcome.iterations;
        // Comparisons with NaN are false, so no max_top can meet this tolerance and the cap must
        // end the run.
        call[Role::tolerance].values[0] = NAN;
        const Solved capped = solve(call);
        ASSERT_EQ(capped.result.report.outcome.stop, StopReason::max_iterations) << plugin->name;
        EXPECT_TRUE(bit_equality::same_bits(stopped.alpha, capped.alpha)) << plugin->name;
        EXPECT_TRUE(bit_equality::same_bits(stopped.gradient, capped.gradient)) << plugin->name;
        EXPECT_EQ(stopped.printed, capped.printed) << plugin->name;

        // Without an array for it, the run and its alpha are the same.
        call[Role::max_iterations].values[0] = 100000;
        // The call was changed for the capped run, so the cap and the tolerance are both put back
        // before the next one.
        call[Role::tolerance].values[0] = 1e-3;
        const Solved without = solve(call, false);
        EXPECT_TRUE(bit_equality::same_bits(without.alpha, stopped.alpha)) << plugin->name;
    }
}

// 'PrintEvery', k: of the full run's lines, those whose iteration number is
// a multiple of k, and the last one; the result is the full run's.
TEST(Solve, PrintEveryPassesOnTheMultiplesOfKAndTheLastLine) {
    Call call = valid_call(kCoupledOptimizer, 3, 2, 2, 12, 5);
    call[Role::max_iterations].values[0] = 30;
    const Solved full = solve(call);
    std::vector<std::string> lines;
    // Each piece keeps its newline, so joining pieces gives back the printed text exactly. The
    // loop relies on every line ending in one.
    for (std::size_t from = 0; from < full.printed.size();) {
        const std::size_t end = full.printed.find('\n', from) + 1;
        lines.push_back(full.printed.substr(from, end - from));
        from = end;
    }
    // One line for each of the 30 iterations is needed, because below the index of a line stands
    // for its iteration number, 0 to 29.
    ASSERT_EQ(lines.size(), 30U);
    for (const double k : {1.0, 4.0, 7.0, 30.0, static_cast<double>(INFINITY)}) {
        // Each k gets its own copy of the call, so that the options do not pile up.
        Call every = call;
        every.inputs.push_back(call_builder::text("PrintEvery"));
        every.inputs.push_back(call_builder::scalar(k));
        const Solved solved = solve(every);
        std::string expected;
        for (std::size_t it = 0; it < lines.size(); ++it) {
            // The last line may also be a multiple of k, as with k = 1; one condition for both
            // cases adds it once.
            if (std::fmod(static_cast<double>(it), k) == 0.0 || it + 1 == lines.size()) {
                expected += lines[it];
            }
        }
        EXPECT_EQ(solved.printed, expected) << "PrintEvery " << k;
        EXPECT_TRUE(bit_equality::same_bits(solved.alpha, full.alpha)) << "PrintEvery " << k;
    }
}

// violation is the returned point's own max_top: what the next iteration
// from that point measures before its step.
TEST(Solve, TheViolationIsTheMaxTopOfTheReturnedPoint) {
    for (const PluginSpec* plugin : {&kCoupledOptimizer, &kGroupedOptimizer}) {
        Call call = valid_call(*plugin, 3, 2, 2, 12, 9);
        call[Role::max_iterations].values[0] = 6;
        const Solved first = solve(call);
        Call next = call;
        // Restarting needs alpha and gradient from the same point. The gradient handed back
        // belongs to the returned alpha, so the pair can be used as it is.
        next[Role::alpha].values = first.alpha;
        next[Role::gradient].values = first.gradient;
        // One iteration is enough: its max_top is measured before its step, hence at the point
        // where the first run ended.
        next[Role::max_iterations].values[0] = 1;
        const Solved one_more = solve(next);
        ASSERT_EQ(one_more.result.report.outcome.iterations, 1) << plugin->name;
        EXPECT_TRUE(bit_equality::same_bits(first.result.report.violation,
                                            one_more.result.report.outcome.max_top))
            << plugin->name;
    }
}

// 'TimeLimit', 0 stops before the first iteration: nothing moves, and the
// stop says why.
TEST(Solve, AZeroTimeLimitStopsBeforeTheFirstStep) {
    Call call = valid_call(kGroupedOptimizer, 3, 2, 2, 12);
    call.inputs.push_back(call_builder::text("TimeLimit"));
    call.inputs.push_back(call_builder::scalar(0.0));
    const Solved solved = solve(call);
    // Running out of time counts as a normal stop, so the status is ok and the reason is found in
    // the outcome.
    EXPECT_EQ(solved.result.status, Status::ok);
    EXPECT_EQ(solved.result.report.outcome.stop, StopReason::time_limit);
    EXPECT_EQ(solved.result.report.outcome.iterations, 0);
    EXPECT_TRUE(bit_equality::same_bits(solved.alpha, call[Role::alpha].values));
    // solve() hands over an array of zeros, so this holds only if the layer writes the input
    // gradient out even when no step is made.
    EXPECT_TRUE(bit_equality::same_bits(solved.gradient, call[Role::gradient].values));
    EXPECT_EQ(solved.printed, "");
}

TEST(Solve, AnInterruptIsReportedWithItsReason) {
    Call call = valid_call(kCoupledOptimizer, 3, 2, 2, 12);
    // The first two polls let the run go on and the third ends it. The two lines counted below
    // show that an iteration was completed after each of the first two.
    const Solved solved = solve(call, true, 2);
    EXPECT_EQ(solved.result.status, Status::interrupted);
    EXPECT_STREQ(solved.result.failure.reason, "interrupted");
    EXPECT_STREQ(solved.result.failure.message, "interrupted by the user (Ctrl-C)");
    EXPECT_EQ(std::count(solved.printed.begin(), solved.printed.end(), '\n'), 2);
}

TEST(Solve, TheInfoFieldsComeInTheirOrderWithTheRunsFigures) {
    Call call = valid_call(kGroupedOptimizer, 3, 2, 2, 12);
    const Solved solved = solve(call);
    const auto fields = info_fields(solved.result.report);
    const char* const names[] = {"iterations",      "stop",      "max_top",
                                 "gradient",        "violation", "group_multiplier",
                                 "objective_change"};
    // The sizes must agree before the loop and the fixed indices below can be used, so this check
    // is fatal.
    ASSERT_EQ(fields.size(), std::size(names));
    for (std::size_t f = 0; f < fields.size(); ++f) {
        EXPECT_STREQ(fields[f].name, names[f]);
    }
    EXPECT_EQ(fields[0].kind, InfoKind::count);
    // A count is carried in the same number member as a real value, and kind tells them apart.
    EXPECT_EQ(fields[0].number, solved.result.report.outcome.iterations);
    EXPECT_STREQ(fields[1].text, stop_name(solved.result.report.outcome.stop));
    EXPECT_TRUE(bit_equality::same_bits(fields[2].number, solved.result.report.outcome.max_top));
    EXPECT_EQ(fields[3].kind, InfoKind::array);
    // An array field holds no values, only which of the output arrays it stands for.
    EXPECT_EQ(fields[3].array, InfoArray::gradient);
    EXPECT_TRUE(bit_equality::same_bits(fields[4].number, solved.result.report.violation));
    EXPECT_EQ(fields[5].array, InfoArray::group_multiplier);
    EXPECT_EQ(fields[6].kind, InfoKind::number);
    EXPECT_TRUE(bit_equality::same_bits(fields[6].number, solved.result.report.objective_change));
}

// A NaN weight makes every gain NaN: the run ends at once with no pair, and
// the layer hands back the warning that says why, with info or without;
// the same call with its weights finite moves and hands back none.
TEST(Solve, ANoPairStopBehindANaNWeightComesWithItsWarning) {
    for (const PluginSpec* plugin : {&kCoupledOptimizer, &kGroupedOptimizer}) {
        Call call = valid_call(*plugin, 3, 2, 2, 12, 4);
        // The run with finite weights is the control: it shows that the warning below comes from
        // the NaN and not from something else in this call.
        const Solved sound = solve(call);
        EXPECT_GT(sound.result.report.outcome.iterations, 0) << plugin->name;
        EXPECT_FALSE(sound.result.warning) << plugin->name << ": " << sound.result.warning.message;

        call[Role::base_weights].values[0] = NAN;
        // The warning must not depend on whether the caller asked for the info outputs, so both
        // ways are run.
        for (const bool info : {true, false}) {
            const Solved solved = solve(call, info);
            ASSERT_EQ(solved.result.status, Status::ok) << plugin->name;
            EXPECT_EQ(solved.result.report.outcome.stop, StopReason::no_pair) << plugin->name;
            EXPECT_EQ(solved.result.report.outcome.iterations, 0) << plugin->name;
            EXPECT_STREQ(solved.result.warning.reason, "nonFinitePair") << plugin->name;
            EXPECT_NE(std::string(solved.result.warning.message).find(") is NaN"),
                      std::string::npos)
                << solved.result.warning.message;
            // A no_pair stop has status 2 whatever its cause. Here it is not a success, because
            // gains that are NaN do not show the point to be stationary.
            const StopSummary summary = stop_summary(solved.result.report);
            EXPECT_EQ(summary.status, 2);
            EXPECT_FALSE(summary.success);
        }
    }
}

// The status codes and which stops are a success, as the docs list them.
TEST(Solve, EachStopHasItsStatusCode) {
    struct Row {
        StopReason stop;
        std::int32_t status;
        bool success;
    };
    for (const Row& row :
         {Row{StopReason::tolerance, 0, true}, Row{StopReason::max_iterations, 1, false},
          Row{StopReason::no_pair, 2, true}, Row{StopReason::stalled, 3, false},
          Row{StopReason::cycled, 4, false}, Row{StopReason::time_limit, 5, false}}) {
        RunReport report;
        report.outcome.stop = row.stop;
        // The flag is set for all rows, but among the failing stops it must change nothing:
        // max_iterations with it set is still no success.
        report.no_pair.stationary = true;
        const StopSummary summary = stop_summary(report);
        EXPECT_EQ(summary.status, row.status) << stop_name(row.stop);
        EXPECT_EQ(summary.success, row.success) << stop_name(row.stop);
        EXPECT_GT(std::string(summary.message).size(), 10U) << stop_name(row.stop);
    }
    // The same stop without the flag set: no_pair counts as a success only when the point is known
    // to be stationary.
    RunReport unproven;
    unproven.outcome.stop = StopReason::no_pair;
    EXPECT_FALSE(stop_summary(unproven).success);
}

TEST(Solve, TheGradientsGiveLinearTermMinusQAlphaAsTheLiteralKernel) {
    for (const PluginSpec* plugin : {&kCoupledGradient, &kGroupedGradient}) {
        // Zero variables is the empty case: the loops below do nothing, and what remains checked
        // is the ok status and the untouched guard element.
        for (const std::int32_t n_vars : {0, 1, 9}) {
            Call call = valid_call(*plugin, 3, 2, 2, n_vars, 11);
            const CheckResult checked = check_call(*plugin, call.describe(), call.count(), 1);
            ASSERT_FALSE(checked.error) << checked.error.message;
            // The extra last element is a guard, and it also gives the array an address when
            // n_vars is 0.
            std::vector<double> g(static_cast<std::size_t>(n_vars) + 1, -7.0);
            const auto never = [] { return false; };
            const SolveResult result = plugin->kernel == Kernel::coupled
                                           ? coupled_gradient(checked.call, g.data(), never)
                                           : grouped_gradient(checked.call, g.data(), never);
            ASSERT_EQ(result.status, Status::ok);
            const auto data = [&call](Role role) { return call[role].values.data(); };
            const auto N = static_cast<std::int32_t>(call[Role::base_weights].values.size());
            for (std::int32_t i = 0; i < n_vars; ++i) {
                // The row starts from the linear term and each product is subtracted in ascending
                // j. Summing the products first would round differently and could change the last
                // bits.
                double expected = call[Role::linear_term].values[static_cast<std::size_t>(i)];
                for (std::int32_t j = 0; j < n_vars; ++j) {
                    // The literals 3 and 2 repeat the samples and components given to valid_call
                    // above and must change with them.
                    const double q =
                        plugin->kernel == Kernel::coupled
                            ? literal::coupled_kernel_entry(
                                  data(Role::primary_tensor), data(Role::secondary_tensor),
                                  data(Role::sample_index), data(Role::block_label),
                                  data(Role::component_index), data(Role::base_weights), N, 3, 2,
                                  n_vars, call[Role::gamma].values[0], i, j, literal::PlainReader{})
                            : literal::kernel_entry(
                                  data(Role::tensor), data(Role::sample_index),
                                  data(Role::block_label), data(Role::component_index),
                                  data(Role::base_weights), N, 3, 2, i, j, literal::PlainReader{});
                    const double product = q * data(Role::alpha)[j];
                    expected = expected - product;
                }
                EXPECT_TRUE(bit_equality::same_bits(g[static_cast<std::size_t>(i)], expected))
                    << plugin->name << ", row " << i;
            }
            EXPECT_EQ(g.back(), -7.0) << "wrote past n_vars";
        }
    }
}

}  // namespace
