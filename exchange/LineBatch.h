#pragma once

// Lines sent in large writes. A script's lines go out one after another with
// no pause, so they are gathered and sent many at a time, each followed by
// the line end; each line is reported as sent only once its bytes and its
// line end have all gone out, the lines of one write together.

#include "framework/String.h"

#include <cstddef>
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
    LineBatch(CSocketWnd* pSocket, std::string_view lineEnd, SentHandler onSent, std::size_t nMaxLine);

    // Queues a line and its line end; sends when enough has gathered. FALSE
    // when a send failed or the line is too long: then Reason() says why,
    // once the lines before it have gone out.
    BOOL Add(std::string_view line, long lineNumber);
    // A line longer than nMaxLine that is known only by its length: it is
    // refused as Add refuses it.
    BOOL Refuse(std::size_t length, long lineNumber);
    // Sends all that is queued.
    BOOL Flush();

    const CString& Reason() const { return m_strReason; }
    // The number of the first line that did not go out whole.
    long FailedLine() const { return m_failedLine; }

private:
    struct Line {
        std::size_t start;
        std::size_t length;
        long number;
    };

    CSocketWnd* m_pSocket;
    std::string_view m_lineEnd;
    SentHandler m_onSent;
    std::size_t m_nMaxLine;
    std::string m_bytes;
    std::vector<Line> m_lines;
    CString m_strReason;
    long m_failedLine = 0;
};
