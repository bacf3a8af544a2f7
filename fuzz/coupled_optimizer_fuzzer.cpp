// Drives coupled_optimizer's mexFunction with input lists built from the
// fuzzer's bytes (fuzz_inputs.hpp says how, and what is checked after each
// call), and checks every result against the literal engine and kernel.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.hpp"
#include "literal_check.hpp"

// Builds one argument list for coupled_optimizer from the input bytes, calls it, and compares the
// outcome with a reference run on the same arguments. The shape is drawn first because the sizes
// of the later arguments depend on it. Arguments are then appended in positional order, so the
// numbers beside them are the indices the callback uses to read them back; inserting or moving one
// means renumbering those reads. The sets in braces offer unusual values such as NaN, infinities
// and out-of-range numbers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputList in(data, size);
    const fuzz::Shape s = in.shape(fuzz::kMostOptimizerVars);
    const int read = s.n_vars - s.n_vars / 2;  // the tags both halves share
    in.tensor(s);                              // 0 primary_tensor
    in.tensor(s);                              // 1 secondary_tensor
    // The bound 2 * s.b matches the group count 2 * kernel.B that the reference engine is given
    // below.
    in.groups(s.n_vars, 2 * s.b);              // 2 group_index
    in.tags(s, read);                          // 3 .. 5
    in.column(s.n_vars, -1, 2);                // 6 alpha
    in.column(s.n_vars, -3, 3);                // 7 gradient
    in.column(s.n_vars, -1, 0);                // 8 lower_bound
    in.column(s.n_vars, 1, 2);                 // 9 upper_bound
    in.weights(s);                             // 10 base_weights
    // B: the per-group scratch grows with 2*B, so the only huge values are
    // those the checks refuse (2*B past 2^31 - 1).
    in.layout_scalar(s.b, {NAN, INFINITY, -INFINITY, 0.0, -1.0, 0.999, 1073741824.0, 2147483647.0,
                           2147483648.0, -2147483649.0, 1e300});
    in.layout_scalar(s.c, {NAN, INFINITY, -INFINITY, -1.0, -0.5, 32767.0, 2147483646.0,
                           2147483647.0, 2147483648.0, 1e300});
    in.scalar(in.pick(fuzz::kUsualGamma),  // 13 gamma
              {0.0, -0.0, NAN, INFINITY, -INFINITY, -2.0, 1e-300, 1e300, 5e-324});
    // The usual cap stays within 0 to 30, which bounds the iterations of both the optimizer and
    // the reference engine.
    in.scalar(in.count(0, 30),  // 14 max_iterations, never many
              {NAN, -INFINITY, -3.0, 0.9, 2.9, -1e300, -2147483649.0});
    in.scalar(in.pick(fuzz::kUsualTolerance), {NAN, INFINITY, -INFINITY, -1.0});  // 15
    in.scalar(in.pick(fuzz::kUsualQuiet),                                         // 16 quiet
              {0.5, -0.5, -1.0, INFINITY, -INFINITY, NAN, 1e10, -1e10});

    const std::vector<mxArray*> list = in.optimizer_list(s.n_vars);
    // The expected row and column counts are both taken from argument 6, alpha.
    fuzz::call_and_check(
        "coupled_optimizer", in, list, fuzz::rows_of(list, 6), fuzz::columns_of(list, 6),
        [&list, &in](const mxArray* result, const mxArray* info) {
            using fuzz::data_at;
            // Filled from the list itself rather than from s, so the reference kernel sees the
            // values actually passed, including any unusual B, C or gamma.
            const literal::CoupledContext kernel{data_at(list, 0),
                                                 data_at(list, 1),
                                                 data_at(list, 3),
                                                 data_at(list, 4),
                                                 data_at(list, 5),
                                                 data_at(list, 10),
                                                 fuzz::base_kernels_at(list, 10),
                                                 fuzz::truncated_at(list, 11),
                                                 fuzz::truncated_at(list, 12),
                                                 fuzz::rows_at(list, 3),
                                                 fuzz::scalar_at(list, 13)};
            // Cap, tolerance and quiet are parameters, so the comparison decides what each
            // reference run uses. The lambda holds kernel and list by reference and must not
            // outlive this callback.
            const auto literal_engine = [&](std::int32_t cap, double tolerance,
                                            std::int32_t quiet) {
                return fuzz::run_literal_engine(
                    kernel.n_vars, list[6], data_at(list, 7), data_at(list, 8), data_at(list, 9),
                    data_at(list, 2), 2 * kernel.B, literal::coupled_accessor, &kernel, cap,
                    tolerance, quiet);
            };
            // Indices 14, 15 and 16 are max_iterations, the tolerance and quiet, in the order
            // literal_engine takes them.
            fuzz::expect_optimizer_run("coupled_optimizer", result, info, in.options(),
                                       fuzz::saturated_at(list, 14), fuzz::scalar_at(list, 15),
                                       fuzz::saturated_at(list, 16), literal_engine);
        });
    return 0;
}
