// The TLS flood peer: the flood peer's work over TLS. It makes a test
// authority and a certificate for 127.0.0.1 when it starts (keys in memory
// only), writes the authority's certificate where --trust says, so that
// receivers can verify the peer, then accepts one connection, handshakes,
// sends its lines and ends TLS with close_notify.
//
//   tl_tls_flood_peer --bytes N --trust FILE [--client DIR]
//
// With --bytes 0 it sends one line "x" instead, for timing the handshake.
// With --client it also issues a client certificate, written with its key to
// DIR/client.crt and DIR/client.key, and asks for it: a client without one
// fails the handshake.
// It prints "port P" first; last one line of times (CLOCK_MONOTONIC, ns):
//   start=<connection accepted> handshake=<its handshake done>
//   sent=<last byte written> closed=<receiver's close seen>
//   bytes=<data bytes written> early=<1 when the receiver closed first>

#include "Loopback.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

X509* Issue(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool authority)
{
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), authority ? 1 : 2);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert, key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    };
    add(NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    if (!authority)
        add(NID_subject_alt_name, "IP:127.0.0.1");
    X509_sign(cert, issuerKey, EVP_sha256());
    return cert;
}

// A client certificate from the authority, in two files of the folder.
void WriteClientCertificate(const std::string& folder, X509* ca, EVP_PKEY* caKey)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = Issue("bench client", key, ca, caKey, false);
    FILE* certFile = std::fopen((folder + "/client.crt").c_str(), "wb");
    FILE* keyFile = std::fopen((folder + "/client.key").c_str(), "wb");
    if (!certFile || !keyFile || !PEM_write_X509(certFile, cert)
        || !PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) || std::fclose(certFile) != 0
        || std::fclose(keyFile) != 0)
        bench::Die("writing the client certificate in " + folder);
    X509_free(cert);
    EVP_PKEY_free(key);
}

SSL_CTX* ServerContext(const std::string& trustFile, const std::string& clientFolder)
{
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    X509* ca = Issue("TarnLink bench authority", caKey, nullptr, caKey, true);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = Issue("127.0.0.1", key, ca, caKey, false);
    FILE* trust = std::fopen(trustFile.c_str(), "wb");
    if (!trust || !PEM_write_X509(trust, ca) || std::fclose(trust) != 0)
        bench::Die("writing " + trustFile);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    if (!clientFolder.empty()) {
        WriteClientCertificate(clientFolder, ca, caKey);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca);
        SSL_CTX_add_client_CA(ctx, ca);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
    return ctx;
}

std::vector<char> LineBlock()
{
    std::vector<char> block(64 * 1024);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('!' + (i * 7 + i / 64) % 94);
    for (std::size_t i = 63; i < block.size(); i += 64)
        block[i] = '\n';
    return block;
}

bool Flood(SSL* ssl, std::int64_t total, std::int64_t& sent)
{
    const std::vector<char> block = LineBlock();
    while (sent < total) {
        int length = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), total - sent));
        int wrote = SSL_write(ssl, block.data(), length);
        if (wrote <= 0)
            return false;
        sent += wrote;
    }
    return true;
}

// Reads until the receiver's close: its close_notify, its end, or an error.
void WaitForClose(SSL* ssl)
{
    char scratch[16 * 1024];
    while (SSL_read(ssl, scratch, sizeof scratch) > 0) { }
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: tl_tls_flood_peer --bytes N --trust FILE [--client DIR]\n");
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    std::int64_t total = -1;
    std::string trustFile;
    std::string clientFolder;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--bytes")
            total = bench::ParseSize(argv[i + 1]);
        else if (option == "--trust")
            trustFile = argv[i + 1];
        else if (option == "--client")
            clientFolder = argv[i + 1];
        else
            Usage();
    }
    if (total < 0 || trustFile.empty() || argc % 2 == 0)
        Usage();
    SSL_CTX* ctx = ServerContext(trustFile, clientFolder);

    int fd = bench::OpenPeerConnection(0);
    std::int64_t start = bench::MonotonicNs();
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        ERR_print_errors_fp(stderr);
        bench::Die("the handshake");
    }
    std::int64_t handshake = bench::MonotonicNs();
    std::int64_t count = 0;
    bool whole = total > 0 ? Flood(ssl, total, count) : SSL_write(ssl, "x\n", 2) == 2;
    std::int64_t sent = bench::MonotonicNs();
    if (whole) {
        SSL_shutdown(ssl);
        shutdown(fd, SHUT_WR);
        WaitForClose(ssl);
    }
    std::int64_t closed = bench::MonotonicNs();
    SSL_free(ssl);
    close(fd);
    SSL_CTX_free(ctx);
    std::printf("start=%" PRId64 " handshake=%" PRId64 " sent=%" PRId64 " closed=%" PRId64 " bytes=%" PRId64
                " early=%d\n",
        start, handshake, sent, closed, count, whole ? 0 : 1);
    return 0;
}
