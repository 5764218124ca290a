/*
 * Builds what a TLS server presents: an SSL_CTX holding certificate, chain and key, with a
 * readable description beside it. The material is either read from PEM files or made on the spot
 * as a fresh key with a self-signed certificate. Both ways start from ServerContext, fill the
 * context step by step and end in NewIdentity, which takes it over. A failure before that returns
 * null with strReason and the last error set, and the smart pointers release the parts. The
 * finished identity is released with WSATlsFreeIdentity.
 */
#include "sockets/TlsServer.h"

#include "sockets/private/TlsIdentity.h"
#include "sockets/private/TlsStream.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace winsock {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
// Frees the names in the list along with it, so an entry once pushed must not be freed separately.
struct NamesFree {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

// Sets the reason and the last error together. The callers here return pointers, so they drop the
// SOCKET_ERROR and return null themselves.
int Fail(int error, std::string& strReason, const std::string& reason)
{
    strReason = reason;
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// A server context: TLS 1.2 and later, no client certificate asked for.
std::unique_ptr<SSL_CTX, ContextFree> ServerContext()
{
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_server_method()));
    if (!context || !SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION))
        return nullptr;
    // For a server, SSL_VERIFY_NONE means that no certificate request is sent to the client.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // Refuses renegotiation on TLS 1.2 connections; TLS 1.3 has none.
    SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION);
    return context;
}

// Takes over the context; the certificate is only read for its description and stays the caller's.
TlsIdentity* NewIdentity(std::unique_ptr<SSL_CTX, ContextFree> context, X509* certificate)
{
    auto* identity = new TlsIdentity;
    identity->certificate = DescribeCertificate(certificate);
    identity->context = context.release();
    return identity;
}

