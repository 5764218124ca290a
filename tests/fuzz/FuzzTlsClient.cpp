// The TLS client path fed with arbitrary server bytes. The first byte picks
// the state the bytes meet: 0 the handshake, right after the client's hello;
// otherwise the decrypting path, after a completed handshake with a server
// of the fuzzer's own. Either way the client ends (a failure, or the end of
// the stream), never hangs, and never serves more bytes than it holds.

#include "FuzzCheck.h"
#include "sockets/private/TlsStream.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using winsock::TlsStream;

namespace {

// A server context with a certificate made once, at start.
SSL_CTX* ServerContext()
{
    static SSL_CTX* ctx = [] {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        X509_sign(cert, key, EVP_sha256());
        SSL_CTX* server = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(server, cert);
        SSL_CTX_use_PrivateKey(server, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        return server;
    }();
    return ctx;
}

// Runs the client until it is done with what it was given: at most a bound
// of steps, since every step either consumes bytes or ends.
void Drain(TlsStream& client, int fd)
{
    char buffer[4096];
    for (int step = 0; step < 100000; ++step) {
        long got = client.Fill(fd);
        if (got == 0 || (got < 0 && winsock::WSAGetLastError() != winsock::WSAEWOULDBLOCK))
            return;
        if (got < 0)
            continue;
        while (!client.IsEmpty()) {
            long read = client.Read(buffer, sizeof buffer, false);
            REQUIRE(read > 0 && read <= static_cast<long>(sizeof buffer));
        }
    }
    REQUIRE(false);
}

} // namespace

// Verification plays no part here: an empty trust store spares loading the
// system's for every input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SSL_CERT_FILE", "/dev/null", 1);
    setenv("SSL_CERT_DIR", "/nonexistent", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 100000)
        return 0;
    int pair[2];
    REQUIRE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) == 0);
    const int client = pair[0];
    const int server = pair[1];
    std::string reason;
    std::unique_ptr<TlsStream> tls = TlsStream::Create("localhost", {}, reason);
    REQUIRE(tls != nullptr);
    bool handshakePhase = data[0] == 0;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    if (!handshakePhase) {
        SSL* ssl = SSL_new(ServerContext());
        SSL_set_fd(ssl, server);
        SSL_set_accept_state(ssl);
        TlsStream::Step step = TlsStream::Step::WantRead;
        for (int round = 0; round < 100 && step == TlsStream::Step::WantRead; ++round) {
            step = tls->Handshake(client);
            SSL_do_handshake(ssl);
        }
        REQUIRE(step == TlsStream::Step::Done);
        // The server's tickets and whatever else it sent go first.
        tls->Fill(client);
        SSL_free(ssl);
    } else {
        REQUIRE(tls->Handshake(client) == TlsStream::Step::WantRead);
    }

    // The server's bytes, then its end.
    for (std::size_t sent = 0; sent < length;) {
        long n = ::send(server, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(server, SHUT_WR);

    if (handshakePhase) {
        TlsStream::Step step = TlsStream::Step::WantRead;
        for (int round = 0; round < 100000 && step == TlsStream::Step::WantRead; ++round)
            step = tls->Handshake(client);
        REQUIRE(step != TlsStream::Step::WantRead);
        if (step == TlsStream::Step::Done)
            Drain(*tls, client);
    } else {
        Drain(*tls, client);
    }
    tls.reset();
    ::close(client);
    ::close(server);
    return 0;
}
