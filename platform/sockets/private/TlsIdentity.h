#pragma once

// The library's side of a server's identity: a server context of OpenSSL
// that holds the certificate, its chain and the key.

#include "sockets/TlsServer.h"

struct ssl_ctx_st;

namespace winsock {

struct TlsIdentity {
    ssl_ctx_st* context = nullptr; // one reference, given back with the identity
    TlsCertificate certificate;
};

} // namespace winsock
