/*
 * Runs one TLS connection over a non-blocking socket, with OpenSSL working on two memory BIOs
 * instead of the socket. ReceiveRaw and Feed put received bytes into the input BIO, and Decrypt
 * turns them into plaintext in m_plain for Fill and Read; OpenSSL's own output moves through
 * TakeOutput into m_out and leaves in Flush. A stream comes from Create or CreateServer, Handshake
 * is repeated until it is done or has failed, then data flows until Shutdown. m_state leaves Open
 * at most once and decides what reading and writing report. On a client's stream, callbacks fill
 * m_observed, which DescribePeer and the failure texts draw on.
 */
#include "sockets/private/TlsStream.h"

#include "sockets/private/PosixSockets.h"
#include "sockets/private/TlsClientCertificate.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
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

// The most one receive takes, 262144 bytes. ReceiveRaw keeps a buffer of this size on the stack,
// so the calling thread needs that much room.
constexpr std::size_t kRawChunk = 256 * 1024;

// SSL_free also frees the BIOs handed over with SSL_set_bio, so this one deleter covers the three
// objects of a stream.
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct NamesFree {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

// What the certificate must name: an IPv6 address without its brackets, a
// classic IPv4 form ("127.1") in its dotted-quad form, a name as it is.
std::string CheckedName(const char* host, bool& bAddress)
{
    std::string name(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    std::uint32_t address = 0;
    // A colon alone marks an IPv6 address; nothing is parsed here. A text such as "host:443"
    // therefore counts as an address too, and fails later when OpenSSL cannot read it as one.
    bAddress = name.find(':') != std::string::npos;
    if (!bAddress && posix::ParseDotted(name.c_str(), &address)) {
        bAddress = true;
        name = posix::FormatDotted(address);
    }
    return name;
}

std::string FromBio(BIO* bio)
{
    // The pointer goes into the BIO's own buffer, so the bytes are copied before the caller frees
    // the BIO.
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string NameText(const X509_NAME* name)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // Without the ESC_MSB flag, bytes above 127 are not escaped, so names in UTF-8 stay readable.
    // Control characters are still escaped by the RFC 2253 flags.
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
    // The search starts after index -1, that is at the first entry, so a subject with several
    // common names gives the first one.
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0)
        return {};
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates the UTF-8 copy, which is freed below. A negative length means that the
    // conversion failed and there is nothing to free.
    int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return {};
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

// Gives the SHA-256 digest as hex pairs joined by colons: 32 bytes become 64 digits and 31 colons,
// 95 characters. Empty when the digest cannot be made.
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

// A text from a certificate, shown in a box: its control bytes as '?'.
std::string Printable(std::string text)
{
    for (char& ch : text) {
        // The cast matters where char is signed: the bytes of a UTF-8 character would be negative
        // there, fall below 0x20 and turn into '?'.
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = '?';
    }
    return text;
}

std::vector<std::string> AltNames(X509* certificate)
{
    std::vector<std::string> found;
    // Null when the certificate has no such extension or it cannot be decoded. The loop's
    // condition tests for that, and the list then stays empty.
    std::unique_ptr<GENERAL_NAMES, NamesFree> names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
        // The text carries the kind of name before the value, as in "DNS:example.com".
        GENERAL_NAME_print(bio.get(), sk_GENERAL_NAME_value(names.get(), i));
        found.push_back(Printable(FromBio(bio.get())));
    }
    return found;
}

// "RSA", "EC (P-256)", "Ed25519".
std::string KeyType(EVP_PKEY* key)
{
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        return "RSA";
    case EVP_PKEY_RSA_PSS:
        return "RSA-PSS";
    case EVP_PKEY_DSA:
        return "DSA";
    case EVP_PKEY_ED25519:
        return "Ed25519";
    case EVP_PKEY_ED448:
        return "Ed448";
    case EVP_PKEY_EC: {
        char group[80] = "";
        std::size_t length = 0;
        if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1)
            return "EC";
        // OpenSSL names the group "prime256v1", which becomes "P-256" here. A curve without a NIST
        // name, such as secp256k1, gives null and keeps OpenSSL's name.
        const char* nist = EC_curve_nid2nist(OBJ_sn2nid(group));
        return std::string("EC (") + (nist ? nist : group) + ")";
    }
    default: {
        const char* name = EVP_PKEY_get0_type_name(key);
        return name ? name : "unknown";
    }
    }
}

