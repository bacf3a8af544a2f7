// What every plug-in promises on Ctrl-C, checked through the substitute host:
// the interrupt ends the call with "<plugin>:interrupted", after the poll that
// saw it, with every array the call made destroyed and the host's flag
// cleared.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "mex.h"
#include "substitute_host.hpp"

namespace interrupt_checks {

namespace sh = substitute_host;

// The polls of a call that nothing interrupts.
inline std::size_t polls_of_a_whole_call(sh::MexFunction mex_function,
                                         const std::vector<mxArray*>& inputs) {
    sh::ArrayPool pool;
    sh::no_interrupt();
    sh::call(mex_function, pool, inputs);
    return sh::interrupt_polls();
}

// Interrupts the call once `polls` polls have answered false.
inline void expect_interrupted_after(sh::MexFunction mex_function,
                                     const std::vector<mxArray*>& inputs, const char* plugin,
                                     std::size_t polls) {
    sh::ArrayPool pool;
    const std::size_t live = sh::live_arrays();
    sh::interrupt_after_polls(polls);
    try {
        sh::call(mex_function, pool, inputs);
        ADD_FAILURE() << plugin << " returned, interrupted after " << polls << " polls";
    } catch (const sh::HostError& error) {
        EXPECT_EQ(error.identifier, std::string(plugin) + ":interrupted");
        EXPECT_EQ(std::string(error.what()).rfind(std::string(plugin) + ": ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(sh::live_arrays(), live) << "interrupted after " << polls << " polls";
    EXPECT_EQ(sh::interrupt_polls(), polls + 1) << "it went on polling";
    EXPECT_FALSE(sh::interrupt_is_pending()) << "the flag was left set";
    sh::no_interrupt();
}

}  // namespace interrupt_checks
