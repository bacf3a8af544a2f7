// A call whose host allocations fail, one after another: each failure raises
// "<plugin>:outOfMemory" and leaves no array behind, and once every
// allocation succeeds the call returns. The substitute host fails as Octave's
// allocator does, with std::bad_alloc.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "mex.h"
#include "substitute_host.hpp"

namespace allocation_checks {

namespace sh = substitute_host;

inline void expect_every_failed_allocation_raised(sh::MexFunction mex_function,
                                                  const std::vector<mxArray*>& inputs,
                                                  const std::string& plugin, int outputs) {
    std::size_t failures = 0;
    for (std::size_t k = 0;; ++k) {
        ASSERT_LT(k, 64U) << "the call never succeeded";
        sh::ArrayPool pool;
        const std::size_t before = sh::live_arrays();
        sh::fail_allocations_after(k);
        bool raised = false;
        try {
            sh::call_for_outputs(mex_function, pool, inputs, outputs);
        } catch (const sh::HostError& error) {
            raised = true;
            EXPECT_EQ(error.identifier, plugin + ":outOfMemory") << error.what();
            EXPECT_EQ(sh::live_arrays(), before) << "allocation " << k << " failed";
        }
        sh::allocations_succeed();
        if (!raised) {
            break;
        }
        ++failures;
    }
    // One failure per array the call makes: the result, and info's.
    EXPECT_GE(failures, static_cast<std::size_t>(outputs));
}

}  // namespace allocation_checks
