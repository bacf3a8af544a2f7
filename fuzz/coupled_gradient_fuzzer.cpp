// Drives coupled_gradient's mexFunction with input lists built from the
// fuzzer's bytes (fuzz_inputs.hpp says how, and what is checked after each call).
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputList in(data, size);
    const fuzz::Shape s = in.shape();
    const int read = s.n_vars - s.n_vars / 2;  // the tags both halves share
    in.tensor(s);                              // 0 primary_tensor
    in.tensor(s);                              // 1 secondary_tensor
    in.tags(s, read);                          // 2 .. 4
    in.column(s.n_vars, -3, 3);                // 5 alpha
    in.column(s.n_vars, -3, 3);                // 6 linear_term
    in.column(1, -3, 3);                       // 7, 8 never read: anything
    in.column(2, -3, 3);
    in.weights(s);                             // 9 base_weights
    // B and C: no scratch grows with them here, so huge valid values are fine.
    in.layout_scalar(s.b, {NAN, INFINITY, -INFINITY, 0.0, -1.0, 0.999, 65536.0, 1073741824.0,
                           2147483647.0, 2147483647.9, 2147483648.0, -2147483649.0, 1e300});
    in.layout_scalar(s.c, {NAN, INFINITY, -INFINITY, -1.0, -0.5, 32767.0, 2147483646.0,
                           2147483647.0, 2147483648.0, 1e300});
    in.scalar(in.pick(fuzz::kUsualGamma),      // 12 gamma
              {0.0, -0.0, NAN, INFINITY, -INFINITY, -2.0, 1e-300, 1e300, 5e-324});

    const std::vector<mxArray*> list = in.list();
    fuzz::call_and_check("coupled_gradient", in, list, fuzz::rows_of(list, 2), 1);
    return 0;
}