// Puts a verification result into words. Empty means success, and DescribePeer relies on that: it
// takes an empty text as verified, so no failure may map to an empty string.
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
std::string SslFailure(unsigned long error, TlsVersion minVersion)
{
    // An empty error queue gives no reason to translate, so only the general sentence is left.
    if (error == 0)
        return "the TLS handshake failed";
    // Reason numbers are only unique within one OpenSSL library, so the library is compared before
    // the reason is looked at.
    if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
        switch (ERR_GET_REASON(error)) {
        // A plain-text service ends up here: in an answer that begins "HTTP/", OpenSSL reads the
        // first five bytes as a record header, with "TT" where the version should be.
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
        case SSL_R_RECORD_LENGTH_MISMATCH:
        case SSL_R_HTTP_REQUEST:
        case SSL_R_HTTPS_PROXY_REQUEST:
            return "the server does not speak TLS";
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
            return "the server offers no TLS version in common (" + OfferedVersions(minVersion) + ")";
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
    // Set only once a context is complete, so a failed attempt is not remembered and the next call
    // tries again.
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
    // Renegotiation would let a TLS 1.2 peer start another handshake in the middle of the data,
    // after the caller has already judged the certificate.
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
    // Allocated and never deleted, so the stores are not destroyed among the other statics at
    // exit, when OpenSSL may have cleaned up already.
    static auto& stores = *new std::map<std::string, std::unique_ptr<X509_STORE, StoreFree>>;
    return stores;
}

// Stores are found by the text of the path. A file that loaded once is not read again, even if it
// changes, while a failure is not kept and the next call reads the file anew. The map owns the
// store that is returned.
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
    // Clears what loading the default paths may have left, so that the reason given below belongs
    // to this file.
    ERR_clear_error();
    if (X509_STORE_load_file(store.get(), caFile.c_str()) != 1) {
        const unsigned long error = ERR_peek_last_error();
        const char* text = error != 0 ? ERR_reason_error_string(error) : nullptr;
        reason = "the certificates of " + caFile + " cannot be read (" + (text ? text : "no certificate found") + ")";
        return nullptr;
    }
    return stores.emplace(caFile, std::move(store)).first->second.get();
}

// The alerts a server sends about the client's certificate.
bool IsCertificateAlert(unsigned long error)
{
    if (ERR_GET_LIB(error) != ERR_LIB_SSL)
        return false;
    // The general handshake_failure alert is absent here because it can also mean that no cipher
    // matched. HandshakeFailure counts it only when a certificate was asked for and none was sent.
    switch (ERR_GET_REASON(error)) {
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
    case SSL_R_TLSV1_ALERT_ACCESS_DENIED:
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
        return true;
    default:
        return false;
    }
}

bool IsReason(unsigned long error, int reason)
{
    return ERR_GET_LIB(error) == ERR_LIB_SSL && ERR_GET_REASON(error) == reason;
}

const char kCertificateAsked[] = "the server asks for a client certificate";

