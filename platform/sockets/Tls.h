#pragma once

// TLS beneath the sockets library's calls: once a connected stream socket has
// started TLS, recv returns decrypted bytes, send encrypts, and the
// notifications of WSAAsyncSelect keep their rules for the decrypted stream
// (FD_READ one at a time, FD_CLOSE once the last decrypted byte is read).
// Urgent data stays outside the TLS stream, as the system sends it.
//
// TLS 1.2 and later at OpenSSL's default security level, unless the caller
// asks for a legacy version. The peer's certificate is checked against
// OpenSSL's default trust store (the files SSL_CERT_FILE and SSL_CERT_DIR
// name, when set, at the first use), and any certificates the caller adds,
// and against the host name or address, or the name the caller gives in
// their place (a name only against the certificate's subject alternative
// names). The handshake completes either way, and it always ends with the
// stream held: nothing is sent or received over it until the caller, having
// decided on the certificate, lets it go with WSATlsAccept.

#include "sockets/Sockets.h"

#include <cstddef>
#include <string>
#include <vector>

namespace winsock {

// The lowest version of TLS a connection offers. TLS 1.0 and 1.1 are for
// legacy servers: they also lower OpenSSL's security level to 0, which they
// need, for that connection alone.
enum class TlsVersion { Tls10, Tls11, Tls12, Tls13 };

// What a connection trusts besides the system's store, and what it says of
// itself.
struct TlsOptions {
    // A file of certificates (PEM) trusted as authorities; empty for none.
    std::string caFile {};
    // The client's certificate, a PEM file (the certificates after the first
    // are its chain), and its private key, a PEM file; an empty keyFile: the
    // key is in certFile. An empty certFile: none. Loaded ahead by
    // WSATlsLoadClientCertificate.
    std::string certFile {};
    std::string keyFile {};
    // The name sent as SNI and checked against the certificate in place of
    // the host connected to; empty for that host.
    std::string serverName {};
    TlsVersion minVersion = TlsVersion::Tls12;
};

struct TlsCertificate {
    std::string subject; // one line, RFC 2253 order
    std::string issuer;
    std::string commonName; // of the subject; empty when it has none
    std::string notBefore; // as OpenSSL prints a time: "Jan  2 03:04:05 2026 GMT"
    std::string notAfter;
    std::string fingerprint; // SHA-256, upper-case hexadecimal pairs joined by ':'
    // The subject alternative names, as OpenSSL prints them: "DNS:mail.example",
    // "IP Address:127.0.0.1".
    std::vector<std::string> altNames;
    std::string keyType; // "RSA", "EC (P-256)", "ED25519"
    int keyBits = 0;
    std::string signatureAlgorithm; // "ecdsa-with-SHA256"
    std::string pem;
};

// One error the check of a chain found.
struct TlsVerifyError {
    int depth = 0; // 0 the server's certificate, 1 its issuer ...
    std::string subject; // of the certificate at that depth; empty when there is none
    std::string failure; // in a few words, as TlsState::verifyFailure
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
    // Every error the check found, in the order found; empty when it
    // verified.
    std::vector<TlsVerifyError> verifyErrors;
    // Its issuer is unknown and the last certificate the server sent is not
    // self-signed: the server may have left an intermediate out.
    bool intermediateMissing = false;
    // The chain as the server sent it, its own certificate first.
    std::vector<TlsCertificate> chain;
    // The name or address the certificate was checked against.
    std::string checkedName;
    // The server asked for a client certificate, and whether one was sent:
    // the options' certificate.
    bool clientCertificateAsked = false;
    bool clientCertificateSent = false;
    TlsCertificate clientCertificate;
    bool held = false; // the handshake completed and WSATlsAccept has not yet let the stream go
    // The stream ended without the peer's close_notify: what came may be cut
    // short.
    bool truncated = false;
    // Why the stream failed after the handshake (a tampered record, a fatal
    // alert), in OpenSSL's words: "bad record mac"; empty while it has not.
    std::string failure;
    // The failure is the server's refusal of the client's certificate, or
    // of its lack ("the server asks for a client certificate"), which TLS
    // 1.3 sends after the handshake: no sign of a tampered connection.
    bool clientCertificateRefused = false;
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
// a process, the certificates of options.caFile once for each file, and the
// client certificate as WSATlsLoadClientCertificate does. 0, or SOCKET_ERROR
// when TLS cannot be set up, strReason telling why (a CA file that cannot be
// read, or holds no certificate; a client certificate that cannot be used,
// or whose key is still locked).
int WSATlsPrepare(const TlsOptions& options, std::string& strReason);

// Where the client certificate of a connection's options stands.
enum class TlsKeyState {
    Ready, // loaded with its key, or none is set
    Locked, // the key is encrypted: WSATlsUnlockClientKey with its passphrase
    Unusable, // strReason tells why
};
// Loads the client certificate and key of options, if not yet done for
// those files as they are now; an encrypted key once unlocked stays so while
// the process runs, and its passphrase is kept nowhere.
TlsKeyState WSATlsLoadClientCertificate(const TlsOptions& options, std::string& strReason);
// Unlocks the encrypted key with its passphrase: Ready, or Locked again
// when the passphrase is wrong (strReason says so).
TlsKeyState WSATlsUnlockClientKey(const TlsOptions& options, const std::string& passphrase, std::string& strReason);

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
