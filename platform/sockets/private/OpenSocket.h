#pragma once

// The library's record of a socket it opened, shared by its calls
// (SocketCalls.cpp) and its TLS layer (Tls.cpp).

#include "sockets/Sockets.h"
#include "sockets/private/PosixSockets.h"
#include "sockets/private/ReadAhead.h"
#include "sockets/private/SocketWatcher.h"
#include "sockets/private/TlsHandshakeWatch.h"
#include "sockets/private/TlsStream.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace winsock {

// The plain bytes the application read after the first line that followed
// its last send. When TLS starts after a STARTTLS, they are what the server
// sent after its go-ahead: bytes an attacker may have put there, which no
// one must take for part of the TLS session. As the server, the go-ahead is
// the last send, and every byte read after it counts.
class PlainAfterReply {
public:
    void Sent()
    {
        m_bReplied = false;
        m_nCount = 0;
        m_nSinceSent = 0;
    }
    void Read(const char* bytes, std::size_t length)
    {
        m_nSinceSent += length;
        if (!m_bReplied) {
            const void* lineEnd = std::memchr(bytes, '\n', length);
            if (!lineEnd)
                return;
            m_bReplied = true;
            const std::size_t replyLength = static_cast<const char*>(lineEnd) - bytes + 1;
            length -= replyLength;
        }
        m_nCount += length;
    }
    std::size_t Count() const { return m_nCount; }
    std::size_t SinceSent() const { return m_nSinceSent; }

private:
    bool m_bReplied = false;
    std::size_t m_nCount = 0;
    std::size_t m_nSinceSent = 0;
};

struct OpenSocket {
    OpenSocket() = default;
    OpenSocket(posix::Kind k, bool c)
        : kind(k)
        , connected(c)
    {
    }

    posix::Kind kind = posix::Kind::Stream;
    // Connected once, by connect or accept; the connection may have ended since.
    bool connected = false;
    // A non-blocking connect is under way.
    bool connecting = false;
    // Listening since a listen that succeeded.
    bool listening = false;
    // Whether the descriptor is in non-blocking mode, as the library set it.
    bool nonBlocking = false;
    // SO_LINGER is on with no time: closing resets the connection at once.
    bool abortiveClose = false;
    std::unique_ptr<SocketWatcher> watcher;
    // A stream's bytes read ahead by its watcher; they stay when the watching
    // changes or ends.
    ReadAhead ahead;
    // TLS, once started; the read-ahead then serves its decrypted bytes.
    std::unique_ptr<TlsStream> tls;
    // A handshake going on in the event loop (WSATlsStartAsync).
    std::unique_ptr<TlsHandshakeWatch> handshake;
    // A stream whose certificate the caller has not yet decided on carries
    // nothing, and its notifications wait; they are asked for here.
    bool held = false;
    struct {
        HWND hWnd = nullptr;
        UINT message = 0;
        long events = 0;
    } heldWatch;
    // Counted until TLS starts.
    PlainAfterReply afterReply;
};

// The record of a socket the library opened, or null with the last error set
// (the library not started, or a socket it does not know).
OpenSocket* FindOpenSocket(SOCKET s);

// Ends TLS before the socket closes: close_notify, and a short wait for the
// peer's.
void EndTls(SOCKET s, TlsStream& tls);

} // namespace winsock
