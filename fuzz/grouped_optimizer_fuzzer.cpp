// Drives grouped_optimizer's mexFunction with input lists built from the
// fuzzer's bytes (fuzz_inputs.hpp says how, and what is checked after each call).
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputList in(data, size);
    const fuzz::Shape s = in.shape();
    in.tensor(s);                              // 0 tensor
    in.tags(s, s.n_vars);                      // 1 .. 3; sample_index is also the group
    in.column(s.n_vars, -1, 2);                // 4 alpha
    in.column(s.n_vars, -3, 3);                // 5 gradient
    in.column(s.n_vars, -1, 0);                // 6 lower_bound
    in.column(s.n_vars, 1, 2);                 // 7 upper_bound
    in.weights(s);                             // 8 base_weights
    // B: the per-group scratch grows with B, so no huge value that passes.
    in.layout_scalar(s.b, {NAN, INFINITY, -INFINITY, 0.0, -1.0, 0.999, 2147483648.0,
                           -2147483649.0, 1e300, 4096.5});
    in.layout_scalar(s.c, {NAN, INFINITY, -INFINITY, -1.0, -0.5, 32767.0, 2147483646.0,
                           2147483647.0, 2147483648.0, 1e300});
    in.scalar(in.count(0, 15),                  // 11 max_iterations, never many
              {NAN, -INFINITY, -3.0, 0.9, 2.9, -1e300, -2147483649.0});
    in.scalar(in.pick(fuzz::kUsualTolerance), {NAN, INFINITY, -INFINITY, -1.0});  // 12
    in.scalar(1.0, {0.0, 0.5, -0.5, -1.0, INFINITY, -INFINITY, NAN, 1e10, -1e10});  // 13 quiet

    const std::vector<mxArray*> list = in.list();
    fuzz::call_and_check("grouped_optimizer", in, list, fuzz::rows_of(list, 4),
                         fuzz::columns_of(list, 4));
    return 0;
}
