#include "sockets/private/TlsStream.h"

#include "sockets/private/PosixSockets.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>

namespace winsock {

namespace {

constexpr std::size_t kRawChunk = 256 * 1024;

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// What the certificate must name: an IPv6 address without its brackets, a
// classic IPv4 form ("127.1") in its dotted-quad form, a name as it is.
std::string CheckedName(const char* host, bool& bAddress)
{
    std::string name(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    std::uint32_t address = 0;
    bAddress = name.find(':') != std::string::npos;
    if (!bAddress && posix::ParseDotted(name.c_str(), &address)) {
        bAddress = true;
        name = posix::FormatDotted(address);
    }
    return name;
}

std::string FromBio(BIO* bio)
{
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string NameText(const X509_NAME* name)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return FromBio(bio.get());
}

std::string TimeText(const ASN1_TIME* time)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    ASN1_TIME_print(bio.get(), time);
    return FromBio(bio.get());
}

std::string CommonName(const X509_NAME* name)
{
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0)
        return {};
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return {};
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::string Fingerprint(const X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(certificate, EVP_sha256(), digest, &length))
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

std::string VerifyFailure(long result)
{
    switch (result) {
    case X509_V_OK:
        return {};
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "not yet valid";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return "self-signed";
    // A chain that ends in an authority nobody trusts.
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "unknown issuer";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "name mismatch";
    case X509_V_ERR_CERT_REVOKED:
        return "revoked";
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return "bad signature";
    default:
        return X509_verify_cert_error_string(result);
    }
}

// Why a record failed after the handshake, as OpenSSL names it: "bad
// record mac", "sslv3 alert handshake failure". The user sees it beside the
// news that the connection cannot be trusted, where OpenSSL's own words are
// what one looks up.
std::string StreamFailure(unsigned long error)
{
    const char* text = error != 0 ? ERR_reason_error_string(error) : nullptr;
    return text ? text : "an error OpenSSL gave no reason for";
}

// The reason of a failed handshake, in words for the user.
std::string SslFailure(unsigned long error)
{
    if (error == 0)
        return "the TLS handshake failed";
    if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
        switch (ERR_GET_REASON(error)) {
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
        case SSL_R_RECORD_LENGTH_MISMATCH:
        case SSL_R_HTTP_REQUEST:
        case SSL_R_HTTPS_PROXY_REQUEST:
            return "the server does not speak TLS";
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
            return "the server offers no TLS version in common (TLS 1.2 or later)";
        case SSL_R_NO_SHARED_CIPHER:
        case SSL_R_NO_CIPHERS_AVAILABLE:
        case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        case SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM:
            return "the server offers no cipher in common";
        case SSL_R_UNEXPECTED_EOF_WHILE_READING:
            return "the server closed the connection during the TLS handshake";
        default:
            break;
        }
    }
    const char* text = ERR_reason_error_string(error);
    return std::string("TLS error: ") + (text ? text : "unknown");
}

// One client context for the process: OpenSSL's start and the trust store's
// loading cost milliseconds, which a handshake should not wait for. The
// store is read at the first use, from the default paths (which follow
// SSL_CERT_FILE and SSL_CERT_DIR).
SSL_CTX* ClientContext()
{
    static SSL_CTX* context = nullptr;
    if (context)
        return context;
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx || !SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) || !SSL_CTX_set_default_verify_paths(ctx)) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // The handshake completes whatever the verification says; the caller
    // decides on a certificate that did not verify.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    context = ctx;
    return context;
}

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

// The system's trust store with a file's certificates beside it, one for
// each file named in the process; kept, as the client context is.
std::map<std::string, std::unique_ptr<X509_STORE, StoreFree>>& StoresWithAuthorities()
{
    static auto& stores = *new std::map<std::string, std::unique_ptr<X509_STORE, StoreFree>>;
    return stores;
}

X509_STORE* StoreWithAuthorities(const std::string& caFile, std::string& reason)
{
    auto& stores = StoresWithAuthorities();
    if (auto found = stores.find(caFile); found != stores.end())
        return found->second.get();
    ERR_clear_error();
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store || !X509_STORE_set_default_paths(store.get())) {
        reason = "TLS cannot be set up";
        return nullptr;
    }
    ERR_clear_error();
    if (X509_STORE_load_file(store.get(), caFile.c_str()) != 1) {
        const unsigned long error = ERR_peek_last_error();
        const char* text = error != 0 ? ERR_reason_error_string(error) : nullptr;
        reason = "the certificates of " + caFile + " cannot be read (" + (text ? text : "no certificate found") + ")";
        return nullptr;
    }
    return stores.emplace(caFile, std::move(store)).first->second.get();
}

} // namespace

