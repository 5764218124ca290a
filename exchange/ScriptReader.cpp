#include "exchange/ScriptReader.h"

#include <algorithm>
#include <cstring>

ScriptReader::ScriptReader(ScriptLineEnds lineEnds, std::size_t maxLine)
    : m_lineEnds(lineEnds)
    , m_keep(std::max<std::size_t>(maxLine, 2))
{
}

void ScriptReader::Keep(const char* bytes, std::size_t length)
{
    // With m_keep at 4, pieces of 3 and 5 bytes leave 4 bytes in m_line but 8 in m_length.
    if (m_line.size() < m_keep)
        m_line.append(bytes, std::min(length, m_keep - m_line.size()));
    m_length += length;
}

std::size_t ScriptReader::Feed(
    const char* bytes, std::size_t length, const LineHandler& onLine, const LineHandler& onComment)
{
    const bool crEnds = m_lineEnds == ScriptLineEnds::cr;
    const char lineEnd = crEnds ? '\r' : '\n';
    auto find = [](const char* from, const char* to, char byte) {
        return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(to - from)));
    };
    const char* at = bytes;
    const char* end = bytes + length;
    while (at < end) {
        const char* eol = find(at, end, lineEnd);
        const char* stop = eol ? eol : end;
        // With CR line ends LF bytes belong to no line: the run up to the CR
        // goes in without them, and those before the line's first byte are
        // not even bytes without a line end.
        if (crEnds && m_unended == 0) {
            while (at < stop && *at == '\n')
                ++at;
        }
        m_unended += static_cast<std::size_t>(stop - at);
        const char* lf = crEnds ? find(at, stop, '\n') : nullptr;
        std::string_view line;
        if (!lf && eol && m_length == 0) {
            // The line lies whole in these bytes: handed on where it stands.
            m_length = static_cast<std::size_t>(stop - at);
            line = std::string_view(at, std::min(m_length, m_keep));
        } else {
            for (; lf; lf = find(at, stop, '\n')) {
                Keep(at, static_cast<std::size_t>(lf - at));
                at = lf + 1;
            }
            Keep(at, static_cast<std::size_t>(stop - at));
            line = m_line;
        }
        if (!eol)
            break;
        at = eol + 1;
        ++m_lineNumber;
        const bool goOn
            = line.empty() || line[0] != ';' ? onLine(line, m_lineNumber) : !onComment || onComment(line, m_lineNumber);
        m_line.clear();
        m_length = 0;
        m_unended = 0;
        if (!goOn)
            return static_cast<std::size_t>(at - bytes);
    }
    return length;
}
