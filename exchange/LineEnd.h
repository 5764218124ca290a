#pragma once

// What follows each line TarnLink sends, typed or from a script: CR LF unless
// the user chose another, as some services want LF alone, CR alone or
// nothing. The log's entries end in CR LF whatever it is.

#include <optional>
#include <string_view>

enum class LineEnd { crlf, lf, cr, none };

// The bytes that follow a line on the wire.
std::string_view LineEndBytes(LineEnd nLineEnd);
// As the user reads it: "CR LF", "LF", "CR", "no line end".
const char* LineEndName(LineEnd nLineEnd);
// As --line-end and the profile write it: "crlf", "lf", "cr", "none".
const char* LineEndWord(LineEnd nLineEnd);
std::optional<LineEnd> LineEndFromWord(std::string_view word);
