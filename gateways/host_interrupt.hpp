// Ctrl-C: whether the user has asked the host to stop the call, and the error
// that ends the call when they have.
//
// Octave: the interpreter's signal handler counts a SIGINT in
// octave_interrupt_state (quit.h; > 0 means pending) and leaves it for the
// next octave_quit() to throw an interrupt_exception. A plug-in must not let
// that exception run through frames that own malloc'ed memory, so the check
// only reads the count, and the caller frees what it owns before it raises.
// The count is set back to 0 before the error: our error stands for that
// interrupt. Octave 7.3 also clears it where it catches an error (the prompt,
// try, unwind_protect), but on any path that does not, a count left above 0
// would throw a second, unidentified interrupt at the next octave_quit().
// octave_signal_caught is left as it is, so that Octave still answers any
// other signal it flagged; with the count at 0 that answer throws nothing.
//
// MATLAB: utIsInterruptPending() and utSetInterruptPending() from libut
// (undocumented but long-standing; the build links libut). The pending flag
// is cleared before the error for the same reason.
#pragma once

#include "host_interface.hpp"

#if defined(HAVE_OCTAVE)
#include <csignal>

#include "octave/quit.h"
#else
extern "C" bool utIsInterruptPending(void);
extern "C" bool utSetInterruptPending(bool pending);
#endif

namespace smo::host {

// True once the user has asked to stop the call (Ctrl-C). Cheap: called once
// per solver iteration and once per output row of the gradient plug-ins.
inline bool interrupt_pending() {
#if defined(HAVE_OCTAVE)
    // Another thread (Octave's signal watcher) raises the count, so it is read
    // afresh every time.
    return *static_cast<volatile std::sig_atomic_t*>(&octave_interrupt_state) > 0;
#else
    return utIsInterruptPending();
#endif
}

// Raises the solver layer's "interrupted" through the host, leaving the host
// ready for the next command. Called after the caller has freed everything it
// allocated.
[[noreturn]] inline void raise_interrupted(const char* plugin, const api::Diagnostic& error) {
#if defined(HAVE_OCTAVE)
    *static_cast<volatile std::sig_atomic_t*>(&octave_interrupt_state) = 0;
#else
    utSetInterruptPending(false);
#endif
    raise_error(plugin, error);
}

// interrupt_pending() as the callable the core's long loops ask.
struct HostInterrupt {
    bool operator()() const { return interrupt_pending(); }
};

}  // namespace smo::host
