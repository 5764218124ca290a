#pragma once

// The script file format. A file that holds a CR anywhere has CR line ends:
// a CR ends a line, an LF is ignored wherever it stands. A file without any
// CR (as Linux editors, heredocs and printf write them) has LF line ends: an
// LF ends a line. Every other byte (NUL included) belongs to the line; a line
// whose first byte is ';' is a comment; bytes after the last line end are
// not a line.

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

enum class ScriptLineEnds {
    cr, // a CR ends a line; LFs belong to no line
    lf, // an LF ends a line
};

class ScriptReader {
public:
    // Called for every line, with its number in the file (counting comment
    // lines too, from 1). Returning false pauses the reading after the line.
    using LineHandler = std::function<bool(std::string_view line, long lineNumber)>;

    // A line longer than maxLine is not kept whole, whatever its length (a
    // file with no line end may be one line of gigabytes): only its first
    // maxLine bytes, and at least two, which tell a comment and a directive.
    explicit ScriptReader(
        ScriptLineEnds lineEnds = ScriptLineEnds::cr, std::size_t maxLine = std::numeric_limits<std::size_t>::max());

    // Reads the next bytes of the file, in order; comment lines go to
    // onComment, when given. Returns how many of the bytes it took: all of
    // them, or those up to and with the end of a line whose handler returned
    // false; the next Feed goes on from the byte after. A line longer than
    // maxLine goes to its handler as the first bytes kept of it;
    // LineLength() tells how long it is.
    std::size_t Feed(
        const char* bytes, std::size_t length, const LineHandler& onLine, const LineHandler& onComment = {});

    // While a handler runs: the whole length of its line, more than the
    // bytes it was handed for a line longer than maxLine.
    std::size_t LineLength() const { return m_length; }
    // While a handler runs: whether its line was longer than maxLine, so
    // that it was handed only the first bytes.
    bool LineCut() const { return m_length > m_keep; }
    // The lines ended so far, comments included.
    long LineCount() const { return m_lineNumber; }
    // The bytes of the file read since the last line end that belong to no
    // line yet (with CR line ends, LFs before the first other byte aside):
    // at the file's end, what has no line end.
    std::size_t UnendedBytes() const { return m_unended; }

private:
    void Keep(const char* bytes, std::size_t length);

    ScriptLineEnds m_lineEnds;
    std::size_t m_keep;
    // The line so far, up to m_keep bytes of it, and its length.
    std::string m_line;
    std::size_t m_length = 0;
    std::size_t m_unended = 0;
    long m_lineNumber = 0;
};
