// Tags and group numbers arrive as doubles and are used as 32-bit integers.
#pragma once

#include <cstdint>

namespace smo {

// Truncation toward zero to a 32-bit signed integer. The value must lie in
// range; callers that take outside input check that first.
inline std::int32_t truncate_to_int32(double value) { return static_cast<std::int32_t>(value); }

}  // namespace smo