bool TlsStream::Prepare()
{
    return ClientContext() != nullptr;
}

bool TlsStream::PrepareAuthorities(const std::string& caFile, std::string& reason)
{
    return caFile.empty() || StoreWithAuthorities(caFile, reason) != nullptr;
}

struct TlsStream::Handles {
    std::unique_ptr<SSL, SslFree> ssl;
    BIO* in = nullptr; // owned by ssl
    BIO* out = nullptr; // owned by ssl
};

TlsStream::TlsStream()
    : m_pHandles(std::make_unique<Handles>())
{
}

TlsStream::~TlsStream() = default;

std::unique_ptr<TlsStream> TlsStream::Make(ssl_ctx_st* context, std::string& reason)
{
    std::unique_ptr<TlsStream> stream(new TlsStream);
    Handles& h = *stream->m_pHandles;
    ERR_clear_error();
    h.ssl.reset(context ? SSL_new(context) : nullptr);
    h.in = BIO_new(BIO_s_mem());
    h.out = BIO_new(BIO_s_mem());
    if (!h.ssl || !h.in || !h.out) {
        BIO_free(h.in);
        BIO_free(h.out);
        reason = "TLS cannot be set up";
        return nullptr;
    }
    // An empty input buffer means "more to come" until the socket ends.
    BIO_set_mem_eof_return(h.in, -1);
    SSL_set_bio(h.ssl.get(), h.in, h.out);
    stream->m_plain = std::make_unique_for_overwrite<char[]>(kCapacity);
    return stream;
}

std::unique_ptr<TlsStream> TlsStream::Create(const char* host, const TlsOptions& options, std::string& reason)
{
    std::unique_ptr<TlsStream> stream = Make(ClientContext(), reason);
    if (!stream)
        return nullptr;
    Handles& h = *stream->m_pHandles;
    stream->m_strHost = host;
    SSL_set_connect_state(h.ssl.get());
    if (!options.caFile.empty()) {
        X509_STORE* store = StoreWithAuthorities(options.caFile, reason);
        if (!store || SSL_set1_verify_cert_store(h.ssl.get(), store) != 1) {
            if (store)
                reason = "TLS cannot be set up";
            return nullptr;
        }
    }
    // The certificate is checked against the name or the address, never
    // against nothing: a name that cannot be checked fails here. A name is
    // looked for among the subject alternative names only: a certificate
    // that names only an address there is no certificate for a name that
    // its subject's common name happens to hold.
    X509_VERIFY_PARAM* param = SSL_get0_param(h.ssl.get());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    bool bAddress = false;
    std::string name = CheckedName(host, bAddress);
    bool bChecked;
    if (bAddress) {
        bChecked = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    } else {
        bChecked = !name.empty() && X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1
            && SSL_set_tlsext_host_name(h.ssl.get(), name.c_str()) == 1;
    }
    if (!bChecked) {
        reason = "the certificate cannot be checked against the host " + std::string(host);
        return nullptr;
    }
    return stream;
}

std::unique_ptr<TlsStream> TlsStream::CreateServer(ssl_ctx_st* context, std::string& reason)
{
    std::unique_ptr<TlsStream> stream = Make(context, reason);
    if (!stream)
        return nullptr;
    stream->m_bServer = true;
    SSL_set_accept_state(stream->m_pHandles->ssl.get());
    return stream;
}

void TlsStream::Feed(const char* bytes, std::size_t length)
{
    if (length > 0)
        BIO_write(m_pHandles->in, bytes, static_cast<int>(length));
}

void TlsStream::Fail(const std::string& reason)
{
    if (m_state == State::Open || m_state == State::Failed) {
        m_state = State::Failed;
        if (m_strFailure.empty())
            m_strFailure = reason;
        // The reasons name the peer as the server; the server's peer is the
        // client.
        const std::string server = "the server ";
        if (m_bServer && m_strFailure.starts_with(server))
            m_strFailure.replace(0, server.size(), "the client ");
    }
}

void TlsStream::TakeOutput()
{
    if (m_nOutSent == m_out.size()) {
        m_out.clear();
        m_nOutSent = 0;
    }
    char chunk[16 * 1024];
    int got;
    while ((got = BIO_read(m_pHandles->out, chunk, sizeof chunk)) > 0)
        m_out.append(chunk, static_cast<std::size_t>(got));
}

