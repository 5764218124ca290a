/*
 * Generates keys and X.509 certificates with OpenSSL in memory, turns them into PEM text and
 * fingerprints, and writes those that need a path to temporary files. The first call of Get runs
 * the constructor: it makes two authorities, lets them sign server and client certificates through
 * Issue, and stores the results as identities and files. It ends by pointing OpenSSL's default
 * trust paths at the new folder, so Get has to come before OpenSSL loads them. The destructor
 * removes the files.
 */
#include "support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("TestCertificates: ") + what + " failed");
}

Key NewKey()
{
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// Offsets in days from now, negative for the past: { -30, -1 } ended a day ago, { 1, 30 } starts
// in a day.
struct Validity {
    long fromDays;
    long toDays;
};

// Builds an extension from its text form and appends it. The context names issuer and subject
// because some values are computed from them: "hash" takes the subject's public key, which must
// therefore be set before.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(extension != nullptr, "extension");
    // The certificate takes a copy, so the original is freed here.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for subjectKey, signed by issuerKey (itself when issuer is
// null); an end certificate is for a server unless usage says otherwise.
Cert Issue(const char* commonName, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey, Validity validity,
    const char* altNames, bool authority, const char* usage = "serverAuth")
{
    // Keeps the serial numbers of one issuer apart. The counter has no lock: its calls come from
    // the constructor, which Get runs once.
    static long serial = 1;
    Cert cert(X509_new());
    // Versions count from zero: 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.toDays * 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("TarnLink tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // The name is copied, so for a self-signed certificate the subject's entries have to be
    // complete first.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), subjectKey);
    X509* signer = issuer ? issuer : cert.get();
    if (authority) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_ext_key_usage, usage);
    }
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (altNames)
        AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    // The signature covers what was set above, so it comes last.
    Check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return cert;
}

std::string Pem(X509* cert)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, so they are copied before it goes.
    return std::string(data, static_cast<std::size_t>(length));
}

// A key in PEM, encrypted with the passphrase when one is given.
std::string Pem(EVP_PKEY* key, const char* passphrase = nullptr)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // Without a passphrase the cipher is null too, and the key comes out as plain PEM.
    PEM_write_bio_PrivateKey(bio.get(), key, passphrase ? EVP_aes_256_cbc() : nullptr,
        reinterpret_cast<const unsigned char*>(passphrase), passphrase ? static_cast<int>(std::strlen(passphrase)) : 0,
        nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// SHA-256 as upper-case hex pairs with colons between: bytes 0x0A, 0xF3 give "0A:F3", and the 32
// bytes make 95 characters.
std::string Fingerprint(X509* cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert, EVP_sha256(), digest, &length);
    std::string text;
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    Check(file != nullptr, "writing a certificate file");
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
}

// chain is one certificate or null. It follows the server's own in the PEM text, the order in
// which TlsPeer reads them.
ServerIdentity Identity(X509* cert, EVP_PKEY* key, X509* chain)
{
    ServerIdentity identity;
    identity.certificatePem = Pem(cert) + (chain ? Pem(chain) : std::string());
    identity.keyPem = Pem(key);
    identity.fingerprint = Fingerprint(cert);
    char* subject = X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0);
    identity.subject = subject;
    OPENSSL_free(subject);
    return identity;
}

} // namespace

const TestCertificates& TestCertificates::Get()
{
    static const TestCertificates certificates;
    return certificates;
}

// The folder goes with the process; OpenSSL read the file when it first
// needed it.
TestCertificates::~TestCertificates()
{
    // The overloads with an error code report a failure there instead of throwing out of the
    // destructor. The stranger file lies outside both folders, so it is removed by itself.
    std::error_code ignored;
    std::filesystem::remove_all(m_strTrustFolder, ignored);
    std::filesystem::remove(m_strStrangerFile, ignored);
    std::filesystem::remove_all(m_strClientFolder, ignored);
}

const ServerIdentity& TestCertificates::Server(Kind kind) const
{
    // The enumerator is the index, so a new Kind needs a larger m_servers and an entry made in the
    // constructor.
    return m_servers[static_cast<int>(kind)];
}

