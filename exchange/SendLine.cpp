/*
 * Sends bytes over a socket that may take only some of them at a time, and gives up when the peer
 * stops taking data. SendLine sends the text and then its line end through SendWhole, which takes
 * turns between SendAtOnce and StallWatch::WaitForRoom until all is out or one of them fails. The
 * reason text is filled in where the failure is found and passed up unchanged, and SendLine alone
 * shows it. One stall period, held in g_stallPeriod, serves every watch.
 */
#include "exchange/SendLine.h"

#include "engine/SocketWnd.h"
#include "framework/MessageBox.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>

CString DescribeSendError(int nError, const char* pszPeer)
{
    CString text;
    switch (nError) {
    case winsock::WSAECONNRESET:
        text.Format("the %s reset the connection", pszPeer);
        return text;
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
    default:
        text.Format("the sockets library reported error %d", nError);
        return text;
    }
}

namespace {

// Read anew at each renewal: a change does not move the deadline of a watch already running until
// that watch next renews it.
std::chrono::milliseconds g_stallPeriod { 10000 };

// The period picks the wording: 1000 ms gives "1 second", 10000 gives "10 seconds" and 1500 gives
// "1.5 seconds".
CString StallReason(const char* pszPeer)
{
    CString text;
    long long ms = g_stallPeriod.count();
    if (ms == 1000)
        text.Format("the %s took no data for 1 second", pszPeer);
    else if (ms % 1000 == 0)
        text.Format("the %s took no data for %lld seconds", pszPeer, ms / 1000);
    else
        text.Format("the %s took no data for %g seconds", pszPeer, static_cast<double>(ms) / 1000.0);
    return text;
}

} // namespace

// Both pointers are kept as they are, so the socket and the peer's name must outlive the watch.
StallWatch::StallWatch(CSocketWnd* pSocket, const char* pszPeer)
    : m_pSocket(pSocket)
    , m_pszPeer(pszPeer)
{
    Renew();
}

void StallWatch::Renew()
{
    m_deadline = Clock::now() + g_stallPeriod;
    // Bytes just sent make the queue longer, so it is measured again here; against an older,
    // smaller count the peer's reading would not show.
    m_queued = Queued();
}

StallWatch::Clock::duration StallWatch::LookInterval() const
{
    // A tenth of the period, so 1 second for 10; the division is in whole milliseconds, and a
    // period under 10 ms would otherwise give 0 and a wait that spins.
    return std::max<Clock::duration>(g_stallPeriod / 10, std::chrono::milliseconds(1));
}

BOOL StallWatch::PeerTakes(CString& strReason)
{
    std::optional<winsock::u_long> queued = Queued();
    // A drop from 5000 to 4000 queued bytes starts a new period with 4000 as the mark to beat.
    // When either count is unknown the deadline stands, and only sending more can move it.
    if (queued && m_queued && *queued < *m_queued) {
        m_deadline = Clock::now() + g_stallPeriod;
        m_queued = queued;
    }
    if (Clock::now() < m_deadline)
        return TRUE;
    strReason = StallReason(m_pszPeer);
    return FALSE;
}

BOOL StallWatch::WaitForRoom(CString& strReason)
{
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= m_deadline) {
            strReason = StallReason(m_pszPeer);
            return FALSE;
        }
        // Rounded up, so that a remainder below a microsecond does not become a zero timeout.
        // 1500000 microseconds are then split into 1 second and 500000.
        auto wait = std::chrono::ceil<std::chrono::microseconds>(std::min(m_deadline - now, LookInterval()));
        winsock::fd_set writable;
        writable.fd_count = 1;
        writable.fd_array[0] = m_pSocket->m_hSocket;
        winsock::timeval timeout;
        timeout.tv_sec = static_cast<long>(wait.count() / 1000000);
        timeout.tv_usec = static_cast<long>(wait.count() % 1000000);
        int ready = m_pSocket->Select(0, nullptr, &writable, nullptr, &timeout);
        if (ready > 0)
            return TRUE;
        if (ready < 0) {
            strReason = DescribeSendError(winsock::WSAGetLastError(), m_pszPeer);
            return FALSE;
        }
        // Select timed out: the socket reports no room yet, but a shrinking queue still earns the
        // peer more time.
        if (!PeerTakes(strReason))
            return FALSE;
    }
}

