#include "exchange/LineBatch.h"

#include "exchange/SendLine.h"

namespace {

// Enough to keep the socket's buffer full, small enough to log promptly.
constexpr std::size_t kBatchBytes = 64 * 1024;

} // namespace

LineBatch::LineBatch(CSocketWnd* pSocket, std::string_view lineEnd, SentHandler onSent, std::size_t nMaxLine)
    : m_pSocket(pSocket)
    , m_lineEnd(lineEnd)
    , m_onSent(std::move(onSent))
    , m_nMaxLine(nMaxLine)
{
}

BOOL LineBatch::Add(std::string_view line, long lineNumber)
{
    if (line.size() > m_nMaxLine)
        return Refuse(line.size(), lineNumber);
    m_lines.push_back({ m_bytes.size(), line.size(), lineNumber });
    m_bytes.append(line);
    m_bytes.append(m_lineEnd);
    return m_bytes.size() < kBatchBytes || Flush();
}

BOOL LineBatch::Refuse(std::size_t length, long lineNumber)
{
    if (!Flush())
        return FALSE;
    m_failedLine = lineNumber;
    m_strReason.Format("it is %zu bytes long, more than the log can hold", length);
    return FALSE;
}

BOOL LineBatch::Flush()
{
    std::size_t sent = 0;
    BOOL whole = SendWhole(m_pSocket, m_bytes.data(), m_bytes.size(), m_strReason, &sent);
    std::vector<std::string_view> lines;
    lines.reserve(m_lines.size());
    for (const Line& line : m_lines) {
        if (line.start + line.length + m_lineEnd.size() > sent) {
            m_failedLine = line.number;
            break;
        }
        lines.push_back(std::string_view(m_bytes).substr(line.start, line.length));
    }
    if (!lines.empty())
        m_onSent(lines);
    m_bytes.clear();
    m_lines.clear();
    return whole;
}
