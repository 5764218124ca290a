/*
 * Cuts a script fed in chunks of any size into lines and passes each to a handler. Feed looks for
 * CRs, while Keep gathers in m_line the pieces of a line split by LFs or chunk ends. An unfinished
 * line waits there, with its length in m_length, for the next Feed.
 */
#include "exchange/ScriptReader.h"

#include <algorithm>
#include <cstring>

ScriptReader::ScriptReader(std::size_t maxLine)
    : m_keep(std::max<std::size_t>(maxLine, 2))
{
}

void ScriptReader::Keep(const char* bytes, std::size_t length)
{
    // With m_keep at 4, pieces of 3 and 5 bytes leave 4 bytes in m_line but 8 in m_length.
    if (m_line.size() < m_keep)
        m_line.append(bytes, std::min(length, m_keep - m_line.size()));
    m_length += length;
}

bool ScriptReader::Feed(const char* bytes, std::size_t length, const LineHandler& onLine, const LineHandler& onComment)
{
    const char* at = bytes;
    const char* end = bytes + length;
    while (at < end && !m_stopped) {
        const char* cr = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
        const char* stop = cr ? cr : end;
        // LF bytes belong to no line: the run up to the CR goes in without them.
        // A line that lies whole in these bytes and holds no LF is handed on
        // where it stands.
        while (at < stop && *at == '\n')
            ++at;
        const char* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(stop - at)));
        std::string_view line;
        // A nonzero m_length means an earlier chunk began this line, so it must be joined in
        // m_line.
        if (!lf && cr && m_length == 0) {
            m_length = static_cast<std::size_t>(stop - at);
            line = std::string_view(at, std::min(m_length, m_keep));
        } else {
            for (; lf; lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(stop - at)))) {
                Keep(at, static_cast<std::size_t>(lf - at));
                at = lf + 1;
            }
            Keep(at, static_cast<std::size_t>(stop - at));
            line = m_line;
        }
        if (!cr)
            break;
        at = cr + 1;
        ++m_lineNumber;
        if (line.empty() || line[0] != ';')
            m_stopped = !onLine(line, m_lineNumber);
        else if (onComment)
            m_stopped = !onComment(line, m_lineNumber);
        // Cleared only after the handler, which may read m_length through LineLength() and whose
        // view may point into m_line.
        m_line.clear();
        m_length = 0;
    }
    return !m_stopped;
}
