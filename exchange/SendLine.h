#pragma once

// Sending a line whole. A send may take only part of the bytes once the
// socket is non-blocking; the rest goes out as the socket takes it, without
// returning to the message loop, so no byte of a line is lost on the way.
// A script sends without waiting instead, and goes on from the event loop
// once the socket has room (SendAtOnce, StallWatch).

#include "framework/String.h"
#include "sockets/Sockets.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

class CSocketWnd;

// How long the peer may take nothing before a send gives up: 10 seconds
// unless changed. The peer takes data when the socket's send queue shrinks.
std::chrono::milliseconds SendStallPeriod();
void SetSendStallPeriod(std::chrono::milliseconds period);

// Why a send failed, in words for the user, from the library's error;
// pszPeer names the other end ("server", or "client" on a connection taken
// while listening).
CString DescribeSendError(int nError, const char* pszPeer);

// Whether the peer still takes data. The system reports room to send only
// once much of a large send queue has gone, which a slow reader may take
// longer than the whole period to make; the queue itself shows every byte
// the peer takes, so it is looked at a few times in each period.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    StallWatch(CSocketWnd* pSocket, const char* pszPeer);

    // Bytes went out: the peer made room, and has a full period again.
    void Renew();
    // Looks at the send queue: FALSE once the peer has taken nothing for
    // the whole period, with strReason saying so.
    BOOL PeerTakes(CString& strReason);
    // How often to look.
    Clock::duration LookInterval() const;
    // When the period ends unless the peer takes data before.
    Clock::time_point Deadline() const { return m_deadline; }
    // Waits until the socket can take more bytes; FALSE when the peer takes
    // nothing for the whole period or the wait fails.
    BOOL WaitForRoom(CString& strReason);

private:
    std::optional<winsock::u_long> Queued() const;

    CSocketWnd* m_pSocket;
    const char* m_pszPeer;
    Clock::time_point m_deadline;
    std::optional<winsock::u_long> m_queued;
};

enum class SendResult {
    sent, // every byte went out
    blocked, // the socket had no room for the rest now
    failed, // strReason says why
};

// Sends as much as the socket takes now, without waiting; *pSent tells how
// many bytes went out.
SendResult SendAtOnce(CSocketWnd* pSocket, const char* pszPeer, const char* lpBytes, std::size_t nLength,
    CString& strReason, std::size_t* pSent);

// Sends every byte, or says why not: TRUE when all went out; otherwise
// strReason tells what happened, in words for the user, and *pSent how many
// bytes went out before it did.
BOOL SendWhole(CSocketWnd* pSocket, const char* pszPeer, const char* lpBytes, std::size_t nLength, CString& strReason,
    std::size_t* pSent = nullptr);

// Sends a line followed by its line end, each whole. On failure shows a
// message box that names the reason and returns FALSE.
BOOL SendLine(
    CSocketWnd* pSocket, const char* pszPeer, const char* lpBytes, std::size_t nLength, std::string_view lineEnd);
