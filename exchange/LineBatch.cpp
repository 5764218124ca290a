/*
 * Gathers lines in one buffer and hands it to SendAtOnce once 64 KiB have gathered or Flush is
 * called. Offsets kept beside the buffer let Flush turn a count of bytes sent back into whole
 * lines for the handler. After a partial send both stay, with m_sent and m_reported marking where
 * the next Flush goes on. A failure is final: a later Flush sends nothing.
 */
#include "exchange/LineBatch.h"

#include "exchange/SendLine.h"

#include <algorithm>

namespace {

// Enough to keep the socket's buffer full, small enough to log promptly.
constexpr std::size_t kBatchBytes = 64 * 1024;

} // namespace

LineBatch::LineBatch(std::string_view lineEnd, const char* pszPeer, SentHandler onSent, std::size_t nMaxLine)
    : m_lineEnd(lineEnd)
    , m_pszPeer(pszPeer)
    , m_onSent(std::move(onSent))
    , m_nMaxLine(nMaxLine)
{
}

BOOL LineBatch::Add(CSocketWnd* pSocket, std::string_view line, long lineNumber)
{
    if (line.size() > m_nMaxLine)
        return Refuse(pSocket, line.size(), lineNumber);
    m_lines.push_back({ m_bytes.size(), line.size(), lineNumber });
    m_bytes.append(line);
    m_bytes.append(m_lineEnd);
    return m_bytes.size() < kBatchBytes || Flush(pSocket);
}

BOOL LineBatch::Add(CSocketWnd* pSocket, std::string_view line, long lineNumber, std::string_view shown)
{
    if (line.size() > m_nMaxLine || shown.size() > m_nMaxLine)
        return Refuse(pSocket, std::max(line.size(), shown.size()), lineNumber);
    m_lines.push_back({ m_bytes.size(), line.size(), lineNumber, true, m_shown.size(), shown.size() });
    m_shown.append(shown);
    m_bytes.append(line);
    m_bytes.append(m_lineEnd);
    return m_bytes.size() < kBatchBytes || Flush(pSocket);
}

BOOL LineBatch::Refuse(CSocketWnd* pSocket, std::size_t length, long lineNumber)
{
    // Only noted here: Flush makes it a failure once the queue is empty. If the socket blocks
    // first, Failed() stays false and a later Flush completes the refusal.
    m_refusedLine = lineNumber;
    m_refusedLength = length;
    Flush(pSocket);
    return FALSE;
}

long LineBatch::PendingLine() const
{
    if (m_reported < m_lines.size())
        return m_lines[m_reported].number;
    return m_refusedLine;
}

BOOL LineBatch::Flush(CSocketWnd* pSocket)
{
    if (m_bFailed)
        return FALSE;
    std::size_t sent = 0;
    const SendResult result
        = SendAtOnce(pSocket, m_pszPeer, m_bytes.data() + m_sent, m_bytes.size() - m_sent, m_strReason, &sent);
    m_sent += sent;
    m_nSentBytes += sent;
    m_sentLines.clear();
    for (; m_reported < m_lines.size(); ++m_reported) {
        const Line& line = m_lines[m_reported];
        // With CR LF after "ab" and "cde" and m_sent at 5, the first line is reported (0 + 2 + 2 =
        // 4) and the second waits (4 + 3 + 2 = 9).
        if (line.start + line.length + m_lineEnd.size() > m_sent)
            break;
        // These views point into buffers that are cleared below after a full send, so the handler
        // must copy what it wants to keep.
        m_sentLines.push_back(line.bShown ? std::string_view(m_shown).substr(line.shownStart, line.shownLength)
                                          : std::string_view(m_bytes).substr(line.start, line.length));
    }
    if (!m_sentLines.empty())
        m_onSent(m_sentLines);
    if (result == SendResult::failed) {
        m_bFailed = TRUE;
        m_failedLine = PendingLine();
        return FALSE;
    }
    if (result == SendResult::blocked)
        return FALSE;
    m_bytes.clear();
    m_shown.clear();
    m_lines.clear();
    m_sent = 0;
    m_reported = 0;
    if (m_refusedLine == 0)
        return TRUE;
    m_bFailed = TRUE;
    m_failedLine = m_refusedLine;
    m_strReason.Format("it is %zu bytes long, more than the log can hold", m_refusedLength);
    return FALSE;
}