bool TlsStream::Flush(int fd)
{
    TakeOutput();
    while (OutputPending()) {
        long sent
            = posix::Send(fd, m_out.data() + m_nOutSent, m_out.size() - m_nOutSent, { .dontWait = true }, nullptr);
        if (sent < 0)
            return WSAGetLastError() == WSAEWOULDBLOCK;
        m_nOutSent += static_cast<std::size_t>(sent);
    }
    return true;
}

long TlsStream::ReceiveRaw(int fd)
{
    char chunk[kRawChunk];
    long got = posix::Receive(fd, chunk, sizeof chunk, { .dontWait = true }, nullptr);
    if (got > 0)
        Feed(chunk, static_cast<std::size_t>(got));
    else if (got == 0) {
        m_bRawEnd = true;
        BIO_set_mem_eof_return(m_pHandles->in, 0);
    }
    return got;
}

TlsStream::Step TlsStream::Handshake(int fd)
{
    SSL* ssl = m_pHandles->ssl.get();
    for (;;) {
        ERR_clear_error();
        int result = SSL_do_handshake(ssl);
        int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
        unsigned long queued = ERR_peek_error();
        if (!Flush(fd)) {
            // A peer that closed makes the send fail; say it closed, when
            // that is what the socket tells.
            m_nBreakError = WSAGetLastError();
            char byte;
            bool ended = posix::Receive(fd, &byte, 1, { .peek = true, .dontWait = true }, nullptr) == 0;
            Fail(ended ? "the server closed the connection during the TLS handshake"
                       : "the server reset the connection during the TLS handshake");
            return Step::Failed;
        }
        if (result == 1) {
            DescribePeer();
            Decrypt();
            return Step::Done;
        }
        if (error != SSL_ERROR_WANT_READ) {
            if (error == SSL_ERROR_SSL || queued != 0)
                Fail(SslFailure(queued));
            else
                Fail(m_bRawEnd ? "the server closed the connection during the TLS handshake"
                               : "the TLS handshake failed");
            return Step::Failed;
        }
        if (m_bRawEnd) {
            Fail("the server closed the connection during the TLS handshake");
            return Step::Failed;
        }
        long got = ReceiveRaw(fd);
        if (got < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK)
                return Step::WantRead;
            m_nBreakError = WSAGetLastError();
            Fail(m_nBreakError == WSAECONNRESET ? "the server reset the connection during the TLS handshake"
                                                : "the connection broke during the TLS handshake");
            return Step::Failed;
        }
    }
}

void TlsStream::Decrypt()
{
    if (m_nBegin == m_nEnd)
        m_nBegin = m_nEnd = 0;
    SSL* ssl = m_pHandles->ssl.get();
    while (m_state == State::Open && m_nEnd < kCapacity) {
        ERR_clear_error();
        int got = SSL_read(
            ssl, m_plain.get() + m_nEnd, static_cast<int>(std::min(kCapacity - m_nEnd, std::size_t(INT_MAX))));
        if (got > 0) {
            m_nEnd += static_cast<std::size_t>(got);
            continue;
        }
        int error = SSL_get_error(ssl, got);
        if (error == SSL_ERROR_WANT_READ) {
            if (m_bRawEnd)
                m_state = State::Truncated;
            break;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_bCloseNotifySeen = true;
            m_state = State::Closed;
            break;
        }
        unsigned long queued = ERR_peek_error();
        if (ERR_GET_LIB(queued) == ERR_LIB_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
            m_state = State::Truncated;
        else if (error == SSL_ERROR_SYSCALL && queued == 0 && m_bRawEnd)
            m_state = State::Truncated;
        else
            Fail(StreamFailure(queued));
        break;
    }
    // Reading may have made OpenSSL answer (a key update); the answer waits
    // for the next flush when the socket cannot take it now.
    TakeOutput();
}

long TlsStream::Fill(int fd)
{
    if (!IsEmpty())
        return static_cast<long>(m_nEnd - m_nBegin);
    Decrypt();
    while (IsEmpty() && m_state == State::Open) {
        long got = ReceiveRaw(fd);
        if (got < 0) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                m_nBreakError = WSAGetLastError();
                m_state = State::Truncated;
            }
            break;
        }
        Decrypt();
        if (got == 0)
            break;
    }
    if (fd >= 0 && !Flush(fd) && m_nBreakError == 0)
        m_nBreakError = WSAGetLastError();
    if (!IsEmpty())
        return static_cast<long>(m_nEnd - m_nBegin);
    if (m_state == State::Open) {
        WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    if (m_nBreakError != 0 || m_state == State::Failed) {
        WSASetLastError(m_nBreakError != 0 ? m_nBreakError : WSAECONNABORTED);
        return -1;
    }
    return 0;
}

