// How a host words the layer's messages. Every check, its order, the reason,
// the argument (from 1) and the numbers a message reports are the same for
// every host; only the words differ, in the conventions of the language the
// caller writes:
//
//   octave  "argument 3 (sample_index) is 1x6; it needs a single column, 6x1
//           (sample_index(:))": arguments by position and name, sizes as
//           4x1x4, elements counted from 1, hints in Octave terms.
//   python  "sample_index has shape (1, 6); it needs a vector, (6,) or (6, 1):
//           pass sample_index.reshape(-1)": parameters by name, inputs after
//           the last one as the function's *trailing (trailing[0], ...),
//           options given as keywords by the keyword (cache_mb=-1), shapes
//           and the values nan and inf as NumPy writes them, elements and
//           variables counted from 0, a missing input by its name, hints in
//           NumPy terms.
#pragma once

#include <cstdint>

namespace smo::api {

enum class Dialect : std::int32_t { octave, python };

struct Wording {
    Dialect dialect = Dialect::octave;
    // For the Python dialect: by_keyword[k] for each input k of the call's
    // list, true for one the caller gave by keyword; null when every input
    // came by position. A trailing option given as a keyword reaches the
    // layer as a name-value pair, both of whose inputs are marked.
    const bool* by_keyword = nullptr;

    bool python() const { return dialect == Dialect::python; }
    bool keyword(std::int32_t k) const { return by_keyword != nullptr && by_keyword[k]; }
};

inline constexpr Wording kOctaveWording{};

}  // namespace smo::api
