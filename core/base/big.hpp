// The engine's stand-in for plus and minus infinity.
#pragma once

namespace smo {

// One less than 10^12 and deliberately finite: comparisons against it behave
// like comparisons against a real number, never like IEEE infinities.
inline constexpr double BIG = 999999999999.0;

}  // namespace smo