// The handshake's callbacks find what they note through the connection.
int ObservedIndex()
{
    // The index is reserved once for the process; Create stores the address of m_observed under
    // it.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Null for a stream from CreateServer, which stores nothing under the index, so the callbacks test
// the result before using it.
TlsStream::Observed* ObservedOf(SSL* ssl)
{
    return static_cast<TlsStream::Observed*>(SSL_get_ex_data(ssl, ObservedIndex()));
}

// Notes every error the check of the chain finds, and lets it go on: the
// handshake completes whatever the check says, and the caller decides.
int NoteVerifyError(int ok, X509_STORE_CTX* context)
{
    if (ok)
        return 1;
    // OpenSSL keeps the connection being verified in the store context's extra data; that is the
    // way from the chain check back to the stream.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsStream::Observed* observed = ssl ? ObservedOf(ssl) : nullptr;
    if (!observed)
        return 1;
    const int code = X509_STORE_CTX_get_error(context);
    TlsVerifyError error;
    error.depth = X509_STORE_CTX_get_error_depth(context);
    if (X509* certificate = X509_STORE_CTX_get_current_cert(context))
        error.subject = NameText(X509_get_subject_name(certificate));
    error.failure = VerifyFailure(code);
    observed->codes.push_back(code);
    // The codes are kept in full, but the errors shown are told apart by depth and wording. A leaf
    // with no known issuer can raise both "unable to get local issuer" and "unable to verify leaf
    // signature" at depth 0: two codes, but one "unknown issuer" error.
    const bool known = std::any_of(observed->errors.begin(), observed->errors.end(),
        [&](const TlsVerifyError& e) { return e.depth == error.depth && e.failure == error.failure; });
    if (!known)
        observed->errors.push_back(error);
    return 1;
}

// As the certificate callback of a client, it runs when the server requests a certificate.
// Returning 1 continues the handshake with whatever certificate is set, or with none.
int NoteCertificateRequest(SSL* ssl, void*)
{
    if (TlsStream::Observed* observed = ObservedOf(ssl))
        observed->certificateAsked = true;
    return 1;
}

// Whether the client's Certificate message carried one: its list of
// certificates is empty when there was none to send.
void NoteMessage(int writing, int, int contentType, const void* buffer, std::size_t length, SSL* ssl, void*)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // Only handshake messages this side writes count. The server's Certificate message has the
    // same type but is read, not written.
    if (!writing || contentType != SSL3_RT_HANDSHAKE || length < 4 || bytes[0] != SSL3_MT_CERTIFICATE)
        return;
    // The handshake header takes 4 bytes: one for the type and three for the length. TLS 1.3 then
    // has a context, a length byte and that many bytes, before the list's three-byte length. An
    // empty TLS 1.3 message is 0B 00 00 04 00 00 00 00: the list length starts at 5, all 8 bytes
    // are needed, and it is 0, so nothing was sent.
    std::size_t at = 4;
    if (SSL_version(ssl) == TLS1_3_VERSION)
        at += 1 + (length > 4 ? bytes[4] : 0);
    if (length < at + 3)
        return;
    const std::size_t listLength
        = (std::size_t { bytes[at] } << 16) | (std::size_t { bytes[at + 1] } << 8) | bytes[at + 2];
    if (TlsStream::Observed* observed = ObservedOf(ssl))
        observed->certificateSent = listLength > 0;
}

} // namespace

// Builds the shared client context ahead of the first connection. False when it cannot be made.
bool TlsStream::Prepare()
{
    return ClientContext() != nullptr;
}

// Loads the same cached store that Create will use, so a file that cannot be read is reported
// before there is a connection. An empty path succeeds, since the system's store then serves
// alone.
bool TlsStream::PrepareAuthorities(const std::string& caFile, std::string& reason)
{
    return caFile.empty() || StoreWithAuthorities(caFile, reason) != nullptr;
}

// The two BIO pointers are borrowed: from SSL_set_bio in Make on, they live exactly as long as ssl
// does.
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
    // A null context leaves ssl null, so a context that could not be made fails in the check below
    // with the other allocations.
    h.ssl.reset(context ? SSL_new(context) : nullptr);
    h.in = BIO_new(BIO_s_mem());
    h.out = BIO_new(BIO_s_mem());
    if (!h.ssl || !h.in || !h.out) {
        // The BIOs do not belong to ssl until SSL_set_bio, so they are freed by hand here;
        // BIO_free accepts null.
        BIO_free(h.in);
        BIO_free(h.out);
        reason = "TLS cannot be set up";
        return nullptr;
    }
    // An empty input buffer means "more to come" until the socket ends.
    BIO_set_mem_eof_return(h.in, -1);
    SSL_set_bio(h.ssl.get(), h.in, h.out);
    // The bytes are left unset on purpose: only those from m_nBegin up to m_nEnd are plaintext,
    // and nothing else may be read.
    stream->m_plain = std::make_unique_for_overwrite<char[]>(kCapacity);
    return stream;
}

