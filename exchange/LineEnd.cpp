/*
 * Keeps what belongs to each line end in one table, read by enumerator for the bytes and names and
 * searched for a word.
 */
#include "exchange/LineEnd.h"

namespace {

struct LineEndText {
    LineEnd nLineEnd;
    std::string_view bytes;
    const char* lpszName;
    const char* lpszWord;
};

// The rows must stand in the order of the enumerators, as TextOf takes the value as an index:
// LineEnd::cr is 2 and finds the third row.
constexpr LineEndText kLineEnds[] = {
    { LineEnd::crlf, "\r\n", "CR LF", "crlf" },
    { LineEnd::lf, "\n", "LF", "lf" },
    { LineEnd::cr, "\r", "CR", "cr" },
    { LineEnd::none, "", "no line end", "none" },
};

const LineEndText& TextOf(LineEnd nLineEnd)
{
    return kLineEnds[static_cast<int>(nLineEnd)];
}

} // namespace

std::string_view LineEndBytes(LineEnd nLineEnd)
{
    return TextOf(nLineEnd).bytes;
}

const char* LineEndName(LineEnd nLineEnd)
{
    return TextOf(nLineEnd).lpszName;
}

const char* LineEndWord(LineEnd nLineEnd)
{
    return TextOf(nLineEnd).lpszWord;
}

// The match is exact: "lf" is found, "LF" is not.
std::optional<LineEnd> LineEndFromWord(std::string_view word)
{
    for (const LineEndText& text : kLineEnds) {
        if (word == text.lpszWord)
            return text.nLineEnd;
    }
    return std::nullopt;
}
