#include "support/TlsPeer.h"

#include "support/LoopbackPeer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("TlsPeer: ") + what + " failed");
}

// The time that accept, a handshake, an expect and sendUntilClosed may each take, and that a
// connection held after close_notify may last. writeAll has no such limit: it goes on until the
// data is out, the connection fails or the peer stops.
constexpr int kOperationLimitMs = 10000;

} // namespace

// Both pointers start as null, which OpenSSL's free functions accept, so a setup that stopped
// halfway can be deleted too.
struct TlsPeer::Ssl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    ~Ssl()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
};

// Fetching the identity also runs TestCertificates::Get, which sets the trust paths that
// clientHandshake relies on.
TlsPeer::TlsPeer(TestCertificates::Kind certificate)
    : m_identity(TestCertificates::Get().Server(certificate))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    Check(m_listener >= 0, "socket");
    // The port stays 0, so the system picks a free one, and getsockname tells which. Once listen
    // has returned, a client can connect even before an accept is queued.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    Check(::listen(m_listener, 16) == 0, "listen");
    socklen_t length = sizeof address;
    Check(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
    m_port = ntohs(address.sin_port);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Check(m_wake >= 0, "eventfd");
    // Started last, since run uses the listener and the eventfd at once.
    m_thread = std::thread([this] { run(); });
}

TlsPeer::~TlsPeer()
{
    // The flag is set before the write, so that the woken thread sees it. The descriptors are
    // closed after the join, when the thread can't use them any more. Operations still queued are
    // not run.
    m_bStopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
    m_thread.join();
    closeConnection();
    ::close(m_listener);
    ::close(m_wake);
}

void TlsPeer::queue(std::function<bool()> operation)
{
    // Counted before it is in the queue, so the thread can't finish an operation that was not
    // counted yet. The write comes after the push for a like reason: a thread that wakes finds the
    // operation there.
    ++m_nUnfinished;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(operation));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
}

bool TlsPeer::waitIdle(int timeoutMs) const
{
    return LoopbackPeer::waitUntil([this] { return idle(); }, timeoutMs);
}

std::string TlsPeer::serverName() const
{
    // Copied under the lock, because the peer's thread may be changing the string; the other text
    // getters do the same.
    std::lock_guard lock(m_mutex);
    return m_serverName;
}

std::string TlsPeer::clientSubject() const
{
    std::lock_guard lock(m_mutex);
    return m_clientSubject;
}

std::string TlsPeer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::string TlsPeer::receivedPlain() const
{
    std::lock_guard lock(m_mutex);
    return m_receivedPlain;
}

