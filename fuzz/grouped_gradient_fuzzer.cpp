// Drives grouped_gradient's mexFunction with input lists built from the
// fuzzer's bytes (fuzz_inputs.hpp says how, and what is checked after each call).
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputList in(data, size);
    const fuzz::Shape s = in.shape();
    in.tensor(s);                              // 0 tensor
    in.tags(s, s.n_vars);                      // 1 .. 3
    in.column(s.n_vars, -3, 3);                // 4 alpha
    in.column(s.n_vars, -3, 3);                // 5 linear_term
    in.column(1, -3, 3);                       // 6, 7 never read: anything
    in.column(2, -3, 3);
    in.weights(s);                             // 8 base_weights
    // B and C: no scratch grows with them here, so huge valid values are fine.
    in.layout_scalar(s.b, {NAN, INFINITY, -INFINITY, 0.0, -1.0, 0.999, 65536.0, 1073741824.0,
                           2147483647.0, 2147483647.9, 2147483648.0, -2147483649.0, 1e300});
    in.layout_scalar(s.c, {NAN, INFINITY, -INFINITY, -1.0, -0.5, 32767.0, 2147483646.0,
                           2147483647.0, 2147483648.0, 1e300});

    const std::vector<mxArray*> list = in.list();
    fuzz::call_and_check("grouped_gradient", in, list, fuzz::rows_of(list, 1), 1);
    return 0;
}