// Makes a client stream that is ready for Handshake. Settings that cannot be applied give null and
// a reason here, before a byte is sent.
std::unique_ptr<TlsStream> TlsStream::Create(const char* host, const TlsOptions& options, std::string& reason)
{
    std::unique_ptr<TlsStream> stream = Make(ClientContext(), reason);
    if (!stream)
        return nullptr;
    Handles& h = *stream->m_pHandles;
    stream->m_strHost = host;
    stream->m_minVersion = options.minVersion;
    SSL_set_connect_state(h.ssl.get());
    if (!options.caFile.empty()) {
        X509_STORE* store = StoreWithAuthorities(options.caFile, reason);
        // The connection takes its own reference to the store, and the map keeps the other.
        if (!store || SSL_set1_verify_cert_store(h.ssl.get(), store) != 1) {
            // With a null store the reason is already set and names the file, so it is not
            // overwritten.
            if (store)
                reason = "TLS cannot be set up";
            return nullptr;
        }
    }
    if (!ApplyClientOptions(h.ssl.get(), options, &stream->m_clientCertificate, reason))
        return nullptr;
    stream->m_bClientCertificate = !options.certFile.empty();
    // OpenSSL keeps this bare address, so m_observed must stay where it is while ssl lives. The
    // stream is on the heap and only its pointer is handed on.
    SSL_set_ex_data(h.ssl.get(), ObservedIndex(), &stream->m_observed);
    SSL_set_verify(h.ssl.get(), SSL_VERIFY_NONE, NoteVerifyError);
    SSL_set_cert_cb(h.ssl.get(), NoteCertificateRequest, nullptr);
    SSL_set_msg_callback(h.ssl.get(), NoteMessage);
    // The certificate is checked against the name or the address, never
    // against nothing: a name that cannot be checked fails here. A name is
    // looked for among the subject alternative names only: a certificate
    // that names only an address there is no certificate for a name that
    // its subject's common name happens to hold.
    X509_VERIFY_PARAM* param = SSL_get0_param(h.ssl.get());
    // Refusing partial wildcards means "f*.example.com" matches nothing, while "*.example.com"
    // still covers a whole label.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    bool bAddress = false;
    // A given server name replaces the host both in the certificate check and in the name sent to
    // the server.
    const std::string checked = options.serverName.empty() ? std::string(host) : options.serverName;
    std::string name = CheckedName(checked.c_str(), bAddress);
    bool bChecked;
    if (bAddress) {
        // No server name is sent for an address, since that TLS extension carries host names only.
        bChecked = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    } else {
        // The test for an empty name has to come first: X509_VERIFY_PARAM_set1_host with an empty
        // name succeeds and clears the check, so any host's certificate would match.
        bChecked = !name.empty() && X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1
            && SSL_set_tlsext_host_name(h.ssl.get(), name.c_str()) == 1;
    }
    if (!bChecked) {
        reason = options.serverName.empty() ? "the certificate cannot be checked against the host " + checked
                                            : "the certificate cannot be checked against the server name " + checked;
        return nullptr;
    }
    stream->m_described.checkedName = name;
    return stream;
}

// Makes the accepting side from a context that holds the server's certificate. The connection
// takes its own reference to the context. The observing callbacks are not installed, so m_observed
// stays as it was made.
std::unique_ptr<TlsStream> TlsStream::CreateServer(ssl_ctx_st* context, std::string& reason)
{
    std::unique_ptr<TlsStream> stream = Make(context, reason);
    if (!stream)
        return nullptr;
    stream->m_bServer = true;
    SSL_set_accept_state(stream->m_pHandles->ssl.get());
    return stream;
}

// Puts received bytes where OpenSSL reads them. A memory BIO grows as needed, so one write takes
// them; the length has to fit an int.
void TlsStream::Feed(const char* bytes, std::size_t length)
{
    if (length > 0)
        BIO_write(m_pHandles->in, bytes, static_cast<int>(length));
}

