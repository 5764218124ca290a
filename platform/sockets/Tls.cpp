/*
 * Puts TLS on a connected stream socket, as client or as server, and keeps the stream in the
 * socket's OpenSocket record. A blocking start runs the handshake in a poll loop; an asynchronous
 * one leaves it to a TlsHandshakeWatch, and WSATlsFinish then collects the outcome. Either way the
 * socket stays held, its notifications set aside, until WSATlsAccept releases it. Failures give
 * both a last error and a readable reason.
 */
#include "sockets/Tls.h"

#include "sockets/TlsServer.h"
#include "sockets/private/OpenSocket.h"
#include "sockets/private/TlsClientCertificate.h"
#include "sockets/private/TlsIdentity.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace winsock {

namespace {

struct Limits {
    int handshakeMs = kTlsHandshakeLimitMs;
    int closeWaitMs = kTlsCloseWaitMs;
};

// One record for the whole process, built at the first call. RunHandshake copies its limit at the
// start, so a later change does not move a deadline already set.
Limits& TheLimits()
{
    static Limits limits;
    return limits;
}

// Returns SOCKET_ERROR so that a caller can fail in one statement. Some callers pass strReason's
// own text, which keeps the reason already there.
int Fail(int error, std::string& strReason, const char* reason)
{
    strReason = reason;
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// Builds the watcher anew from the request kept in heldWatch; an event mask of 0 means there is
// none, and the socket stays unwatched.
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

// Stops at the first step that fails. A client key in any state but Ready counts as a failure
// here, while WSATlsLoadClientCertificate hands the state itself to the caller.
int WSATlsPrepare(const TlsOptions& options, std::string& strReason)
{
    strReason.clear();
    if (!TlsStream::Prepare())
        return Fail(WSASYSNOTREADY, strReason, "TLS cannot be set up");
    if (!TlsStream::PrepareAuthorities(options.caFile, strReason))
        return Fail(WSAEINVAL, strReason, strReason.c_str());
    if (WSATlsLoadClientCertificate(options, strReason) != TlsKeyState::Ready)
        return Fail(WSAEINVAL, strReason, strReason.c_str());
    return 0;
}

// The null pointer says that no passphrase was given, which is distinct from an empty one.
TlsKeyState WSATlsLoadClientCertificate(const TlsOptions& options, std::string& strReason)
{
    return LoadClientCertificate(options, nullptr, strReason);
}

TlsKeyState WSATlsUnlockClientKey(const TlsOptions& options, const std::string& passphrase, std::string& strReason)
{
    return LoadClientCertificate(options, &passphrase, strReason);
}

namespace {

// Sets TLS up on the socket for a handshake, with the stream make gives:
// null, with the last error and the reason, when it cannot start.
TlsStream* BeginTls(
    SOCKET s, const std::function<std::unique_ptr<TlsStream>(std::string&)>& make, std::string& strReason)
{
    OpenSocket* open = FindOpenSocket(s);
    if (!open) {
        Fail(WSAGetLastError(), strReason, "there is no connection");
        return nullptr;
    }
    if (open->kind != posix::Kind::Stream || !posix::IsConnected(s)) {
        Fail(WSAENOTCONN, strReason, "the connection is closed");
        return nullptr;
    }
    // A failed handshake leaves its stream in the record, so another start on the same socket ends
    // here too.
    if (open->tls) {
        Fail(WSAEISCONN, strReason, "TLS is already on");
        return nullptr;
    }
    // The stream is made before the record is touched: if that fails, the socket keeps its watcher
    // and goes on without TLS.
    std::unique_ptr<TlsStream> tls = make(strReason);
    if (!tls) {
        Fail(WSAENOBUFS, strReason, strReason.c_str());
        return nullptr;
    }
    // Notifications wait while the handshake runs and until the caller has
    // decided on the certificate: nothing of the TLS stream reaches it
    // before, and nothing it sends goes out.
    open->heldWatch = {};
    if (open->watcher) {
        // Copied before the reset, which destroys the watcher these values are read from.
        open->heldWatch = { open->watcher->Window(), open->watcher->Message(), open->watcher->Events() };
        open->watcher.reset();
    }
    open->held = true;
    open->ahead.StartTls(tls.get());
    // Moving a unique_ptr changes the owner, not the object's address, so the pointer given to
    // StartTls still names the stream the record now owns.
    open->tls = std::move(tls);
    return open->tls.get();
}

TlsStream* BeginClientTls(SOCKET s, const char* host, const TlsOptions& options, std::string& strReason)
{
    if (!host) {
        Fail(WSAEFAULT, strReason, "no host was given");
        return nullptr;
    }
    return BeginTls(
        s, [&](std::string& reason) { return TlsStream::Create(host, options, reason); }, strReason);
}

// After the handshake's last step: 0 when it completed. The stream stays
// held whatever the certificate: only the caller's decision lets it go.
int EndHandshake(TlsStream& stream, TlsStream::Step step, std::string& strReason)
{
    // A broken connection supplies its own error; a BreakError of 0 means the handshake failed
    // otherwise and becomes WSAECONNABORTED. Callers sort out WantRead beforehand, since any step
    // but Failed counts as completed here.
    if (step == TlsStream::Step::Failed)
        return Fail(stream.BreakError() != 0 ? stream.BreakError() : WSAECONNABORTED, strReason,
            stream.FailureReason().c_str());
    strReason.clear();
    return 0;
}

TlsStream* BeginServerTls(SOCKET s, TlsIdentity* pIdentity, std::string& strReason)
{
    if (!pIdentity) {
        Fail(WSAEFAULT, strReason, "no certificate was given");
        return nullptr;
    }
    return BeginTls(
        s, [&](std::string& reason) { return TlsStream::CreateServer(pIdentity->context, reason); }, strReason);
}

// Runs the handshake to its end, waiting for the peer at most the limit.
int RunHandshake(SOCKET s, TlsStream& stream, std::string& strReason, const std::string& strTimeout)
{
    using Clock = std::chrono::steady_clock;
    const int limitMs = TheLimits().handshakeMs;
    // Fixed once for the whole handshake, so a peer that sends little by little cannot stretch the
    // limit.
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        TlsStream::Step step = stream.Handshake(s);
        if (step != TlsStream::Step::WantRead)
            return EndHandshake(stream, step, strReason);
        // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as expired.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Writability is asked for only while output is pending; otherwise a socket with room to
        // send would end each poll at once and the loop would spin.
        posix::PollItem item { .fd = s, .wantRead = true, .wantWrite = stream.OutputPending() };
        int ready = left > 0 ? posix::Poll({ &item, 1 }, static_cast<int>(left)) : 0;
        if (ready < 0)
            return Fail(WSAGetLastError(), strReason, "the connection broke during the TLS handshake");
        if (ready == 0)
            return Fail(WSAETIMEDOUT, strReason, strTimeout.c_str());
    }
}

// Starts the handshake in the event loop: the window is told once it ends.
int WatchHandshake(SOCKET s, TlsStream* pStream, HWND hWnd, UINT wMsg)
{
    if (!pStream)
        return SOCKET_ERROR;
    // The look-up needs no null check: a stream was just set up in this socket's record. A null
    // stream returned above, its error and reason already set.
    FindOpenSocket(s)->handshake = std::make_unique<TlsHandshakeWatch>(s, *pStream, hWnd, wMsg);
    return 0;
}

// What a handshake that passed the limit says, of the peer named.
std::string HandshakeTimeout(const char* peer)
{
    const int limitMs = TheLimits().handshakeMs;
    // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, "2 seconds", and 1000 ms
    // gives 1, "1 second".
    return std::string("the ") + peer + " did not complete the TLS handshake within "
        + std::to_string((limitMs + 999) / 1000) + (limitMs > 1000 ? " seconds" : " second");
}

} // namespace

int WSATlsStart(SOCKET s, const char* host, std::string& strReason, const TlsOptions& options)
{
    TlsStream* pStream = BeginClientTls(s, host, options, strReason);
    return pStream ? RunHandshake(s, *pStream, strReason, TlsHandshakeTimeout()) : SOCKET_ERROR;
}

int WSATlsStartAsync(
    SOCKET s, const char* host, HWND hWnd, UINT wMsg, std::string& strReason, const TlsOptions& options)
{
    // Tested before the stream is made, so that a refusal leaves the socket without TLS and its
    // notifications running.
    if (!SocketWatcher::CanWatch())
        return Fail(WSASYSNOTREADY, strReason, "TLS cannot be set up");
    return WatchHandshake(s, BeginClientTls(s, host, options, strReason), hWnd, wMsg);
}

int WSATlsStartServer(SOCKET s, TlsIdentity* pIdentity, std::string& strReason)
{
    TlsStream* pStream = BeginServerTls(s, pIdentity, strReason);
    return pStream ? RunHandshake(s, *pStream, strReason, TlsServerHandshakeTimeout()) : SOCKET_ERROR;
}

int WSATlsStartServerAsync(SOCKET s, TlsIdentity* pIdentity, HWND hWnd, UINT wMsg, std::string& strReason)
{
    if (!SocketWatcher::CanWatch())
        return Fail(WSASYSNOTREADY, strReason, "TLS cannot be set up");
    return WatchHandshake(s, BeginServerTls(s, pIdentity, strReason), hWnd, wMsg);
}

int WSATlsFinish(SOCKET s, std::string& strReason)
{
    OpenSocket* open = FindOpenSocket(s);
    if (!open || !open->handshake)
        return Fail(open ? WSAEINVAL : WSAGetLastError(), strReason, "no TLS handshake was begun");
    TlsStream::Step step = open->handshake->CurrentStep();
    // The watch stays in place, so the caller can ask again later.
    if (step == TlsStream::Step::WantRead)
        return Fail(WSAEINPROGRESS, strReason, "the TLS handshake goes on");
    // The outcome can be collected once: with the watch gone, a second call fails with WSAEINVAL.
    // The step was copied out first.
    open->handshake.reset();
    return EndHandshake(*open->tls, step, strReason);
}

std::string TlsHandshakeTimeout()
{
    return HandshakeTimeout("server");
}

std::string TlsServerHandshakeTimeout()
{
    return HandshakeTimeout("client");
}

int TlsHandshakeLimitMs()
{
    return TheLimits().handshakeMs;
}

int WSATlsAccept(SOCKET s)
{
    OpenSocket* open = FindOpenSocket(s);
    if (!open)
        return SOCKET_ERROR;
    // Releasing works once; a repeated call finds held cleared and fails with WSAEINVAL.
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
    // Set after the whole record was assigned, which would otherwise overwrite it. Without TLS it
    // is false, whatever the record says.
    pState->held = open->tls && open->held;
    if (open->tls)
        pState->plainAfterReply = open->tls->IsServer() ? open->afterReply.SinceSent() : open->afterReply.Count();
    return 0;
}

// Does nothing unless the stream describes itself as on; the close wait limit is handed to
// Shutdown.
void EndTls(SOCKET s, TlsStream& tls)
{
    if (tls.Describe().on)
        tls.Shutdown(s, TheLimits().closeWaitMs);
}

} // namespace winsock
