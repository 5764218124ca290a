#include "exchange/SendLine.h"

#include "engine/SocketWnd.h"
#include "framework/MessageBox.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace {

CString DescribeError(int nError)
{
    switch (nError) {
    case winsock::WSAECONNRESET:
        return CString("the server reset the connection");
    case winsock::WSAECONNABORTED:
        return CString("the connection was aborted");
    case winsock::WSAENOTCONN:
    case winsock::WSAESHUTDOWN:
        return CString("the connection is closed");
    case winsock::WSAENETDOWN:
    case winsock::WSAENETRESET:
    case winsock::WSAENETUNREACH:
    case winsock::WSAEHOSTUNREACH:
        return CString("the network is down or unreachable");
    case winsock::WSAETIMEDOUT:
        return CString("the connection timed out");
    case winsock::WSAENOTSOCK:
        return CString("there is no connection");
    default: {
        CString text;
        text.Format("the sockets library reported error %d", nError);
        return text;
    }
    }
}

// Waits until the socket can take more bytes; FALSE when the deadline
// passes first or the wait fails.
BOOL WaitUntilWritable(CSocketWnd* pSocket, std::chrono::steady_clock::time_point deadline, CString& strReason)
{
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        strReason.Format("the server took no data for %d seconds", kSendStallSeconds);
        return FALSE;
    }
    winsock::fd_set writable;
    writable.fd_count = 1;
    writable.fd_array[0] = pSocket->m_hSocket;
    winsock::timeval timeout;
    timeout.tv_sec = static_cast<long>(left.count() / 1000000);
    timeout.tv_usec = static_cast<long>(left.count() % 1000000);
    int ready = pSocket->Select(0, nullptr, &writable, nullptr, &timeout);
    if (ready > 0)
        return TRUE;
    if (ready == 0)
        strReason.Format("the server took no data for %d seconds", kSendStallSeconds);
    else
        strReason = DescribeError(winsock::WSAGetLastError());
    return FALSE;
}

} // namespace

BOOL SendWhole(CSocketWnd* pSocket, const char* lpBytes, std::size_t nLength, CString& strReason, std::size_t* pSent)
{
    using Clock = std::chrono::steady_clock;
    // A send takes an int count: longer runs go out a piece at a time.
    constexpr std::size_t kMaxSend = std::numeric_limits<int>::max();
    std::size_t sent = 0;
    BOOL whole = TRUE;
    auto deadline = Clock::now() + std::chrono::seconds(kSendStallSeconds);
    while (sent < nLength) {
        int result = pSocket->Send(lpBytes + sent, static_cast<int>(std::min(nLength - sent, kMaxSend)), 0);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
            // The peer is taking data: it has another full period to go on.
            deadline = Clock::now() + std::chrono::seconds(kSendStallSeconds);
            continue;
        }
        if (result == winsock::SOCKET_ERROR && winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK) {
            if (WaitUntilWritable(pSocket, deadline, strReason))
                continue;
        } else {
            strReason = result == 0 ? CString("there is no connection") : DescribeError(winsock::WSAGetLastError());
        }
        whole = FALSE;
        break;
    }
    if (pSent)
        *pSent = sent;
    return whole;
}

BOOL SendLine(CSocketWnd* pSocket, const char* lpBytes, std::size_t nLength)
{
    CString reason;
    std::size_t sent = 0;
    BOOL whole = nLength == 0 || SendWhole(pSocket, lpBytes, nLength, reason, &sent);
    if (whole) {
        std::size_t endSent = 0;
        if (SendWhole(pSocket, "\r\n", 2, reason, &endSent))
            return TRUE;
        sent = nLength + endSent;
    }
    CString message;
    if (sent == 0)
        message.Format("The line was not sent: %s.", reason.GetString());
    else
        message.Format(
            "Only %zu of the line's %zu bytes (with its CR LF) were sent: %s.", sent, nLength + 2, reason.GetString());
    AfxMessageBox(message, MB_ICONHAND, 0);
    return FALSE;
}
