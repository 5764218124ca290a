#pragma once

// Starting TLS as the server on an accepted connection: the server's
// certificate (from PEM files, or made for the run for where TarnLink
// listens), the handshake as the server's side, and the status lines that
// tell the log what was made and what started. Listen for a Connection,
// Start TLS and ;!starttls on an accepted connection use it, in the window
// and without one.

#include "engine/ListenSocket.h"
#include "engine/TlsStart.h"
#include "sockets/TlsServer.h"

#include <memory>

// A server's certificate and key; given back to the library with the last
// holder.
using TlsIdentityPtr = std::shared_ptr<winsock::TlsIdentity>;

// The certificate and key of PEM files (the key in the certificate's file
// when strKey is empty); null, with the reason, when they cannot be used.
TlsIdentityPtr LoadTlsIdentity(const CString& strCertificate, const CString& strKey, CString& strReason);

// A self-signed certificate made in memory for the address listened on: for
// that address, or for localhost, 127.0.0.1, ::1 and the machine's name when
// it is every address (0.0.0.0, ::). Null, with the reason, when it cannot
// be made.
TlsIdentityPtr MakeTlsIdentity(const ListenAddress& address, CString& strReason);

// "TarnLink Status>TLS certificate made for this run: SHA-256 FINGERPRINT",
// so that the client's user can check it.
CString MadeCertificateLine(const TlsIdentityPtr& pIdentity);

// Starts TLS as the server on pSocket's connection from the client at
// strClient and strPort (for the box of a slow handshake). Started:
// strStatusLines are the log's lines, the last of them "TarnLink
// Status>TLS started: ..., client certificate none\r\n", one before it when
// the client sent plain bytes after the go-ahead. Failed: strReason tells why. Cancelled: the
// user ended a handshake that took its time. After any but Started the
// connection is of no further use: the caller closes it.
TlsStartResult StartServerTls(CSocketWnd* pSocket, const TlsIdentityPtr& pIdentity, const CString& strClient,
    const CString& strPort, CString& strStatusLines, CString& strReason);