// The bytes of a file, or false with the reason.
bool ReadFile(const char* path, std::string& bytes, std::string& reason)
{
    std::error_code error;
    // Opening a folder for reading can succeed and fail only at the first read, so it is ruled out
    // first. A path that does not exist gives false here and gets its reason from the open below.
    if (std::filesystem::is_directory(path, error)) {
        reason = std::string(path) + " is a folder";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reason = std::string(path) + " cannot be read: " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// OpenSSL asks for a passphrase at the terminal unless told otherwise: the
// key's reading fails instead, and says why.
int RefusePassphrase(char*, int, int, void* asked)
{
    *static_cast<bool*>(asked) = true;
    return 0;
}

// Adds a name of the type (GEN_DNS, GEN_IPADD) to the list, which takes
// the value whatever happens; false when it cannot.
bool AddName(GENERAL_NAMES* names, int type, ASN1_STRING* value)
{
    // A null value, from a name that could not be converted, ends here as false, so callers can
    // pass a conversion's result straight in.
    GENERAL_NAME* entry = value ? GENERAL_NAME_new() : nullptr;
    if (!entry) {
        ASN1_STRING_free(value);
        return false;
    }
    // From here the entry owns the value, so freeing the entry after a failed push frees both.
    GENERAL_NAME_set0_value(entry, type, value);
    if (sk_GENERAL_NAME_push(names, entry) <= 0) {
        GENERAL_NAME_free(entry);
        return false;
    }
    return true;
}

// A DNS alternative name is an IA5String. The bytes are copied in as given; null means that no
// memory was left.
ASN1_STRING* DnsName(const std::string& name)
{
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    if (text && ASN1_STRING_set(text, name.data(), static_cast<int>(name.size())) != 1) {
        ASN1_IA5STRING_free(text);
        return nullptr;
    }
    return text;
}

} // namespace

TlsIdentity* WSATlsLoadIdentity(const char* certificateFile, const char* keyFile, std::string& strReason)
{
    if (!certificateFile || !*certificateFile) {
        Fail(WSAEFAULT, strReason, "no certificate file was given");
        return nullptr;
    }
    // A null or empty keyFile means that the key is in the certificate's file, which is then read
    // twice.
    const char* keyPath = keyFile && *keyFile ? keyFile : certificateFile;
    std::string certificateBytes;
    std::string keyBytes;
    // ReadFile has already written the reason, so only the last error is left to set.
    if (!ReadFile(certificateFile, certificateBytes, strReason) || !ReadFile(keyPath, keyBytes, strReason)) {
        WSASetLastError(WSAEINVAL);
        return nullptr;
    }
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, ContextFree> context = ServerContext();
    if (!context) {
        Fail(WSASYSNOTREADY, strReason, "TLS cannot be set up");
        return nullptr;
    }
    std::unique_ptr<BIO, BioFree> certificates(
        BIO_new_mem_buf(certificateBytes.data(), static_cast<int>(certificateBytes.size())));
    // The AUX reader also accepts OpenSSL's "TRUSTED CERTIFICATE" blocks. The context takes its
    // own reference, so the local pointer still frees its own.
    std::unique_ptr<X509, X509Free> certificate(PEM_read_bio_X509_AUX(certificates.get(), nullptr, nullptr, nullptr));
    if (!certificate || SSL_CTX_use_certificate(context.get(), certificate.get()) != 1) {
        Fail(WSAEINVAL, strReason, std::string(certificateFile) + " holds no certificate in PEM form");
        return nullptr;
    }
    // The rest of the file is the chain, sent with the certificate.
    while (X509* next = PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr)) {
        // On success the context owns the certificate; on failure it is still ours and has to be
        // freed.
        if (SSL_CTX_add0_chain_cert(context.get(), next) != 1) {
            X509_free(next);
            Fail(WSAEINVAL, strReason, "the chain of " + std::string(certificateFile) + " cannot be used");
            return nullptr;
        }
    }
    // The loop above ends on an error, the one for no further PEM block, which must not linger in
    // the queue.
    ERR_clear_error();
    std::unique_ptr<BIO, BioFree> keys(BIO_new_mem_buf(keyBytes.data(), static_cast<int>(keyBytes.size())));
    // Set by RefusePassphrase; it separates a protected key from a file that holds none, as both
    // give a null key.
    bool bAsked = false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(keys.get(), nullptr, RefusePassphrase, &bAsked));
    if (!key) {
        Fail(WSAEINVAL, strReason,
            bAsked ? "the key of " + std::string(keyPath)
                    + " is protected by a passphrase; TarnLink takes a key without one"
                   : std::string(keyPath) + " holds no private key in PEM form");
        return nullptr;
    }
    // The certificate is already in the context, so the key can be checked against it here.
    if (SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1 || SSL_CTX_check_private_key(context.get()) != 1) {
        Fail(WSAEINVAL, strReason,
            "the key of " + std::string(keyPath) + " is not the key of the certificate of " + certificateFile);
        return nullptr;
    }
    return NewIdentity(std::move(context), certificate.get());
}