// Ends the stream with a reason, and the first reason stays. A stream already closed or truncated
// keeps that state. On a server's stream "the server reset the connection" becomes "the client
// reset the connection"; a reason that does not start with "the server " is unchanged.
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
    // The buffer is emptied only when it has been sent in full. With 40 of 100 bytes sent, new
    // output is appended at 100 and sending goes on at 40.
    if (m_nOutSent == m_out.size()) {
        m_out.clear();
        m_nOutSent = 0;
    }
    char chunk[16 * 1024];
    int got;
    while ((got = BIO_read(m_pHandles->out, chunk, sizeof chunk)) > 0)
        m_out.append(chunk, static_cast<std::size_t>(got));
}

// Sends what the socket takes now. True also when the socket is full and bytes remain, which
// OutputPending tells; false only for a real error, left in WSAGetLastError.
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

// Moves one chunk from the socket to OpenSSL and returns the receive's result: bytes, 0 at the
// end, negative on an error or when nothing is there.
long TlsStream::ReceiveRaw(int fd)
{
    char chunk[kRawChunk];
    long got = posix::Receive(fd, chunk, sizeof chunk, { .dontWait = true }, nullptr);
    if (got > 0)
        Feed(chunk, static_cast<std::size_t>(got));
    else if (got == 0) {
        // From here an empty input BIO reports the end instead of "try later". Bytes still in it
        // are read first, so data that came before the end is not lost.
        m_bRawEnd = true;
        BIO_set_mem_eof_return(m_pHandles->in, 0);
    }
    return got;
}

// Goes on until the socket has nothing more to give, and is then called again when it is readable.
// Each call resumes where OpenSSL stopped.
TlsStream::Step TlsStream::Handshake(int fd)
{
    SSL* ssl = m_pHandles->ssl.get();
    for (;;) {
        ERR_clear_error();
        int result = SSL_do_handshake(ssl);
        // The error is taken before Flush, because SSL_get_error reads this thread's error state
        // and must follow its SSL call directly.
        int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
        unsigned long queued = ERR_peek_error();
        // Output is flushed before the result is judged: a failed handshake may have left an alert
        // for the peer, and a finished one its last message.
        if (!Flush(fd)) {
            // A peer that closed makes the send fail; say it closed, when
            // that is what the socket tells.
            m_nBreakError = WSAGetLastError();
            char byte;
            // Peeking leaves any byte in place; a result of 0 means that the peer has closed.
            bool ended = posix::Receive(fd, &byte, 1, { .peek = true, .dontWait = true }, nullptr) == 0;
            Fail(ended ? "the server closed the connection during the TLS handshake"
                       : "the server reset the connection during the TLS handshake");
            return Step::Failed;
        }
        if (result == 1) {
            // Application data may have arrived together with the last handshake message. It is
            // already out of the socket, which will not signal it again, so it is decrypted now.
            DescribePeer();
            Decrypt();
            return Step::Done;
        }
        // Memory BIOs take any output, so waiting for input is the one condition that is worth
        // another round.
        if (error != SSL_ERROR_WANT_READ) {
            if (error == SSL_ERROR_SSL || queued != 0)
                Fail(HandshakeFailure(queued));
            else
                Fail(m_bRawEnd ? "the server closed the connection during the TLS handshake"
                               : "the TLS handshake failed");
            return Step::Failed;
        }
        // OpenSSL has used up the input and still wants more after the end. Without this test the
        // loop would receive 0 bytes again and again.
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

// Fills m_plain from the ciphertext already received, without reading the socket, and is where the
// state of an open stream changes as records arrive.
void TlsStream::Decrypt()
{
    if (m_nBegin == m_nEnd)
        m_nBegin = m_nEnd = 0;
    SSL* ssl = m_pHandles->ssl.get();
    // When the buffer is full, the rest stays encrypted in the input BIO until the reader has made
    // room.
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
        // A close_notify is the peer's deliberate end. An end of the socket without one becomes
        // Truncated below, so that cut-off data can be told from complete data.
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
        else if (const std::string refusal = Refusal(queued); !refusal.empty()) {
            // Has to come before Fail, which moves the state away from Open. In TLS 1.3 a client
            // finishes its handshake before the server has judged its certificate, so a refusal
            // can first show up in a read.
            m_bRefused = m_state == State::Open;
            Fail(refusal);
        } else
            Fail(StreamFailure(queued));
        break;
    }
    // Reading may have made OpenSSL answer (a key update); the answer waits
    // for the next flush when the socket cannot take it now.
    TakeOutput();
}

// Makes plaintext available and returns how much there is, 0 at an end, or -1 with the error set.
// Bytes already decrypted are reported before any end or error.
long TlsStream::Fill(int fd)
{
    if (!IsEmpty())
        return static_cast<long>(m_nEnd - m_nBegin);
    Decrypt();
    // One receive may bring only part of a record, which decrypts to nothing, so it goes on until
    // there is plaintext, the socket is empty or the stream ends.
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
    // Decrypting may have produced an answer to send. An earlier break error is kept, as it is the
    // first cause.
    if (fd >= 0 && !Flush(fd) && m_nBreakError == 0)
        m_nBreakError = WSAGetLastError();
    if (!IsEmpty())
        return static_cast<long>(m_nEnd - m_nBegin);
    if (m_state == State::Open) {
        WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    // A broken or failed connection is an error. An end without close_notify returns 0 like a
    // clean one, and Describe tells them apart.
    if (m_nBreakError != 0 || m_state == State::Failed) {
        WSASetLastError(m_nBreakError != 0 ? m_nBreakError : WSAECONNABORTED);
        return -1;
    }
    return 0;
}

// Hands out plaintext without reading the socket; Fill is what brings new bytes in. With no data
// it returns 0 once the stream is no longer open, and WSAEWOULDBLOCK before that.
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
        // Decrypts what is still in the input BIO, so that IsEmpty tells the truth about data that
        // no longer shows on the socket.
        if (IsEmpty())
            Decrypt();
    }
    return static_cast<long>(count);
}

