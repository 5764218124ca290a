#pragma once

// Lines sent in large writes. A script's lines go out one after another with
// no pause, so they are gathered and sent many at a time, each followed by
// the script's line end; each line is reported as sent only once its bytes
// and its line end have all gone out, the lines of one write together. A
// send never waits: what the socket has no room for stays queued until the
// next Flush.

#include "framework/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CSocketWnd;

class LineBatch {
public:
    using SentHandler = std::function<void(const std::vector<std::string_view>& lines)>;

    // Each line goes out followed by lineEnd. A line longer than nMaxLine is
    // refused whole: none of it is sent.
    // pszPeer names the other end in a failure's reason.
    LineBatch(std::string_view lineEnd, const char* pszPeer, SentHandler onSent, std::size_t nMaxLine);

    // Queues a line and its line end; sends once enough has gathered. FALSE
    // when what is queued could not all go out: the socket had no room
    // (Blocked(): Flush once it has), or a send failed or the line is too
    // long (Failed(): Reason() says why, once the lines before it have gone
    // out).
    BOOL Add(CSocketWnd* pSocket, std::string_view line, long lineNumber);
    // The same for a line that is reported as shown in place of its bytes
    // (a line given when asked for is never shown).
    BOOL Add(CSocketWnd* pSocket, std::string_view line, long lineNumber, std::string_view shown);
    // A line longer than nMaxLine that is known only by its length: it is
    // refused as Add refuses it.
    BOOL Refuse(CSocketWnd* pSocket, std::size_t length, long lineNumber);
    // Sends what is queued, as much as the socket takes now. TRUE when all
    // of it went out.
    BOOL Flush(CSocketWnd* pSocket);

    BOOL Blocked() const { return !m_bFailed && m_sent < m_bytes.size(); }
    BOOL Failed() const { return m_bFailed; }
    // The first line queued that has not gone out whole; 0 when none.
    long PendingLine() const;
    // The bytes that have gone out, in all.
    std::uint64_t SentBytes() const { return m_nSentBytes; }

    const CString& Reason() const { return m_strReason; }
    // The number of the first line that did not go out whole.
    long FailedLine() const { return m_failedLine; }

private:
    struct Line {
        std::size_t start;
        std::size_t length;
        long number;
        // What is reported in place of the bytes, in m_shown, when set.
        bool bShown = false;
        std::size_t shownStart = 0;
        std::size_t shownLength = 0;
    };

    std::string m_lineEnd;
    const char* m_pszPeer;
    SentHandler m_onSent;
    std::size_t m_nMaxLine;
    std::string m_bytes;
    std::string m_shown;
    std::vector<Line> m_lines;
    // The lines of one write, as they are reported: kept from one write to
    // the next, so that a write of many short lines does not grow it anew.
    std::vector<std::string_view> m_sentLines;
    // Of m_bytes: how many went out, and how many of m_lines were reported.
    std::size_t m_sent = 0;
    std::size_t m_reported = 0;
    std::uint64_t m_nSentBytes = 0;
    // A line too long, refused once those queued before it have gone out.
    long m_refusedLine = 0;
    std::size_t m_refusedLength = 0;
    BOOL m_bFailed = FALSE;
    CString m_strReason;
    long m_failedLine = 0;
};