long TlsStream::Read(char* buffer, std::size_t length, bool peek)
{
    if (IsEmpty())
        Decrypt();
    if (IsEmpty()) {
        if (m_state != State::Open)
            return 0;
        WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    std::size_t count = std::min(length, m_nEnd - m_nBegin);
    std::memcpy(buffer, m_plain.get() + m_nBegin, count);
    if (!peek) {
        m_nBegin += count;
        if (IsEmpty())
            Decrypt();
    }
    return static_cast<long>(count);
}

long TlsStream::Write(int fd, const char* data, std::size_t length)
{
    if (m_state == State::Failed || m_bCloseNotifySeen) {
        WSASetLastError(m_nBreakError != 0 ? m_nBreakError : WSAESHUTDOWN);
        return -1;
    }
    if (!Flush(fd))
        return -1;
    if (OutputPending()) {
        WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    if (length == 0)
        return 0;
    // At most a few records at a time, so that what waits for the socket
    // stays small.
    std::size_t count = std::min<std::size_t>(length, 64 * 1024);
    ERR_clear_error();
    int written = SSL_write(m_pHandles->ssl.get(), data, static_cast<int>(count));
    if (written <= 0) {
        Fail(StreamFailure(ERR_peek_error()));
        WSASetLastError(WSAECONNABORTED);
        return -1;
    }
    if (!Flush(fd))
        return -1;
    return written;
}

bool TlsStream::Shutdown(int fd, int waitMs)
{
    if (m_state == State::Failed || m_nBreakError != 0)
        return false;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    auto left = [&] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    SSL* ssl = m_pHandles->ssl.get();
    ERR_clear_error();
    SSL_shutdown(ssl);
    if (!Flush(fd))
        return m_bCloseNotifySeen;
    while (OutputPending() && left() > 0) {
        posix::PollItem item { .fd = fd, .wantWrite = true };
        if (posix::Poll({ &item, 1 }, left()) <= 0 || !Flush(fd))
            return m_bCloseNotifySeen;
    }
    // Decrypted bytes nobody will read make room for what still comes.
    m_nBegin = m_nEnd = 0;
    while (!m_bCloseNotifySeen && m_state == State::Open && left() > 0) {
        Decrypt();
        m_nBegin = m_nEnd = 0;
        if (m_bCloseNotifySeen || m_state != State::Open)
            break;
        posix::PollItem item { .fd = fd, .wantRead = true };
        if (posix::Poll({ &item, 1 }, left()) <= 0)
            break;
        if (ReceiveRaw(fd) < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
            break;
    }
    return m_bCloseNotifySeen;
}

TlsCertificate DescribeCertificate(X509* certificate)
{
    TlsCertificate described;
    described.subject = NameText(X509_get_subject_name(certificate));
    described.issuer = NameText(X509_get_issuer_name(certificate));
    described.commonName = CommonName(X509_get_subject_name(certificate));
    described.notBefore = TimeText(X509_get0_notBefore(certificate));
    described.notAfter = TimeText(X509_get0_notAfter(certificate));
    described.fingerprint = Fingerprint(certificate);
    return described;
}

void TlsStream::DescribePeer()
{
    TlsState& state = m_described;
    SSL* ssl = m_pHandles->ssl.get();
    state.on = true;
    state.protocol = SSL_get_version(ssl);
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl))
        state.cipher = SSL_CIPHER_get_name(cipher);
    std::unique_ptr<X509, X509Free> certificate(SSL_get1_peer_certificate(ssl));
    if (certificate) {
        state.certificate = DescribeCertificate(certificate.get());
        state.verifyFailure = VerifyFailure(SSL_get_verify_result(ssl));
    } else {
        state.verifyFailure = "no certificate";
    }
    state.verified = state.verifyFailure.empty();
}

TlsState TlsStream::Describe() const
{
    TlsState state = m_described;
    state.truncated = m_state == State::Truncated;
    if (m_state == State::Failed && state.on)
        state.failure = m_strFailure;
    return state;
}

} // namespace winsock
