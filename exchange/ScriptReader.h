#pragma once

// The script file format: a CR ends a line, an LF is ignored wherever it
// stands, every other byte (NUL included) belongs to the line, a line whose
// first byte is ';' is a comment, and bytes after the last CR are dropped.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class ScriptReader {
public:
    // Called for every line to be sent, with its number in the file
    // (counting comment lines too, from 1).
    using LineHandler = std::function<bool(std::string_view line, long lineNumber)>;

    // Reads bytes of the file, in order; the handler returning false stops
    // the reading. Comment lines go to onComment, when given. Returns false
    // once stopped.
    bool Feed(const char* bytes, std::size_t length, const LineHandler& onLine, const LineHandler& onComment = {});

    // The lines ended so far, comments included.
    long LineCount() const { return m_lineNumber; }
    // Whether a handler stopped the reading.
    bool Stopped() const { return m_stopped; }

private:
    std::string m_line;
    long m_lineNumber = 0;
    bool m_stopped = false;
};
