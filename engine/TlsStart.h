#pragma once

// Starting TLS on the socket object's connection: the handshake, the check of
// the peer's certificate, the caller's say on a certificate that did not
// pass, and the status lines that tell the log what started. Make TLS
// Connection and Start TLS use it, and so can anything that drives a
// connection without the menus.
//
// A certificate the user always trusts for HOST:PORT is an exception for that
// one certificate, which does not verify, as a browser keeps one; it pins
// nothing. A certificate that verifies is taken whatever is remembered (and
// replaces a remembered one); one that does not is taken without asking only
// when it is the one remembered. The profile keeps the exceptions.
//
// What a connection says of itself and what it checks (a client
// certificate, the name to check, authorities trusted besides the system's,
// the lowest version) belongs to one target, HOST:PORT, and is kept in the
// profile's section "TLS HOST:PORT": no other server is offered the
// certificate or checked against the name. Nothing there weakens a
// connection but what the user chose, and the status line names each
// choice. An encrypted key's passphrase is asked when the key is first used
// and kept nowhere.

#include "engine/TlsVersions.h"
#include "framework/String.h"
#include "sockets/Tls.h"

#include <functional>
#include <vector>

class CSocketWnd;

// What the caller decides for a certificate that did not pass.
enum class TlsTrust { Cancel, ConnectOnce, AlwaysTrust };

struct TlsCheck {
    winsock::TlsState state;
    CString strHostPort; // "HOST:PORT", "[ADDRESS]:PORT" for an IPv6 address
    // Why it did not verify, in a few words ("expired", "self-signed" ...).
    CString strFailure;
    // The fingerprint of another certificate, always trusted for HOST:PORT;
    // empty when none is remembered.
    CString strRemembered;
};

struct TlsStartOptions {
    // Takes a certificate that does not verify without asking (the command
    // line's --insecure), and says so in the status line.
    BOOL bInsecure = FALSE;
    // Certificates trusted besides the system's store (Also trust,
    // --ca-file).
    CString strCaFile {};
    // The client certificate (PEM, its chain after it) and its key (PEM; empty
    // when it is in the certificate's file); empty for none.
    CString strCertificate {};
    CString strKey {};
    // The name sent as SNI and checked against the certificate in place of
    // the host; empty for the host.
    CString strServerName {};
    winsock::TlsVersion nLowestVersion = winsock::TlsVersion::Tls12;
    // Asks about a certificate that did not pass; without it such a
    // certificate is refused. Cancel touches the socket object no more, so
    // an ask that runs the event loop may let it go.
    std::function<TlsTrust(const TlsCheck&)> ask {};
    // Asks the passphrase of an encrypted key; FALSE when none is given.
    // strWhy is empty the first time, and says what was wrong after a
    // passphrase that did not unlock the key.
    std::function<BOOL(const CString& strKeyFile, const CString& strWhy, CString& strPassphrase)> askPassphrase {};
};

// KeyLocked: the client certificate's key is encrypted and no passphrase
// was given for it; nothing was sent.
enum class TlsStartResult { Started, Refused, Failed, Cancelled, KeyLocked };

// The options of a target as the profile keeps them, and back: the
// section "TLS HOST:PORT" (TlsOptionsSection), where an option that is not
// set has no entry. Only the files, the name and the version are read and
// written.
CString TlsOptionsSection(const CString& strHostPort);
void ReadTlsTargetOptions(const CString& strHostPort, TlsStartOptions& options);
BOOL WriteTlsTargetOptions(const CString& strHostPort, const TlsStartOptions& options);

// Whether a target's options can be used, before they are kept: the
// client certificate and its key (an encrypted key passes: its passphrase is
// asked when it is used), the name, the file of authorities. The option at
// fault, with the reason; None when they can.
enum class TlsOptionFault { None, Certificate, Key, ServerName, AlsoTrust };
TlsOptionFault CheckTlsTargetOptions(const TlsStartOptions& options, CString& strReason);

// The profile sections that keep the certificates always trusted: the
// fingerprint, and when it was trusted with its subject, keyed by HOST:PORT.
constexpr const char* kTrustedCertificatesSection = "Trusted Certificates";
constexpr const char* kTrustedDetailsSection = "Trusted Certificate Details";

CString TlsHostPort(const CString& strHost, const CString& strPort);

// Loads what TLS needs (OpenSSL, the trust store, the certificates of the
// CA file, the client certificate, its key unlocked with a passphrase that
// askPassphrase gives) ahead of a connection that may start it, so that the
// handshake does not wait for it. Failed, with the reason, when it cannot;
// KeyLocked when no passphrase was given.
enum class TlsPrepared { Ready, Failed, KeyLocked };
TlsPrepared PrepareTls(const TlsStartOptions& options, CString& strReason);

// Starts TLS on pSocket's connection to host and port (the texts it was
// connected with). Started: strStatusLines are the log's lines, the last of
// them "TarnLink Status>TLS started: ...\r\n". Failed: strReason tells why
// the handshake failed. Refused: the certificate was not accepted.
// Cancelled: the user ended a handshake that took its time, through the box
// it showed. KeyLocked: the client certificate's key was not unlocked
// (PrepareTls runs first). The stream stays held until the certificate is decided: nothing
// is sent or received over TLS before. After any but Started nothing has
// been sent over TLS and the connection is of no further use: the caller
// closes it.
TlsStartResult StartTls(CSocketWnd* pSocket, const CString& strHost, const CString& strPort,
    const TlsStartOptions& options, CString& strStatusLines, CString& strReason);

// Whether the socket object's connection carries TLS.
BOOL IsTlsOn(CSocketWnd* pSocket);
// What TLS on the connection is (state.on FALSE without it).
winsock::TlsState GetTlsState(CSocketWnd* pSocket);

// The status line that tells how the connection ended, logged before the
// close line: a TLS failure, a reset (nError, the close notification's
// error), a TLS stream cut short; empty for a clean end.
// lpszPeer names who is at the far end: "server", or "client" for a
// connection TarnLink accepted.
CString ConnectionEndLine(CSocketWnd* pSocket, int nError, LPCTSTR lpszPeer = "server");

// The certificates always trusted, in the profile's order.
struct TrustedCertificate {
    CString strHostPort;
    CString strFingerprint;
    CString strSubject; // empty when the profile does not say
    CString strTrusted; // when: "2026-05-02 14:03:11 +0200"; empty when the profile does not say
};
std::vector<TrustedCertificate> GetTrustedCertificates();
void ForgetTrustedCertificate(const CString& strHostPort);