void TlsPeer::run()
{
    // Writing to a client that has gone raises SIGPIPE here, where OpenSSL
    // writes to the descriptor itself: the write's error says it instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!m_bStopping) {
        std::function<bool()> operation;
        {
            std::lock_guard lock(m_mutex);
            if (!m_queue.empty()) {
                operation = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (operation) {
            // A failed operation drops the rest: the conversation is over.
            if (!operation()) {
                std::lock_guard lock(m_mutex);
                // Takes off the operations that will not run; the failed one is taken off below,
                // like one that succeeded.
                m_nUnfinished -= static_cast<int>(m_queue.size());
                m_queue.clear();
            }
            --m_nUnfinished;
            continue;
        }
        // A held connection is looked at now and then, to give up on it.
        if (m_connection < 0 || !pump(m_bCloseNotify ? 100 : -1, true)) {
            pollfd item { m_wake, POLLIN, 0 };
            ::poll(&item, 1, -1);
        }
        // Sets the counter back to zero, or the next poll would return at once. An operation
        // queued just before this read isn't lost, because the loop looks at the queue again
        // before it waits.
        std::uint64_t count;
        [[maybe_unused]] auto got = ::read(m_wake, &count, sizeof count);
    }
}

// Waits up to waitMs for input and handles one piece of it. True means that the connection is
// still open, also when nothing came; false means that there is none or that it was closed here.
// With betweenOperations a new operation ends the wait; inside an operation the eventfd is left
// out, since nobody resets it there and it would end each wait at once.
bool TlsPeer::pump(int waitMs, bool betweenOperations)
{
    if (m_connection < 0)
        return false;
    // A client that never closes a held connection does not hold the peer
    // for ever: its end comes as the connection's end, without an answer.
    if (m_bCloseNotify && std::chrono::steady_clock::now() > m_heldUntil) {
        closeConnection();
        return false;
    }
    // Bytes that OpenSSL has already decrypted don't show in poll, so with some pending the wait
    // is skipped; revents then stays 0 from the initialiser.
    bool pending = m_pSsl && m_pSsl->ssl && SSL_pending(m_pSsl->ssl) > 0;
    pollfd items[2] = { { m_connection, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
    if (!pending && ::poll(items, betweenOperations ? 2 : 1, waitMs) <= 0)
        return true;
    // An operation came: it goes first, since it may be the handshake that
    // what waits is for.
    if (betweenOperations && (items[1].revents & POLLIN))
        return true;
    if (!pending && !(items[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return true;
    char buffer[64 * 1024];
    if (m_bHandshakeDone && m_pSsl && m_bCloseNotify) {
        // Held after close_notify: what else comes is dropped, and the
        // client's end of the connection ends the wait.
        long got = ::recv(m_connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0 || (got < 0 && errno == EAGAIN))
            return true;
        m_bClientClosed = true;
        closeConnection();
        return false;
    }
    if (m_bHandshakeDone && m_pSsl) {
        // SSL_get_error also looks at this thread's error queue, so an old entry could make a
        // harmless result look like a failure.
        ERR_clear_error();
        int got = SSL_read(m_pSsl->ssl, buffer, sizeof buffer);
        if (got > 0) {
            std::lock_guard lock(m_mutex);
            m_received.append(buffer, static_cast<std::size_t>(got));
            return true;
        }
        // WANT_READ means that a record is still incomplete.
        int error = SSL_get_error(m_pSsl->ssl, got);
        if (error == SSL_ERROR_WANT_READ)
            return true;
        // The client sent close_notify. By default it is answered and the connection closed;
        // otherwise the connection is held, and later calls take the branch above until the client
        // closes or m_heldUntil passes.
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_bCloseNotify = true;
            if (!m_bAnswerCloseNotify) {
                m_heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOperationLimitMs);
                return true;
            }
            SSL_shutdown(m_pSsl->ssl);
        }
        // Reached after an answered close_notify and also when the connection broke off without
        // one; m_bCloseNotify tells the two apart.
        m_bClientClosed = true;
        closeConnection();
        return false;
    }
    // Before a handshake is done, whatever comes counts as plain text. A ClientHello read here
    // would be missing from a later handshake, so the handshake has to be queued before the client
    // starts it.
    long got = ::recv(m_connection, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
        std::lock_guard lock(m_mutex);
        m_receivedPlain.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && errno == EAGAIN)
        return true;
    m_bClientClosed = true;
    closeConnection();
    return false;
}

// Reads until done() holds, the connection ends, the time is up or the peer stops. The condition
// is tested before the first read, so text that came earlier counts. Waits of 50 ms keep the
// deadline and the stop flag in view.
bool TlsPeer::waitFor(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOperationLimitMs);
    while (!done()) {
        if (m_bStopping || std::chrono::steady_clock::now() > deadline || !pump(50, false))
            return done();
    }
    return true;
}

// Sends through TLS once the handshake is done, else as plain bytes. The socket doesn't block, so
// a partial write moves sent on, and a full buffer leads to the poll below. False means that the
// connection failed or the peer is stopping; an empty text succeeds at once.
bool TlsPeer::writeAll(const char* data, std::size_t length)
{
    std::size_t sent = 0;
    while (sent < length && !m_bStopping && m_connection >= 0) {
        short want = POLLOUT;
        if (m_pSsl && m_bHandshakeDone) {
            ERR_clear_error();
            // OpenSSL wants a write repeated with the same data and length after WANT_READ or
            // WANT_WRITE. That holds here because sent moves on success alone. The cap of 1 MiB
            // keeps the length within an int.
            int n
                = SSL_write(m_pSsl->ssl, data + sent, static_cast<int>(std::min<std::size_t>(length - sent, 1 << 20)));
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            int error = SSL_get_error(m_pSsl->ssl, n);
            if (error == SSL_ERROR_WANT_READ)
                want = POLLIN;
            else if (error != SSL_ERROR_WANT_WRITE)
                return false;
        } else {
            long n = ::send(m_connection, data + sent, length - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (errno != EAGAIN && errno != EINTR)
                return false;
        }
        pollfd items[2] = { { m_connection, want, 0 }, { m_wake, POLLIN, 0 } };
        ::poll(items, 2, 1000);
    }
    return sent == length;
}

void TlsPeer::closeConnection()
{
    // SSL_free sends no close_notify, so without an SSL_shutdown before it the client sees a bare
    // end. SSL_set_fd leaves the descriptor to its caller, which is why it is closed here.
    delete m_pSsl;
    m_pSsl = nullptr;
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
}

void TlsPeer::accept()
{
    // Closes the previous connection first, so one peer can serve several clients in turn. The
    // listener doesn't block: if the poll ended for another reason, accept4 fails and the loop
    // tries again.
    queue([this] {
        startConnection();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOperationLimitMs);
        while (!m_bStopping && std::chrono::steady_clock::now() < deadline) {
            pollfd items[2] = { { m_listener, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
            ::poll(items, 2, 100);
            m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (m_connection >= 0) {
                // Each write goes out at once: a reset right after one comes
                // after its bytes.
                int on = 1;
                ::setsockopt(m_connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                return true;
            }
        }
        return false;
    });
}

void TlsPeer::sendPlain(std::string bytes)
{
    // The same path as send: the bytes are plain as long as no handshake is done on this
    // connection.
    queue([this, bytes = std::move(bytes)] { return writeAll(bytes.data(), bytes.size()); });
}

void TlsPeer::expectPlain(std::string text)
{
    queue([this, text = std::move(text)] {
        // The plain text has to end with the expected one: "a\r\nSTARTTLS\r\n" meets
        // "STARTTLS\r\n", but with more bytes behind it no longer does. The lock is released
        // before pump takes it.
        return waitFor([&] {
            std::lock_guard lock(m_mutex);
            return m_receivedPlain.size() >= text.size()
                && m_receivedPlain.compare(m_receivedPlain.size() - text.size(), text.size(), text) == 0;
        });
    });
}

void TlsPeer::expectPlainSize(std::size_t count)
{
    queue([this, count] {
        return waitFor([&] {
            std::lock_guard lock(m_mutex);
            return m_receivedPlain.size() >= count;
        });
    });
}

namespace {

// Only that version, and for TLS 1.0 the security level it needs.
void SpeakOnly(SSL_CTX* ctx, TlsPeer::Handshake::Version version)
{
    using Version = TlsPeer::Handshake::Version;
    if (version == Version::Any)
        return;
    const int number = version == Version::Tls10 ? TLS1_VERSION
        : version == Version::Tls12              ? TLS1_2_VERSION
                                                 : TLS1_3_VERSION;
    // An equal minimum and maximum leave one version to negotiate.
    SSL_CTX_set_min_proto_version(ctx, number);
    SSL_CTX_set_max_proto_version(ctx, number);
    if (version == Version::Tls10)
        SSL_CTX_set_security_level(ctx, 0);
}

} // namespace

bool TlsPeer::CanSpeakTls10()
{
    // Tried once per process and remembered, since the answer depends on how the OpenSSL in use is
    // built and configured.
    static const bool can = [] {
        // Both ends in memory: a server with a certificate of the test
        // authority's, and a client that checks nothing.
        const ServerIdentity& identity = TestCertificates::Get().Server(TestCertificates::Kind::Good);
        SSL_CTX* server = SSL_CTX_new(TLS_server_method());
        SSL_CTX* client = SSL_CTX_new(TLS_client_method());
        BIO* certs = BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size()));
        X509* leaf = PEM_read_bio_X509(certs, nullptr, nullptr, nullptr);
        BIO* keyBio = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        SSL_CTX_use_certificate(server, leaf);
        SSL_CTX_use_PrivateKey(server, key);
        SpeakOnly(server, Handshake::Version::Tls10);
        SpeakOnly(client, Handshake::Version::Tls10);
        SSL* accepting = SSL_new(server);
        SSL* connecting = SSL_new(client);
        BIO* one = nullptr;
        BIO* other = nullptr;
        // Joins the two ends in memory: what one writes the other reads. Each SSL takes over its
        // BIO, so SSL_free below releases it as well.
        BIO_new_bio_pair(&one, 0, &other, 0);
        SSL_set_bio(accepting, one, one);
        SSL_set_bio(connecting, other, other);
        SSL_set_accept_state(accepting);
        SSL_set_connect_state(connecting);
        bool done = false;
        // Each round lets both ends go as far as they can with what has arrived. A finished end
        // keeps returning 1, so the round in which both are done ends the loop; a refused version
        // never gets there, and 20 rounds bound the attempt.
        for (int round = 0; round < 20 && !done; ++round) {
            const int accepted = SSL_do_handshake(accepting);
            const int connected = SSL_do_handshake(connecting);
            done = accepted == 1 && connected == 1;
        }
        done = done && SSL_version(connecting) == TLS1_VERSION;
        SSL_free(accepting);
        SSL_free(connecting);
        SSL_CTX_free(server);
        SSL_CTX_free(client);
        X509_free(leaf);
        EVP_PKEY_free(key);
        BIO_free(certs);
        BIO_free(keyBio);
        // A refused handshake leaves errors on this thread, which later OpenSSL calls would find.
        ERR_clear_error();
        return done;
    }();
    return can;
}

void TlsPeer::handshake()
{
    handshake(Handshake {});
}

void TlsPeer::handshake(Handshake options)
{
    queue([this, options] {
        m_pSsl = new Ssl;
        m_pSsl->ctx = SSL_CTX_new(TLS_server_method());
        SpeakOnly(m_pSsl->ctx, options.version);
        if (options.clientCertificate != Handshake::ClientCertificate::None) {
            // The test authority alone is trusted here, so a certificate from the stranger
            // authority fails the handshake even where one is optional. Required also refuses a
            // client that sends none.
            SSL_CTX_load_verify_locations(m_pSsl->ctx, TestCertificates::Get().TrustFile().c_str(), nullptr);
            SSL_CTX_set_verify(m_pSsl->ctx,
                SSL_VERIFY_PEER
                    | (options.clientCertificate == Handshake::ClientCertificate::Required
                            ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT
                            : 0),
                nullptr);
        }
        BIO* certs
            = BIO_new_mem_buf(m_identity.certificatePem.data(), static_cast<int>(m_identity.certificatePem.size()));
        X509* leaf = PEM_read_bio_X509(certs, nullptr, nullptr, nullptr);
        // The context takes its own reference to leaf and key, so both are freed here. A chain
        // certificate, in contrast, passes into its ownership and must not be.
        SSL_CTX_use_certificate(m_pSsl->ctx, leaf);
        X509_free(leaf);
        while (X509* chain = PEM_read_bio_X509(certs, nullptr, nullptr, nullptr))
            SSL_CTX_add_extra_chain_cert(m_pSsl->ctx, chain);
        BIO_free(certs);
        // The loop ends on a failed read at the end of the text, which leaves an error behind.
        ERR_clear_error();
        BIO* keyBio = BIO_new_mem_buf(m_identity.keyPem.data(), static_cast<int>(m_identity.keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        SSL_CTX_use_PrivateKey(m_pSsl->ctx, key);
        EVP_PKEY_free(key);
        BIO_free(keyBio);
        m_pSsl->ssl = SSL_new(m_pSsl->ctx);
        SSL_set_fd(m_pSsl->ssl, m_connection);
        if (!runHandshake(SSL_accept))
            return false;
        // Null when the client named no server; m_serverName then keeps its value.
        if (const char* name = SSL_get_servername(m_pSsl->ssl, TLSEXT_NAMETYPE_host_name)) {
            std::lock_guard lock(m_mutex);
            m_serverName = name;
        }
        // The certificate is borrowed and not freed, while the subject text is allocated for the
        // caller.
        if (X509* client = SSL_get0_peer_certificate(m_pSsl->ssl)) {
            char* subject = X509_NAME_oneline(X509_get_subject_name(client), nullptr, 0);
            std::lock_guard lock(m_mutex);
            m_clientSubject = subject;
            OPENSSL_free(subject);
        }
        return true;
    });
}

// Clears what belongs to one connection, so that the new one starts as plain text and answers
// close_notify again. The received texts and m_bHandshakeFailed are kept, so an expect can be met
// by what an earlier connection brought.
void TlsPeer::startConnection()
{
    closeConnection();
    m_bHandshakeDone = false;
    m_bCloseNotify = false;
    m_bClientClosed = false;
    m_bAnswerCloseNotify = true;
    m_nSentAfterCloseNotify = 0;
}

// Repeats step, SSL_accept or SSL_connect, because on a socket that doesn't block it returns
// whenever it needs the other side. In between it waits for the direction OpenSSL asked for. After
// a failure the connection is closed and m_pSsl is null.
bool TlsPeer::runHandshake(int (*step)(SSL*))
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOperationLimitMs);
    while (!m_bStopping && std::chrono::steady_clock::now() < deadline) {
        ERR_clear_error();
        int result = step(m_pSsl->ssl);
        if (result == 1) {
            m_bHandshakeDone = true;
            return true;
        }
        int error = SSL_get_error(m_pSsl->ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            break;
        pollfd items[2] = { { m_connection, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0 },
            { m_wake, POLLIN, 0 } };
        ::poll(items, 2, 100);
    }
    m_bHandshakeFailed = true;
    closeConnection();
    return false;
}

void TlsPeer::connect(unsigned short port)
{
    queue([this, port] {
        startConnection();
        // Created blocking, so that connect returns with a result, and made non-blocking below, as
        // pump and the writers expect.
        int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        Check(connection >= 0, "socket");
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // On loopback the system completes the handshake at once.
        if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::fcntl(connection, F_SETFL, O_NONBLOCK) != 0) {
            ::close(connection);
            return false;
        }
        m_connection = connection;
        return true;
    });
}

void TlsPeer::clientHandshake()
{
    queue([this] {
        m_pSsl = new Ssl;
        m_pSsl->ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_default_verify_paths(m_pSsl->ctx);
        // The handshake goes through whatever the certificate is worth. OpenSSL still checks the
        // chain and the address set below, and the outcome is kept in m_nVerifyResult for the test
        // to judge.
        SSL_CTX_set_verify(m_pSsl->ctx, SSL_VERIFY_NONE, nullptr);
        m_pSsl->ssl = SSL_new(m_pSsl->ctx);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSsl->ssl), "127.0.0.1");
        SSL_set_fd(m_pSsl->ssl, m_connection);
        if (!runHandshake(SSL_connect))
            return false;
        X509* certificate = SSL_get0_peer_certificate(m_pSsl->ssl);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        std::string fingerprint;
        // Written in the format of ServerIdentity::fingerprint, so that the two can be compared as
        // strings.
        if (certificate && X509_digest(certificate, EVP_sha256(), digest, &length)) {
            static const char hex[] = "0123456789ABCDEF";
            for (unsigned int i = 0; i < length; ++i)
                fingerprint += std::string(i > 0 ? ":" : "") + hex[digest[i] >> 4] + hex[digest[i] & 0xF];
        }
        std::lock_guard lock(m_mutex);
        m_serverFingerprint = fingerprint;
        m_protocol = SSL_get_version(m_pSsl->ssl);
        m_nVerifyResult = SSL_get_verify_result(m_pSsl->ssl);
        return true;
    });
}

std::string TlsPeer::serverFingerprint() const
{
    std::lock_guard lock(m_mutex);
    return m_serverFingerprint;
}

std::string TlsPeer::protocol() const
{
    std::lock_guard lock(m_mutex);
    return m_protocol;
}

void TlsPeer::send(std::string bytes)
{
    queue([this, bytes = std::move(bytes)] { return writeAll(bytes.data(), bytes.size()); });
}

void TlsPeer::sendRepeated(std::string block, std::size_t count)
{
    queue([this, block = std::move(block), count] {
        // Whole blocks gathered into large writes: a record carries up to
        // 16 KiB whatever the block's size.
        std::string chunk;
        // For a block of 1000 bytes this is 262 blocks; a count of 600 then goes out as 262, 262
        // and 76. A block above 256 KiB goes out one at a time, and the inner max avoids a
        // division by zero for an empty one.
        std::size_t perChunk = std::max<std::size_t>(1, (256 * 1024) / std::max<std::size_t>(block.size(), 1));
        for (std::size_t i = 0; i < std::min(perChunk, count); ++i)
            chunk += block;
        for (std::size_t done = 0; done < count;) {
            std::size_t now = std::min(perChunk, count - done);
            if (!writeAll(chunk.data(), now * block.size()))
                return false;
            done += now;
        }
        return true;
    });
}

void TlsPeer::sendTampered(std::string bytes)
{
    queue([this, bytes = std::move(bytes)] {
        if (!m_pSsl || !m_bHandshakeDone)
            return false;
        // The record is written into memory instead of the socket, changed,
        // and sent as it is.
        SSL* ssl = m_pSsl->ssl;
        BIO* socketBio = SSL_get_wbio(ssl);
        // SSL_set0_wbio drops the reference to the old BIO, so an extra one keeps the socket's
        // alive until it is put back.
        BIO_up_ref(socketBio);
        SSL_set0_wbio(ssl, BIO_new(BIO_s_mem()));
        const bool written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
        char* data = nullptr;
        const long length = BIO_get_mem_data(SSL_get_wbio(ssl), &data);
        // Copied before the memory BIO is replaced, which frees it.
        std::string record(data, static_cast<std::size_t>(std::max(length, 0L)));
        SSL_set0_wbio(ssl, socketBio);
        if (!written || record.empty())
            return false;
        // One flipped bit is enough for the client's integrity check to fail. The record header
        // stays as it was, so the client reads a whole record first.
        record.back() = static_cast<char>(record.back() ^ 0x01);
        return ::send(m_connection, record.data(), record.size(), MSG_NOSIGNAL) == static_cast<long>(record.size());
    });
}

void TlsPeer::reset()
{
    queue([this] {
        // Lingering for zero seconds makes close send a reset instead of an orderly end.
        linger option { 1, 0 };
        ::setsockopt(m_connection, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        closeConnection();
        return true;
    });
}

void TlsPeer::sendUrgent(char byte)
{
    // Goes to the socket directly, as TCP urgent data outside the TLS records.
    queue([this, byte] { return ::send(m_connection, &byte, 1, MSG_OOB | MSG_NOSIGNAL) == 1; });
}

void TlsPeer::expect(std::string text)
{
    queue([this, text = std::move(text)] {
        return waitFor([&] {
            std::lock_guard lock(m_mutex);
            // Anywhere in what was received, unlike expectPlain, which looks at the end.
            return m_received.find(text) != std::string::npos;
        });
    });
}

void TlsPeer::closeNotify()
{
    queue([this] {
        // Sends close_notify and closes without waiting for the client's.
        if (m_pSsl)
            SSL_shutdown(m_pSsl->ssl);
        closeConnection();
        return true;
    });
}

void TlsPeer::closeWithoutNotify()
{
    queue([this] {
        // The client sees the connection end without close_notify, as in a truncated transfer.
        closeConnection();
        return true;
    });
}

void TlsPeer::holdAfterCloseNotify()
{
    queue([this] {
        // Has to be queued after accept or connect, since startConnection sets the flag back to
        // true.
        m_bAnswerCloseNotify = false;
        return true;
    });
}

// Writes block over and over while it reads, and goes on after the client's close_notify, counting
// those bytes, until the connection fails. It reads by itself because pump would hold or close the
// connection at close_notify.
void TlsPeer::sendUntilClosed(std::string block)
{
    queue([this, block = std::move(block)] {
        m_bAnswerCloseNotify = false;
        if (!m_pSsl || !m_bHandshakeDone)
            return false;
        SSL* ssl = m_pSsl->ssl;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOperationLimitMs);
        while (!m_bStopping && std::chrono::steady_clock::now() < deadline) {
            if (!m_bCloseNotify) {
                char buffer[16 * 1024];
                ERR_clear_error();
                int got = SSL_read(ssl, buffer, sizeof buffer);
                if (got > 0) {
                    std::lock_guard lock(m_mutex);
                    m_received.append(buffer, static_cast<std::size_t>(got));
                    // Reads until nothing more is there before it writes again.
                    continue;
                }
                int error = SSL_get_error(ssl, got);
                if (error == SSL_ERROR_ZERO_RETURN)
                    m_bCloseNotify = true;
                else if (error != SSL_ERROR_WANT_READ)
                    break;
            }
            ERR_clear_error();
            int sent = SSL_write(ssl, block.data(), static_cast<int>(block.size()));
            if (sent > 0) {
                if (m_bCloseNotify)
                    m_nSentAfterCloseNotify += static_cast<std::size_t>(sent);
                continue;
            }
            int error = SSL_get_error(ssl, sent);
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
                break;
            // After close_notify nothing more is read: the end of the
            // connection shows as a failed write.
            short events = static_cast<short>(POLLOUT | (m_bCloseNotify ? 0 : POLLIN));
            pollfd item { m_connection, events, 0 };
            ::poll(&item, 1, 100);
        }
        // At the limit the connection ends anyway, so that a client that
        // never closes sees its end.
        bool closed = !m_bStopping && std::chrono::steady_clock::now() < deadline;
        m_bClientClosed = closed;
        closeConnection();
        return closed;
    });
}