TlsIdentity* WSATlsMakeIdentity(const TlsIdentityNames& names, std::string& strReason)
{
    const std::string commonName = !names.dnsNames.empty() ? names.dnsNames.front()
        : !names.addresses.empty()                         ? names.addresses.front()
                                                           : std::string();
    if (commonName.empty()) {
        Fail(WSAEINVAL, strReason, "a certificate needs a name or an address");
        return nullptr;
    }
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, ContextFree> context = ServerContext();
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Free> certificate(X509_new());
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    std::unique_ptr<GENERAL_NAMES, NamesFree> alternatives(GENERAL_NAMES_new());
    // Carries success through the steps below: each runs only while it is true, so after one
    // failure the rest are skipped and x, which may be null, is not touched.
    bool made = context && key && certificate && serial && alternatives;
    for (const std::string& name : names.dnsNames)
        made = made && AddName(alternatives.get(), GEN_DNS, DnsName(name));
    // Text that is neither an IPv4 nor an IPv6 address converts to null, and one such address
    // fails the whole certificate.
    for (const std::string& address : names.addresses)
        made = made && AddName(alternatives.get(), GEN_IPADD, a2i_IPADDRESS(address.c_str()));
    X509* x = certificate.get();
    // Extensions need version 3. The serial has at most 127 random bits, so it is not negative and
    // fits in 16 bytes. Validity starts an hour back, for peers whose clocks run behind, and ends
    // 30 days, or 2592000 seconds, from now.
    made = made && X509_set_version(x, X509_VERSION_3) == 1
        && BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1
        && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x)) != nullptr
        && X509_gmtime_adj(X509_getm_notBefore(x), -60 * 60) != nullptr
        && X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 60 * 60) != nullptr && X509_set_pubkey(x, key.get()) == 1;
    // Points into the certificate, which keeps ownership: entries added to it change x directly,
    // and it must not be freed.
    X509_NAME* subject = made ? X509_get_subject_name(x) : nullptr;
    // The issuer is copied from the subject, which makes the certificate self-signed, so both
    // entries must be in place before that step. The -1, -1, 0 arguments take the length from the
    // terminator and append each entry as a component of its own.
    made = made
        && X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
               reinterpret_cast<const unsigned char*>("TarnLink, made for one run"), -1, -1, 0)
            == 1
        && X509_NAME_add_entry_by_txt(
               subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0)
            == 1
        && X509_set_issuer_name(x, subject) == 1
        && X509_add1_ext_i2d(x, NID_subject_alt_name, alternatives.get(), 0, X509V3_ADD_DEFAULT) == 1;
    // A server's certificate and no authority's.
    X509V3_CTX extensions;
    X509V3_set_ctx_nodb(&extensions);
    // x stands as both issuer and subject. The "hash" key identifier below is computed from its
    // public key, which therefore has to be set already.
    X509V3_set_ctx(&extensions, x, x, nullptr, nullptr, 0);
    for (const auto& [nid, value] : { std::pair { NID_basic_constraints, "critical,CA:FALSE" },
             std::pair { NID_key_usage, "critical,digitalSignature" }, std::pair { NID_ext_key_usage, "serverAuth" },
             std::pair { NID_subject_key_identifier, "hash" } }) {
        // X509_add_ext stores a copy, so the extension is freed on every pass, added or not;
        // freeing null does nothing.
        X509_EXTENSION* extension = made ? X509V3_EXT_conf_nid(nullptr, &extensions, nid, value) : nullptr;
        made = made && extension && X509_add_ext(x, extension, -1) == 1;
        X509_EXTENSION_free(extension);
    }
    // Signing comes after the last change to the certificate, because the signature covers the
    // names, dates and extensions. X509_sign returns the signature's length, hence the test for
    // more than 0.
    made = made && X509_sign(x, key.get(), EVP_sha256()) > 0 && SSL_CTX_use_certificate(context.get(), x) == 1
        && SSL_CTX_use_PrivateKey(context.get(), key.get()) == 1;
    if (!made) {
        // An empty queue gives 0, and a code may have no text; both end up as "unknown".
        const unsigned long error = ERR_peek_last_error();
        const char* text = error != 0 ? ERR_reason_error_string(error) : nullptr;
        Fail(WSAENOBUFS, strReason, std::string("the certificate cannot be made (") + (text ? text : "unknown") + ")");
        return nullptr;
    }
    return NewIdentity(std::move(context), x);
}

// Accepts null. SSL_CTX_free drops one reference, and an SSL made from the context holds its own,
// so a connection still open keeps the context alive.
void WSATlsFreeIdentity(TlsIdentity* pIdentity)
{
    if (!pIdentity)
        return;
    SSL_CTX_free(pIdentity->context);
    delete pIdentity;
}

// Gives the caller a copy of the description made with the identity, which stays valid after the
// identity is freed. A null argument sets WSAEFAULT.
int WSATlsGetIdentityCertificate(const TlsIdentity* pIdentity, TlsCertificate* pCertificate)
{
    if (!pIdentity || !pCertificate) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    *pCertificate = pIdentity->certificate;
    return 0;
}

} // namespace winsock
