#pragma once

// TLS as the server: TarnLink listening for a client that speaks TLS. The
// server's certificate and key make an identity, read from PEM files or made
// for the run in memory (a self-signed certificate, never written anywhere);
// the handshake then runs as the server's side on an accepted connection,
// and from there the stream is what Tls.h says of any TLS stream, the
// client's certificate never asked for. As a client's stream, it ends its
// handshake held: nothing goes either way until the caller lets it go with
// WSATlsAccept.

#include "sockets/Tls.h"

#include <string>
#include <vector>

namespace winsock {

// A server's certificate and key, ready for handshakes.
struct TlsIdentity;

// The certificate of certificateFile (PEM; the certificates after the first
// are its chain) and the private key of keyFile (PEM; the certificate's file
// when null or empty). Null, with the reason in words, when a file cannot be
// read, holds none, the key is protected by a passphrase, or it is not the
// certificate's.
TlsIdentity* WSATlsLoadIdentity(const char* certificateFile, const char* keyFile, std::string& strReason);

// A self-signed certificate, with a new key, for the names and addresses
// (IPv4 or IPv6, in their usual text) given, the first of them its common
// name; valid from an hour ago for 30 days. Null, with the reason, when it
// cannot be made.
struct TlsIdentityNames {
    std::vector<std::string> dnsNames;
    std::vector<std::string> addresses;
};
TlsIdentity* WSATlsMakeIdentity(const TlsIdentityNames& names, std::string& strReason);

// Gives an identity back; null does nothing. Streams started with it keep
// what they need.
void WSATlsFreeIdentity(TlsIdentity* pIdentity);

// The identity's certificate: subject, validity, SHA-256 fingerprint.
int WSATlsGetIdentityCertificate(const TlsIdentity* pIdentity, TlsCertificate* pCertificate);

// As WSATlsStart and WSATlsStartAsync, as the server with the identity; the
// outcome of the second comes from WSATlsFinish. The state's certificate is
// then the client's: none ("no certificate"), since none is asked for.
int WSATlsStartServer(SOCKET s, TlsIdentity* pIdentity, std::string& strReason);
int WSATlsStartServerAsync(SOCKET s, TlsIdentity* pIdentity, HWND hWnd, UINT wMsg, std::string& strReason);
// What a server's handshake that passed the limit says.
std::string TlsServerHandshakeTimeout();

} // namespace winsock
