#pragma once

// The script file format: a CR ends a line, an LF is ignored wherever it
// stands, every other byte (NUL included) belongs to the line, a line whose
// first byte is ';' is a comment, and bytes after the last CR are dropped.

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

class ScriptReader {
public:
    // Called for every line to be sent, with its number in the file
    // (counting comment lines too, from 1).
    using LineHandler = std::function<bool(std::string_view line, long lineNumber)>;

    // A line longer than maxLine is not kept whole, whatever its length (a
    // file with no CR may be one line of gigabytes): only its first maxLine
    // bytes, and at least two, which tell a comment and a directive.
    explicit ScriptReader(std::size_t maxLine = std::numeric_limits<std::size_t>::max());

    // Reads bytes of the file, in order; the handler returning false stops
    // the reading. Comment lines go to onComment, when given. Returns false
    // once stopped. A line longer than maxLine goes to its handler as the
    // first bytes kept of it; LineLength() tells how long it is.
    bool Feed(const char* bytes, std::size_t length, const LineHandler& onLine, const LineHandler& onComment = {});

    // While a handler runs: the whole length of its line, more than the
    // bytes it was handed for a line longer than maxLine.
    std::size_t LineLength() const { return m_length; }
    // While a handler runs: whether its line was longer than maxLine, so
    // that it was handed only the first bytes.
    bool LineCut() const { return m_length > m_keep; }
    // The lines ended so far, comments included.
    long LineCount() const { return m_lineNumber; }
    // Whether a handler stopped the reading.
    bool Stopped() const { return m_stopped; }

private:
    void Keep(const char* bytes, std::size_t length);

    std::size_t m_keep;
    // The line so far, up to m_keep bytes of it, and its length.
    std::string m_line;
    std::size_t m_length = 0;
    long m_lineNumber = 0;
    bool m_stopped = false;
};