// Encrypts and sends part of the data, and returns how many plaintext bytes it took; the caller
// offers the rest again.
long TlsStream::Write(int fd, const char* data, std::size_t length)
{
    if (m_state == State::Failed || m_bCloseNotifySeen) {
        WSASetLastError(m_nBreakError != 0 ? m_nBreakError : WSAESHUTDOWN);
        return -1;
    }
    if (!Flush(fd))
        return -1;
    // Nothing new is encrypted while earlier output waits, so m_out cannot grow with each call to
    // a slow peer.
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
    // The output BIO takes everything, so there is no retry to arrange and a result of 0 or less
    // is a failure. The 65536 bytes at most make four full records of 16384.
    int written = SSL_write(m_pHandles->ssl.get(), data, static_cast<int>(count));
    if (written <= 0) {
        Fail(StreamFailure(ERR_peek_error()));
        WSASetLastError(WSAECONNABORTED);
        return -1;
    }
    if (!Flush(fd))
        return -1;
    // These bytes count as taken even if their ciphertext still waits in m_out, so they must not
    // be offered again; a later Flush sends them.
    return written;
}

// Sends the close_notify and waits up to waitMs for the peer's. True only when the peer's was
// seen; with 0 it sends what the socket takes at once and does not wait.
bool TlsStream::Shutdown(int fd, int waitMs)
{
    if (m_state == State::Failed || m_nBreakError != 0)
        return false;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    auto left = [&] {
        // Held at 0 once the deadline has passed, since poll functions commonly take a negative
        // time as no limit.
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    SSL* ssl = m_pHandles->ssl.get();
    ERR_clear_error();
    // This only writes the close_notify to the output BIO. The result is not needed, because
    // Decrypt is what notices the peer's answer.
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
        // Comes before the poll because the peer's close_notify may already be in the input BIO,
        // and waiting on the socket for it would use up the whole time.
        Decrypt();
        m_nBegin = m_nEnd = 0;
        if (m_bCloseNotifySeen || m_state != State::Open)
            break;
        posix::PollItem item { .fd = fd, .wantRead = true };
        if (posix::Poll({ &item, 1 }, left()) <= 0)
            break;
        // A result of 0 goes round once more: Decrypt then sees the end, the state leaves Open and
        // the loop stops.
        if (ReceiveRaw(fd) < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
            break;
    }
    return m_bCloseNotifySeen;
}

// Explanations about the client's certificate come first, as the general translation would call a
// handshake_failure alert a lack of common ciphers even when the server wanted a certificate.
std::string TlsStream::HandshakeFailure(unsigned long error) const
{
    if (m_observed.certificateAsked && !m_observed.certificateSent
        && (IsCertificateAlert(error) || IsReason(error, SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE)))
        return kCertificateAsked;
    if (m_observed.certificateSent && IsCertificateAlert(error))
        return "the server did not accept the client certificate (" + StreamFailure(error) + ")";
    return SslFailure(error, m_minVersion);
}

// The same judgement for an alert that comes after the handshake. Empty when the error is not
// about the certificate, and Decrypt then reports it as an ordinary stream failure.
std::string TlsStream::Refusal(unsigned long error) const
{
    if (!IsCertificateAlert(error) || !m_observed.certificateAsked)
        return {};
    if (!m_observed.certificateSent)
        return kCertificateAsked;
    return "the server did not accept the client certificate (" + StreamFailure(error) + ")";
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
    described.altNames = AltNames(certificate);
    // The key is borrowed from the certificate and not freed. It is null when OpenSSL cannot
    // decode it, and type and size then keep their defaults.
    if (EVP_PKEY* key = X509_get0_pubkey(certificate)) {
        described.keyType = KeyType(key);
        described.keyBits = EVP_PKEY_get_bits(key);
    }
    const char* signature = OBJ_nid2ln(X509_get_signature_nid(certificate));
    described.signatureAlgorithm = signature ? signature : "unknown";
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    described.pem = FromBio(bio.get());
    // Errors left by a field that could not be decoded would otherwise be taken for those of the
    // next operation.
    ERR_clear_error();
    return described;
}

// Records what was agreed and what the peer showed, once, at the end of the handshake. Describe
// later copies this and adds what has changed since.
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
        state.verifyErrors = m_observed.errors;
        const long result = SSL_get_verify_result(ssl);
        // The first error noted gives the summary; OpenSSL's final result serves when the callback
        // noted none.
        state.verifyFailure = m_observed.errors.empty() ? VerifyFailure(result) : m_observed.errors.front().failure;
        if (state.verifyFailure.empty() && result != X509_V_OK)
            state.verifyFailure = X509_verify_cert_error_string(result);
    } else {
        state.verifyFailure = "no certificate";
    }
    state.verified = state.verifyFailure.empty();
    X509* last = nullptr;
    if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl)) {
        // The server's own certificate, first, is described already.
        for (int i = 0; i < sk_X509_num(chain); ++i) {
            X509* link = sk_X509_value(chain, i);
            // Reuses the description made above for the first link, which saves decoding the same
            // certificate twice.
            const bool own = i == 0 && certificate && X509_cmp(link, certificate.get()) == 0;
            state.chain.push_back(own ? state.certificate : DescribeCertificate(link));
        }
        last = sk_X509_num(chain) > 0 ? sk_X509_value(chain, sk_X509_num(chain) - 1) : nullptr;
    }
    const bool issuerUnknown = std::any_of(m_observed.codes.begin(), m_observed.codes.end(), [](long code) {
        return code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT || code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
            || code == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
    });
    // An unknown issuer has two causes. If the last certificate sent is not self-signed, as with a
    // lone leaf from an intermediate, the chain stops short and a link is missing. If it is
    // self-signed, the chain is complete and its root is simply not known here.
    state.intermediateMissing = issuerUnknown && last && X509_self_signed(last, 0) != 1;
    state.clientCertificateAsked = m_observed.certificateAsked;
    state.clientCertificateSent = m_observed.certificateSent;
    if (m_bClientCertificate)
        state.clientCertificate = m_clientCertificate;
    ERR_clear_error();
}

TlsState TlsStream::Describe() const
{
    TlsState state = m_described;
    state.truncated = m_state == State::Truncated;
    // Only failures after a completed handshake appear here, since DescribePeer is what sets on.
    if (m_state == State::Failed && state.on) {
        state.failure = m_strFailure;
        state.clientCertificateRefused = m_bRefused;
    }
    return state;
}

} // namespace winsock
