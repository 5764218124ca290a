#pragma once

// What a find bar looks for, and looking for it in an edit control's bytes.
//
// The text typed may hold escapes for any byte: \r, \n, \t, \0, \xHH (two
// hex digits) and \\ for the backslash itself. Matching is byte for byte;
// without matching case, ASCII letters match either case.

#include "text/EditBuffer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace afx {

// The bytes the text stands for, or nothing when an escape is not one of
// the above (a lone backslash at the end, \x without two hex digits, \q).
std::optional<std::string> ParseFindText(std::string_view text);

struct FindQuery {
    std::string bytes;
    bool matchCase = false;
};

// The first match that starts in [from, to), or kNotFound. A match may end
// past to, never past the end of the text.
size_t FindForward(const EditBuffer& buffer, const FindQuery& query, size_t from, size_t to);
// The last match that starts in [from, to), or kNotFound.
size_t FindBackward(const EditBuffer& buffer, const FindQuery& query, size_t from, size_t to);

// Every match that starts in [from, to), as [start, end) ranges, up to
// maxCount of them.
void FindAll(const EditBuffer& buffer, const FindQuery& query, size_t from, size_t to, size_t maxCount,
    std::vector<std::pair<size_t, size_t>>& matches);

constexpr size_t kNotFound = static_cast<size_t>(-1);

} // namespace afx