std::optional<winsock::u_long> StallWatch::Queued() const
{
    winsock::u_long queued = 0;
    // A failed query gives no value rather than 0, which would read as a queue the peer had
    // emptied.
    if (m_pSocket->IOCtl(winsock::FIONWRITE, &queued) != 0)
        return std::nullopt;
    return queued;
}

std::chrono::milliseconds SendStallPeriod()
{
    return g_stallPeriod;
}

void SetSendStallPeriod(std::chrono::milliseconds period)
{
    g_stallPeriod = period;
}

SendResult SendAtOnce(CSocketWnd* pSocket, const char* pszPeer, const char* lpBytes, std::size_t nLength,
    CString& strReason, std::size_t* pSent)
{
    // A send takes an int count: longer runs go out a piece at a time.
    constexpr std::size_t kMaxSend = std::numeric_limits<int>::max();
    std::size_t sent = 0;
    SendResult outcome = SendResult::sent;
    while (sent < nLength) {
        int result = pSocket->Send(lpBytes + sent, static_cast<int>(std::min(nLength - sent, kMaxSend)), 0);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
            continue;
        }
        if (result == winsock::SOCKET_ERROR && winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK) {
            outcome = SendResult::blocked;
        } else {
            // The loop does not ask to send zero bytes, so a result of 0 is taken as a missing
            // connection and no error code is looked up.
            strReason = result == 0 ? CString("there is no connection")
                                    : DescribeSendError(winsock::WSAGetLastError(), pszPeer);
            outcome = SendResult::failed;
        }
        break;
    }
    *pSent = sent;
    return outcome;
}

BOOL SendWhole(CSocketWnd* pSocket, const char* pszPeer, const char* lpBytes, std::size_t nLength, CString& strReason,
    std::size_t* pSent)
{
    std::size_t sent = 0;
    StallWatch watch(pSocket, pszPeer);
    for (;;) {
        std::size_t more = 0;
        const SendResult result = SendAtOnce(pSocket, pszPeer, lpBytes + sent, nLength - sent, strReason, &more);
        sent += more;
        // Only progress renews the period; a try that sent nothing leaves the deadline running.
        if (more > 0)
            watch.Renew();
        // The wait runs only after a blocked send. A failed send has set strReason already, and a
        // failed wait sets it here, leaving the result at blocked, so FALSE is returned.
        if (result != SendResult::blocked || !watch.WaitForRoom(strReason)) {
            if (pSent)
                *pSent = sent;
            return result == SendResult::sent;
        }
    }
}

BOOL SendLine(
    CSocketWnd* pSocket, const char* pszPeer, const char* lpBytes, std::size_t nLength, std::string_view lineEnd)
{
    CString reason;
    std::size_t sent = 0;
    BOOL whole = nLength == 0 || SendWhole(pSocket, pszPeer, lpBytes, nLength, reason, &sent);
    if (whole) {
        std::size_t endSent = 0;
        if (lineEnd.empty() || SendWhole(pSocket, pszPeer, lineEnd.data(), lineEnd.size(), reason, &endSent))
            return TRUE;
        // Reached only when the text went out whole, so its full length counts: 5 bytes and a CR
        // LF that broke off after the CR report 6 of 7.
        sent = nLength + endSent;
    }
    CString message;
    if (sent == 0)
        message.Format("The line was not sent: %s.", reason.GetString());
    else
        message.Format("Only %zu of the line's %zu bytes (with its line end) were sent: %s.", sent,
            nLength + lineEnd.size(), reason.GetString());
    AfxMessageBox(message, MB_ICONHAND, 0);
    return FALSE;
}
