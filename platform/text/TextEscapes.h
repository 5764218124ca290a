#pragma once

// Escapes for any byte in a text a user types (a find, an expect, a line
// sent as bytes): \r, \n, \t, \0, \xHH (two hex digits) and \\ for the
// backslash itself.

#include <optional>
#include <string>
#include <string_view>

namespace afx {

// What a backslash before anything else stands for: the text is refused
// (the find bar, which says so), or the backslash stands for itself (a
// script's texts, where "C:\temp" has long meant what it says).
enum class OtherEscape { refused, literal };

// The bytes the text stands for; nothing when a \x lacks its two hex digits,
// or when an escape is not one of the above and others are refused (a lone
// backslash at the end included).
std::optional<std::string> ReadEscapes(std::string_view text, OtherEscape other);

// The bytes as a text with escapes, for a status line, a box or a script:
// every control byte and the backslash written as an escape, so that
// ReadEscapes gives the bytes back.
std::string WriteEscapes(std::string_view bytes);

} // namespace afx
