// Drives grouped_optimizer's mexFunction with input lists built from the
// fuzzer's bytes (fuzz_inputs.hpp says how, and what is checked after each
// call), and checks every result against the literal engine and kernel.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.hpp"
#include "literal_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputList in(data, size);
    const fuzz::Shape s = in.shape(fuzz::kMostOptimizerVars);
    in.tensor(s);                // 0 tensor
    in.tags(s, s.n_vars);        // 1 .. 3; sample_index is also the group
    in.column(s.n_vars, -1, 2);  // 4 alpha
    in.column(s.n_vars, -3, 3);  // 5 gradient
    in.column(s.n_vars, -1, 0);  // 6 lower_bound
    in.column(s.n_vars, 1, 2);   // 7 upper_bound
    in.weights(s);               // 8 base_weights
    // B: the per-group scratch grows with B, so no huge value that passes.
    in.layout_scalar(s.b, {NAN, INFINITY, -INFINITY, 0.0, -1.0, 0.999, 2147483648.0, -2147483649.0,
                           1e300, 4096.5});
    in.layout_scalar(s.c, {NAN, INFINITY, -INFINITY, -1.0, -0.5, 32767.0, 2147483646.0,
                           2147483647.0, 2147483648.0, 1e300});
    in.scalar(in.count(0, 30),  // 11 max_iterations, never many
              {NAN, -INFINITY, -3.0, 0.9, 2.9, -1e300, -2147483649.0});
    in.scalar(in.pick(fuzz::kUsualTolerance), {NAN, INFINITY, -INFINITY, -1.0});  // 12
    in.scalar(in.pick(fuzz::kUsualQuiet),                                         // 13 quiet
              {0.5, -0.5, -1.0, INFINITY, -INFINITY, NAN, 1e10, -1e10});

    const std::vector<mxArray*> list = in.optimizer_list(s.n_vars);
    fuzz::call_and_check(
        "grouped_optimizer", in, list, fuzz::rows_of(list, 4), fuzz::columns_of(list, 4),
        [&list, &in](const mxArray* result, const mxArray* info) {
            using fuzz::data_at;
            const literal::SingleContext kernel{data_at(list, 0),
                                                data_at(list, 1),
                                                data_at(list, 2),
                                                data_at(list, 3),
                                                data_at(list, 8),
                                                fuzz::base_kernels_at(list, 8),
                                                fuzz::truncated_at(list, 9),
                                                fuzz::truncated_at(list, 10)};
            const auto literal_engine = [&](std::int32_t cap, double tolerance,
                                            std::int32_t quiet) {
                return fuzz::run_literal_engine(
                    fuzz::rows_at(list, 1), list[4], data_at(list, 5), data_at(list, 6),
                    data_at(list, 7), data_at(list, 1), kernel.B, literal::single_accessor, &kernel,
                    cap, tolerance, quiet);
            };
            fuzz::expect_optimizer_run("grouped_optimizer", result, info, in.options(),
                                       fuzz::saturated_at(list, 11), fuzz::scalar_at(list, 12),
                                       fuzz::saturated_at(list, 13), literal_engine);
        });
    return 0;
}
