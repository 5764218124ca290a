#include "exchange/ScriptReader.h"

bool ScriptReader::Feed(const char* bytes, std::size_t length, const LineHandler& onLine)
{
    for (std::size_t i = 0; i < length && !m_stopped; ++i) {
        const char byte = bytes[i];
        if (byte == '\n')
            continue;
        if (byte != '\r') {
            m_line += byte;
            continue;
        }
        ++m_lineNumber;
        if (m_line.empty() || m_line[0] != ';')
            m_stopped = !onLine(m_line, m_lineNumber);
        m_line.clear();
    }
    return !m_stopped;
}
