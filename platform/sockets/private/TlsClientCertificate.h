#pragma once

// What the client says of itself in a handshake: the lowest version it
// offers (a legacy one with the security level it needs) and its
// certificate, with the chain and key that go with it.
//
// Certificates are loaded once for their files as they are on disk: a file
// that changes is read again. The process keeps a key it has unlocked, not
// the passphrase that unlocked it.

#include "sockets/Tls.h"

#include <string>

struct ssl_st;

namespace winsock {

TlsKeyState LoadClientCertificate(const TlsOptions& options, const std::string* pPassphrase, std::string& reason);

// Sets the version and the client certificate of options on a new
// connection; *pClient describes the certificate, when one is set. False,
// with the reason, when they cannot be used (the certificate not loaded, its
// key still locked).
bool ApplyClientOptions(ssl_st* ssl, const TlsOptions& options, TlsCertificate* pClient, std::string& reason);

// "TLS 1.2 or later": what a connection with these options offers.
std::string OfferedVersions(TlsVersion minVersion);

} // namespace winsock
