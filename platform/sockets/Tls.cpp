#include "sockets/Tls.h"

#include "sockets/private/OpenSocket.h"

#include <algorithm>
#include <chrono>

namespace winsock {

namespace {

struct Limits {
    int handshakeMs = kTlsHandshakeLimitMs;
    int closeWaitMs = kTlsCloseWaitMs;
};

Limits& TheLimits()
{
    static Limits limits;
    return limits;
}

int Fail(int error, std::string& strReason, const char* reason)
{
    strReason = reason;
    WSASetLastError(error);
    return SOCKET_ERROR;
}

void Watch(SOCKET s, OpenSocket& open)
{
    if (open.heldWatch.events != 0)
        open.watcher = std::make_unique<SocketWatcher>(s, open.kind, open.heldWatch.hWnd, open.heldWatch.message,
            open.heldWatch.events, SocketWatcher::Phase::Connected, &open.ahead);
}

} // namespace

void WSATlsSetLimits(int handshakeMs, int closeWaitMs)
{
    TheLimits() = { handshakeMs, closeWaitMs };
}

int WSATlsPrepare()
{
    if (TlsStream::Prepare())
        return 0;
    WSASetLastError(WSASYSNOTREADY);
    return SOCKET_ERROR;
}

int WSATlsStart(SOCKET s, const char* host, std::string& strReason)
{
    OpenSocket* open = FindOpenSocket(s);
    if (!open)
        return Fail(WSAGetLastError(), strReason, "there is no connection");
    if (!host)
        return Fail(WSAEFAULT, strReason, "no host was given");
    if (open->kind != posix::Kind::Stream || !posix::IsConnected(s))
        return Fail(WSAENOTCONN, strReason, "the connection is closed");
    if (open->tls)
        return Fail(WSAEISCONN, strReason, "TLS is already on");
    std::unique_ptr<TlsStream> tls = TlsStream::Create(host, strReason);
    if (!tls)
        return Fail(WSAENOBUFS, strReason, strReason.c_str());

    // Notifications wait while the handshake runs and until the certificate
    // is settled: nothing of the TLS stream reaches the caller before.
    open->heldWatch = {};
    if (open->watcher) {
        open->heldWatch = { open->watcher->Window(), open->watcher->Message(), open->watcher->Events() };
        open->watcher.reset();
    }
    open->held = true;
    open->ahead.StartTls(tls.get());
    open->tls = std::move(tls);
    TlsStream& stream = *open->tls;

    using Clock = std::chrono::steady_clock;
    const int limitMs = TheLimits().handshakeMs;
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        TlsStream::Step step = stream.Handshake(s);
        if (step == TlsStream::Step::Done)
            break;
        if (step == TlsStream::Step::Failed)
            return Fail(stream.BreakError() != 0 ? stream.BreakError() : WSAECONNABORTED, strReason,
                stream.FailureReason().c_str());
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        posix::PollItem item { .fd = s, .wantRead = true, .wantWrite = stream.OutputPending() };
        int ready = left > 0 ? posix::Poll({ &item, 1 }, static_cast<int>(left)) : 0;
        if (ready < 0)
            return Fail(WSAGetLastError(), strReason, "the connection broke during the TLS handshake");
        if (ready == 0) {
            std::string reason = "the server did not complete the TLS handshake within "
                + std::to_string((limitMs + 999) / 1000) + (limitMs > 1000 ? " seconds" : " second");
            return Fail(WSAETIMEDOUT, strReason, reason.c_str());
        }
    }
    strReason.clear();
    if (stream.Describe().verified)
        WSATlsAccept(s);
    return 0;
}

int WSATlsAccept(SOCKET s)
{
    OpenSocket* open = FindOpenSocket(s);
    if (!open)
        return SOCKET_ERROR;
    if (!open->tls || !open->held) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    open->held = false;
    Watch(s, *open);
    // What waits for the socket goes out as it takes it.
    if (open->watcher && open->tls->OutputPending())
        open->watcher->OutputWaiting();
    return 0;
}

int WSATlsGetState(SOCKET s, TlsState* pState)
{
    OpenSocket* open = FindOpenSocket(s);
    if (!open)
        return SOCKET_ERROR;
    if (!pState) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    *pState = open->tls ? open->tls->Describe() : TlsState {};
    pState->held = open->tls && open->held;
    return 0;
}

void EndTls(SOCKET s, TlsStream& tls)
{
    if (tls.Describe().on)
        tls.Shutdown(s, TheLimits().closeWaitMs);
}

} // namespace winsock
