#pragma once

// Starting TLS on the socket object's connection: the handshake, the check of
// the peer's certificate (against the trust store and the fingerprint the
// profile remembers for HOST:PORT), the caller's say on a certificate that
// did not pass, and the status line that tells the log what started. Make TLS
// Connection and Start TLS use it, and so can anything that drives a
// connection without the menus.

#include "framework/String.h"
#include "sockets/Tls.h"

#include <functional>

class CSocketWnd;

// What the caller decides for a certificate that did not pass.
enum class TlsTrust { Cancel, ConnectOnce, AlwaysTrust };

struct TlsCheck {
    winsock::TlsState state;
    CString strHostPort; // "HOST:PORT", "[ADDRESS]:PORT" for an IPv6 address
    // Why it did not pass, in a few words ("expired", "self-signed", "the
    // certificate is not the one always trusted for HOST:PORT" ...).
    CString strFailure;
};

struct TlsStartOptions {
    // Takes every certificate without asking (logged as not verified).
    BOOL bInsecure = FALSE;
    // Asks about a certificate that did not pass; without it such a
    // certificate is refused. Cancel touches the socket object no more, so
    // an ask that runs the event loop may let it go.
    std::function<TlsTrust(const TlsCheck&)> ask;
};

enum class TlsStartResult { Started, Refused, Failed, Cancelled };

// The profile section that keeps the fingerprints always trusted, keyed by
// HOST:PORT.
constexpr const char* kTrustedCertificatesSection = "Trusted Certificates";

CString TlsHostPort(const CString& strHost, const CString& strPort);

// Loads what TLS needs (OpenSSL, the trust store) ahead of a connection that
// will start it, so that the handshake does not wait for it.
void PrepareTls();

// Starts TLS on pSocket's connection to host and port (the texts it was
// connected with). Started: strStatusLine is the log's line
// ("TarnLink Status>TLS started: ...\r\n"). Failed: strReason tells why the
// handshake failed. Refused: the certificate was not accepted. Cancelled:
// the user ended a handshake that took its time, through the box it showed.
// After any but Started nothing has been sent over TLS and the connection is
// of no further use: the caller closes it.
TlsStartResult StartTls(CSocketWnd* pSocket, const CString& strHost, const CString& strPort,
    const TlsStartOptions& options, CString& strStatusLine, CString& strReason);

// Whether the socket object's connection carries TLS, and whether its stream
// came to an end without the peer's close_notify.
BOOL IsTlsOn(CSocketWnd* pSocket);
BOOL IsTlsTruncated(CSocketWnd* pSocket);
