#pragma once

// TLS beneath the sockets library's calls: once a connected stream socket has
// started TLS, recv returns decrypted bytes, send encrypts, and the
// notifications of WSAAsyncSelect keep their rules for the decrypted stream
// (FD_READ one at a time, FD_CLOSE once the last decrypted byte is read).
// Urgent data stays outside the TLS stream, as the system sends it.
//
// Only TLS 1.2 and later, at OpenSSL's default security level. The peer's
// certificate is checked against OpenSSL's default trust store (the files
// SSL_CERT_FILE and SSL_CERT_DIR name, when set, at the first use), and any
// certificates the caller adds, and against the host name or address (a
// name only against the certificate's subject alternative names). The
// handshake completes either way, and it always ends with the stream held:
// nothing is sent or received over it until the caller, having decided on
// the certificate, lets it go with WSATlsAccept.

#include "sockets/Sockets.h"

#include <cstddef>
#include <string>

namespace winsock {

// What a connection trusts besides the system's store.
struct TlsOptions {
    // A file of certificates (PEM) trusted as authorities; empty for none.
    std::string caFile;
};

struct TlsCertificate {
    std::string subject; // one line, RFC 2253 order
    std::string issuer;
    std::string commonName; // of the subject; empty when it has none
    std::string notBefore; // as OpenSSL prints a time: "Jan  2 03:04:05 2026 GMT"
    std::string notAfter;
    std::string fingerprint; // SHA-256, upper-case hexadecimal pairs joined by ':'
};

struct TlsState {
    bool on = false; // the handshake completed and TLS carries the stream
    std::string protocol; // "TLSv1.3"
    std::string cipher; // "TLS_AES_256_GCM_SHA384"
    TlsCertificate certificate;
    bool verified = false;
    // Why the certificate did not verify, in a few words: "expired", "not yet
    // valid", "self-signed", "unknown issuer", "name mismatch" ...; empty
    // when it verified.
    std::string verifyFailure;
    bool held = false; // the handshake completed and WSATlsAccept has not yet let the stream go
    // The stream ended without the peer's close_notify: what came may be cut
    // short.
    bool truncated = false;
    // Why the stream failed after the handshake (a tampered record, a fatal
    // alert), in OpenSSL's words: "bad record mac"; empty while it has not.
    std::string failure;
    // The plain bytes the application read before TLS started, after the
    // first line that followed its last send: what a server sent after its
    // go-ahead, which is no part of the TLS session. As the server: after its
    // last send, the go-ahead.
    std::size_t plainAfterReply = 0;
};

// How long a handshake may take before it fails, and how long closesocket
// waits for the peer's close_notify after sending its own.
constexpr int kTlsHandshakeLimitMs = 30000;
constexpr int kTlsCloseWaitMs = 1000;
void WSATlsSetLimits(int handshakeMs, int closeWaitMs);

// Loads OpenSSL and the trust store now, if not yet done, so that a
// handshake right after a connect does not wait for them; they are read once
// a process, the certificates of options.caFile once for each file. 0, or
// SOCKET_ERROR when TLS cannot be set up, strReason telling why (a CA file
// that cannot be read, or holds no certificate).
int WSATlsPrepare(const TlsOptions& options, std::string& strReason);

// Starts TLS as the client on a connected stream socket, blocking or
// watched, and runs the handshake to its end, waiting for the peer at most
// the handshake limit. host is the name or address the caller connected to.
// Returns 0 once the handshake completed, verified or not, the stream held;
// otherwise SOCKET_ERROR with the last error, strReason telling why in words
// for the user, and the socket no longer usable for TLS. Bytes received
// before and not yet read belong to the TLS stream.
int WSATlsStart(SOCKET s, const char* host, std::string& strReason, const TlsOptions& options = {});

// The same handshake in the event loop: returns at once (0, or SOCKET_ERROR
// when TLS cannot start), and posts wMsg to hWnd (wParam the socket) once
// the handshake has ended; WSATlsFinish then gives its outcome as
// WSATlsStart would have. No limit applies: the caller keeps the time
// (TlsHandshakeLimitMs) and closes the socket to give up.
int WSATlsStartAsync(
    SOCKET s, const char* host, HWND hWnd, UINT wMsg, std::string& strReason, const TlsOptions& options = {});
int WSATlsFinish(SOCKET s, std::string& strReason);
// The handshake limit, and what a handshake that passed it says.
int TlsHandshakeLimitMs();
std::string TlsHandshakeTimeout();

// Lets a held stream go: the caller has decided to go on with this
// certificate. Whatever the peer sent meanwhile is announced from now on.
int WSATlsAccept(SOCKET s);

// What TLS on the socket is; state.on false for a socket without TLS.
int WSATlsGetState(SOCKET s, TlsState* pState);

} // namespace winsock