TestCertificates::TestCertificates()
{
    const char* local = "DNS:localhost,IP:127.0.0.1";
    Key caKey = NewKey();
    Cert ca = Issue("TarnLink Test Authority", caKey.get(), nullptr, caKey.get(), { -1, 30 }, nullptr, true);
    Key strangerKey = NewKey();
    Cert stranger
        = Issue("Untrusted Test Authority", strangerKey.get(), nullptr, strangerKey.get(), { -1, 30 }, nullptr, true);

    // Each call makes a new key. With a null issuerKey the certificate signs itself; otherwise the
    // issuer's certificate goes along as the chain.
    auto server
        = [&](Kind kind, const char* cn, Validity validity, const char* names, X509* issuer, EVP_PKEY* issuerKey) {
              Key key = NewKey();
              Cert cert = Issue(cn, key.get(), issuer, issuerKey ? issuerKey : key.get(), validity, names, false);
              m_servers[static_cast<int>(kind)] = Identity(cert.get(), key.get(), issuer);
          };
    server(Kind::Good, "localhost", { -1, 30 }, local, ca.get(), caKey.get());
    server(Kind::Expired, "localhost", { -30, -1 }, local, ca.get(), caKey.get());
    server(Kind::NotYetValid, "localhost", { 1, 30 }, local, ca.get(), caKey.get());
    server(Kind::WrongName, "other.example", { -1, 30 }, "DNS:other.example", ca.get(), caKey.get());
    server(Kind::SelfSigned, "localhost", { -1, 30 }, local, nullptr, nullptr);
    server(Kind::UnknownIssuer, "localhost", { -1, 30 }, local, stranger.get(), strangerKey.get());
    server(Kind::Other, "localhost", { -1, 30 }, local, ca.get(), caKey.get());
    server(Kind::AddressOnly, "localhost", { -1, 30 }, "IP:127.0.0.1", ca.get(), caKey.get());
    server(Kind::MailServer, "mail.example", { -1, 30 }, "DNS:mail.example", ca.get(), caKey.get());
    Key intermediateKey = NewKey();
    Cert intermediate
        = Issue("TarnLink Test Intermediate", intermediateKey.get(), ca.get(), caKey.get(), { -1, 30 }, nullptr, true);
    server(Kind::WithIntermediate, "localhost", { -1, 30 }, local, intermediate.get(), intermediateKey.get());
    // Same certificate and key, so fingerprint and subject agree; the text is cut after its first
    // certificate. The END line with its newline has 26 characters, so find plus 26 is where the
    // intermediate begins.
    ServerIdentity& withIntermediate = m_servers[static_cast<int>(Kind::WithIntermediate)];
    ServerIdentity& noIntermediate = m_servers[static_cast<int>(Kind::NoIntermediate)];
    noIntermediate = withIntermediate;
    noIntermediate.certificatePem.erase(noIntermediate.certificatePem.find("-----END CERTIFICATE-----\n") + 26);

    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so folder holds the
    // real name afterwards and the paths below can build on it.
    std::string folder = std::string(base && *base ? base : "/tmp") + "/tarnlink-trust-XXXXXX";
    Check(mkdtemp(folder.data()) != nullptr, "mkdtemp");
    m_strTrustFolder = folder;
    m_strTrustFile = folder + "/authority.pem";
    WriteFile(m_strTrustFile, Pem(ca.get()));
    // Beside the trust folder, so that the default paths never find it.
    m_strStrangerFile = folder + "-stranger.pem";
    WriteFile(m_strStrangerFile, Pem(stranger.get()));

    m_strClientFolder = folder + "-client";
    Check(std::filesystem::create_directory(m_strClientFolder), "the client folder");
    // The four files of a client hold one key pair, so a test can swap one form for another and
    // expect the same fingerprint.
    auto client = [&](ClientFiles& files, const char* name, X509* issuer, EVP_PKEY* issuerKey) {
        Key key = NewKey();
        Cert cert = Issue(name, key.get(), issuer, issuerKey, { -1, 30 }, nullptr, false, "clientAuth");
        const std::string base = m_strClientFolder + "/" + name;
        files = { base + ".crt", base + ".key", base + "-encrypted.key", base + ".pem", Fingerprint(cert.get()) };
        WriteFile(files.certificate, Pem(cert.get()));
        WriteFile(files.key, Pem(key.get()));
        WriteFile(files.encryptedKey, Pem(key.get(), kPassphrase));
        WriteFile(files.combined, Pem(cert.get()) + Pem(key.get()));
    };
    client(m_client, "tester", ca.get(), caKey.get());
    client(m_strangerClient, "stranger", stranger.get(), strangerKey.get());
    // The last argument overwrites a value already set. Both variables are replaced, so that a
    // system folder of authorities adds nothing to the trusted file.
    setenv("SSL_CERT_FILE", m_strTrustFile.c_str(), 1);
    setenv("SSL_CERT_DIR", folder.c_str(), 1);
}
