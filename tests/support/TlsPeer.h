#pragma once

// The far end of a TLS connection for tests: a listener on 127.0.0.1 that
// speaks TLS as a server (OpenSSL in this process), on a thread of its own,
// with a certificate from TestCertificates. It can also be the client end:
// connect takes the place of accept and clientHandshake of handshake, and
// the conversation goes on the same way.
//
// As with LoopbackPeer, every operation is queued and returns at once; the
// peer's thread performs them in order. Between operations it reads what
// arrives, plain or decrypted, records it, and answers the client's
// close_notify with its own (unless told otherwise for the connection).

#include "support/TestCertificates.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct ssl_st;

class TlsPeer {
public:
    explicit TlsPeer(TestCertificates::Kind certificate = TestCertificates::Kind::Good);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    unsigned short port() const { return m_port; }
    const ServerIdentity& identity() const { return m_identity; }

    // Accepts the next connection.
    void accept();
    // Plain text before TLS: sends, or waits until what came ends with text.
    void sendPlain(std::string bytes);
    void expectPlain(std::string text);
    // Waits until at least count plain bytes have come in all.
    void expectPlainSize(std::size_t count);
    // What the server's side of a handshake asks and speaks.
    struct Handshake {
        // Asks the client for a certificate from the test authority; Required
        // fails the handshake without one (under TLS 1.3 after the client
        // has finished its side).
        enum class ClientCertificate { None, Requested, Required } clientCertificate = ClientCertificate::None;
        // The one version the server speaks; Any: OpenSSL's range.
        enum class Version { Any, Tls10, Tls12, Tls13 } version = Version::Any;
    };
    // The server's side of the handshake.
    void handshake();
    void handshake(Handshake options);
    // Whether this system's OpenSSL can still complete a TLS 1.0 handshake
    // at all (with its security level lowered, as it must be for one).
    static bool CanSpeakTls10();
    // As a client: connects to 127.0.0.1 at the port in place of an accept,
    // and takes the client's side of the handshake, checking the server's
    // certificate against the trusted authorities and the address
    // 127.0.0.1, but going on whatever the check says.
    void connect(unsigned short port);
    void clientHandshake();
    // Over TLS.
    void send(std::string bytes);
    void sendRepeated(std::string block, std::size_t count);
    // One record over TLS whose last byte (of its authentication tag) is
    // flipped on the way, as a tampering network would.
    void sendTampered(std::string bytes);
    // One urgent byte, beside the TLS stream.
    void sendUrgent(char byte);
    void expect(std::string text);
    // Sends close_notify, then closes the connection.
    void closeNotify();
    // Closes the connection without close_notify.
    void closeWithoutNotify();
    // Resets the connection (SO_LINGER 0), plain or TLS.
    void reset();
    // Until the next accept: the client's close_notify is noted but never
    // answered, and the connection stays open until the client closes it.
    void holdAfterCloseNotify();
    // Sends block after block over TLS until the client closes the
    // connection, its close_notify noted but never answered.
    void sendUntilClosed(std::string block);

    bool idle() const { return m_nUnfinished == 0; }
    // Runs the event loop until every queued operation is complete.
    bool waitIdle(int timeoutMs = 5000) const;
    bool handshakeDone() const { return m_bHandshakeDone; }
    // The handshake failed on the peer's side (the client gave up on it).
    bool handshakeFailed() const { return m_bHandshakeFailed; }
    bool closeNotifyReceived() const { return m_bCloseNotify; }
    bool clientClosed() const { return m_bClientClosed; }
    // Decrypted bytes sent after the client's close_notify came.
    std::size_t sentAfterCloseNotify() const { return m_nSentAfterCloseNotify; }
    // The name the client asked for (SNI), empty when it sent none.
    std::string serverName() const;
    // The subject of the certificate the client presented; empty for none.
    std::string clientSubject() const;
    // After clientHandshake: the server's certificate's SHA-256 fingerprint
    // as the sockets library writes it, the check's result (X509_V_OK, 0,
    // when it verified), and the protocol.
    std::string serverFingerprint() const;
    long serverVerifyResult() const { return m_nVerifyResult; }
    std::string protocol() const;
    // Decrypted bytes from the client, and plain bytes before TLS.
    std::string received() const;
    std::string receivedPlain() const;

private:
    void queue(std::function<bool()> operation);
    void run();
    // Reads what comes within waitMs; false when the connection is gone.
    // Between operations, a newly queued one ends the wait first.
    bool pump(int waitMs, bool betweenOperations);
    bool waitFor(const std::function<bool()>& done);
    bool writeAll(const char* data, std::size_t length);
    void closeConnection();
    // A new connection, accepted or made: nothing of the last one counts.
    void startConnection();
    // Runs SSL_accept or SSL_connect to the handshake's end; false, the
    // connection closed, when it failed.
    bool runHandshake(int (*step)(ssl_st*));

    struct Ssl;
    ServerIdentity m_identity;
    int m_listener = -1;
    int m_wake = -1;
    unsigned short m_port = 0;

    mutable std::mutex m_mutex;
    std::deque<std::function<bool()>> m_queue;
    std::string m_received;
    std::string m_receivedPlain;
    std::string m_serverName;
    std::string m_clientSubject;
    std::string m_serverFingerprint;
    std::string m_protocol;
    std::atomic<long> m_nVerifyResult = -1;
    std::atomic<int> m_nUnfinished = 0;
    std::atomic<bool> m_bStopping = false;
    std::atomic<bool> m_bHandshakeDone = false;
    std::atomic<bool> m_bHandshakeFailed = false;
    std::atomic<bool> m_bCloseNotify = false;
    std::atomic<bool> m_bClientClosed = false;
    std::atomic<bool> m_bAnswerCloseNotify = true;
    std::atomic<std::size_t> m_nSentAfterCloseNotify = 0;

    // The peer's thread only.
    int m_connection = -1;
    Ssl* m_pSsl = nullptr;
    std::chrono::steady_clock::time_point m_heldUntil;

    std::thread m_thread;
};
