// Drives grouped_gradient's mexFunction with input lists built from the
// fuzzer's bytes (fuzz_inputs.hpp says how, and what is checked after each
// call), and checks every result against the literal kernel.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.hpp"
#include "literal_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputList in(data, size);
    const fuzz::Shape s = in.shape(fuzz::kMostGradientVars);
    in.tensor(s);                // 0 tensor
    in.tags(s, s.n_vars);        // 1 .. 3
    in.column(s.n_vars, -3, 3);  // 4 alpha
    in.column(s.n_vars, -3, 3);  // 5 linear_term
    in.column(1, -3, 3);         // 6, 7 never read: anything
    in.column(2, -3, 3);
    in.weights(s);  // 8 base_weights
    // B and C: no scratch grows with them here, so huge valid values are fine.
    in.layout_scalar(s.b, {NAN, INFINITY, -INFINITY, 0.0, -1.0, 0.999, 65536.0, 1073741824.0,
                           2147483647.0, 2147483647.9, 2147483648.0, -2147483649.0, 1e300});
    in.layout_scalar(s.c, {NAN, INFINITY, -INFINITY, -1.0, -0.5, 32767.0, 2147483646.0,
                           2147483647.0, 2147483648.0, 1e300});

    const std::vector<mxArray*> list = in.list();
    fuzz::call_and_check(
        "grouped_gradient", in, list, fuzz::rows_of(list, 1), 1, [&list](const mxArray* result) {
            using fuzz::data_at;
            const std::int32_t n_vars = fuzz::rows_at(list, 1);
            const std::int32_t n = fuzz::base_kernels_at(list, 8);
            const std::int32_t b = fuzz::truncated_at(list, 9);
            const std::int32_t c = fuzz::truncated_at(list, 10);
            const auto entry = [&](std::int32_t i, std::int32_t j) {
                return literal::kernel_entry(data_at(list, 0), data_at(list, 1), data_at(list, 2),
                                             data_at(list, 3), data_at(list, 8), n, b, c, i, j,
                                             literal::PlainReader{});
            };
            fuzz::expect_same_bits(
                "grouped_gradient", "output", substitute_host::values_of(result),
                fuzz::literal_gradient(n_vars, data_at(list, 4), data_at(list, 5), entry));
        });
    return 0;
}
