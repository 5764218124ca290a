#pragma once

// A TLS handshake that goes on in the event loop: the socket is watched for
// what the peer sends (and for room to send what waits), each step taken as
// it comes, and the caller's window told once the handshake has ended.

#include "framework/Types.h"
#include "sockets/private/TlsStream.h"

#include <memory>

class QSocketNotifier;

namespace winsock {

class TlsHandshakeWatch {
public:
    // The first step is taken at once; a handshake that ends there is
    // announced from the event loop all the same.
    TlsHandshakeWatch(int fd, TlsStream& stream, HWND hWnd, UINT message);
    ~TlsHandshakeWatch();
    TlsHandshakeWatch(const TlsHandshakeWatch&) = delete;
    TlsHandshakeWatch& operator=(const TlsHandshakeWatch&) = delete;

    // WantRead while it goes on.
    TlsStream::Step CurrentStep() const { return m_step; }

private:
    void Step();

    int m_fd;
    TlsStream& m_stream;
    HWND m_hWnd;
    UINT m_nMessage;
    TlsStream::Step m_step = TlsStream::Step::WantRead;
    std::unique_ptr<QSocketNotifier> m_pRead;
    std::unique_ptr<QSocketNotifier> m_pWrite;
};

} // namespace winsock
