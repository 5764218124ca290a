#pragma once

// The client side of TLS over one connected stream socket.
//
// OpenSSL never touches the descriptor: what the socket receives is fed to it
// through a memory buffer, and what it writes is taken from another and sent
// here, without SIGPIPE and without waiting. The decrypted bytes are kept in
// a buffer of their own, from which the application's reads are served, so
// that the notifications know without asking the system whether decrypted
// data remains. A read that empties that buffer decrypts the next records
// already received, if any, before the system is asked for more.

#include "sockets/Tls.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct ssl_ctx_st;
struct x509_st;

namespace winsock {

// What a certificate says: subject, issuer, validity, SHA-256 fingerprint,
// its alternative names, key and signature, and itself in PEM.
TlsCertificate DescribeCertificate(x509_st* certificate);

class TlsStream {
public:
    static constexpr std::size_t kCapacity = 256 * 1024;

    enum class Step { Done, WantRead, Failed };

    // Sets OpenSSL up and loads the trust store, if not yet done; false
    // when OpenSSL cannot be set up.
    static bool Prepare();
    // Loads the system's trust store with the certificates of caFile
    // beside it, if not yet done for that file; false, with the reason, when
    // the file cannot be read or holds no certificate. Nothing for an empty
    // name.
    static bool PrepareAuthorities(const std::string& caFile, std::string& reason);

    // The client for host, or for options.serverName in its place (a name is
    // also sent as SNI; an address is checked as an address). Null, with the
    // reason, when OpenSSL cannot set it up or the options cannot be used.
    static std::unique_ptr<TlsStream> Create(const char* host, const TlsOptions& options, std::string& reason);
    // The server's side, with a server context that holds its certificate
    // and key (TlsIdentity.h). Its failures name the peer as the client.
    static std::unique_ptr<TlsStream> CreateServer(ssl_ctx_st* context, std::string& reason);
    bool IsServer() const { return m_bServer; }
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Bytes the socket received before TLS began and nobody read: they are
    // the start of the TLS stream.
    void Feed(const char* bytes, std::size_t length);

    // Takes the handshake as far as it goes without waiting. Failed leaves
    // the reason in FailureReason().
    Step Handshake(int fd);
    bool OutputPending() const { return m_nOutSent < m_out.size(); }
    // Sends what OpenSSL wrote, without waiting; false on a broken
    // connection (the last error set).
    bool Flush(int fd);

    // Reads what the system holds, without waiting, and decrypts it; like
    // ReadAhead::Fill: the count of decrypted bytes now kept, 0 at the end of
    // the stream (whether or not it ended with close_notify), or -1 with the
    // last error (WSAEWOULDBLOCK when no whole record has come yet).
    long Fill(int fd);
    bool IsEmpty() const { return m_nBegin == m_nEnd; }
    std::size_t Available() const { return m_nEnd - m_nBegin; }
    // The end of the stream (or its failure) was reached and every byte
    // before it has been read.
    bool EndReached() const { return IsEmpty() && m_state != State::Open; }
    // Serves a read from the decrypted bytes: the count, 0 at the end, or
    // -1 with WSAEWOULDBLOCK while nothing is kept.
    long Read(char* buffer, std::size_t length, bool peek);
    // Encrypts and sends; the count taken, or -1 with the last error
    // (WSAEWOULDBLOCK while earlier records still wait for the socket).
    long Write(int fd, const char* data, std::size_t length);

    // Sends close_notify and waits up to waitMs for the peer's; true when the
    // peer's came (now or before).
    bool Shutdown(int fd, int waitMs);

    // The stream came to its end without the peer's close_notify.
    bool Truncated() const { return m_state == State::Truncated; }
    bool Failed() const { return m_state == State::Failed; }
    // Why the handshake failed, in words for the user; after the handshake,
    // why the stream failed, in OpenSSL's words.
    const std::string& FailureReason() const { return m_strFailure; }
    int BreakError() const { return m_nBreakError; }

    // After a completed handshake.
    TlsState Describe() const;

    // What the handshake shows of the peer as it goes, noted by OpenSSL's
    // callbacks.
    struct Observed {
        bool certificateAsked = false;
        bool certificateSent = false;
        std::vector<TlsVerifyError> errors;
        std::vector<long> codes; // OpenSSL's, beside errors
    };

private:
    enum class State { Open, Closed, Truncated, Failed };

    TlsStream();
    // A stream of the context, its buffers in place, before either side's
    // settings; null, with the reason, when OpenSSL cannot make one.
    static std::unique_ptr<TlsStream> Make(ssl_ctx_st* context, std::string& reason);
    // Decrypts records already received into the empty buffer's space.
    void Decrypt();
    // Moves what OpenSSL wrote to the output queue.
    void TakeOutput();
    // Reads from the socket into OpenSSL: the count, 0 at the end, -1 with
    // the last error.
    long ReceiveRaw(int fd);
    void Fail(const std::string& reason);
    // Why a handshake failed, knowing what was asked of the client.
    std::string HandshakeFailure(unsigned long error) const;
    // A failure after the handshake that is the server's refusal of the
    // client's certificate, or of its lack: its words; empty for another.
    std::string Refusal(unsigned long error) const;
    // What the handshake settled, kept once it is done.
    void DescribePeer();

    struct Handles;
    std::unique_ptr<Handles> m_pHandles;
    std::string m_strHost;
    TlsVersion m_minVersion = TlsVersion::Tls12;
    bool m_bClientCertificate = false;
    TlsCertificate m_clientCertificate;
    Observed m_observed;
    bool m_bRefused = false;
    bool m_bServer = false;
    std::unique_ptr<char[]> m_plain;
    std::size_t m_nBegin = 0;
    std::size_t m_nEnd = 0;
    std::string m_out;
    std::size_t m_nOutSent = 0;
    State m_state = State::Open;
    bool m_bRawEnd = false;
    bool m_bCloseNotifySeen = false;
    int m_nBreakError = 0;
    std::string m_strFailure;
    TlsState m_described;
};

} // namespace winsock
