// The interrupt check of a routine that is never stopped: the default for the
// core's long loops, which take the host's check as a callable so that the
// core itself knows nothing of a host.
#pragma once

namespace smo {

struct NeverInterrupted {
    constexpr bool operator()() const { return false; }
};

}  // namespace smo
