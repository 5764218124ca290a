/*
 * Reads a client certificate, its chain and its private key from PEM files, caches them by file
 * name, and puts them on an SSL connection. Both entry points go through Find, which compares the
 * files' stamps with the cached entry's, reads the certificate again when they differ, and tries
 * the key only while none is loaded. LoadClientCertificate may bring a passphrase, but
 * ApplyClientOptions passes none, so an encrypted key has to be unlocked by an earlier call.
 */
#include "sockets/private/TlsClientCertificate.h"

#include "sockets/private/TlsStream.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace winsock {

namespace {

// These deleters let unique_ptr own OpenSSL objects, so the early returns below release what was
// read so far.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// A file as it is on disk now: another file, or the same one written anew,
// is read again.
struct FileStamp {
    // Device and inode change when another file is moved to the path; size and modification time
    // change when the same file is rewritten in place.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// what: "the certificate", "the key".
bool StampOf(const std::string& path, const char* what, FileStamp& stamp, std::string& reason)
{
    struct stat info { };
    // stat follows symbolic links, so a link pointed at another file gives another stamp.
    if (::stat(path.c_str(), &info) != 0) {
        reason = std::string(what) + " " + path + " cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005. The cast comes
    // before the product, so that it is computed in long long.
    stamp = { info.st_dev, info.st_ino, info.st_size,
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec };
    return true;
}

// One cache entry. The stamps are taken before the files are read, so a file rewritten during the
// read no longer matches at the next lookup and is read again.
struct Loaded {
    FileStamp certificateStamp;
    FileStamp keyStamp;
    std::unique_ptr<X509, X509Free> certificate;
    std::vector<std::unique_ptr<X509, X509Free>> chain;
    // ReadKey sets it only after the key has matched the certificate.
    std::unique_ptr<EVP_PKEY, KeyFree> key; // null while locked
    TlsCertificate described;
};

using LoadedKey = std::pair<std::string, std::string>;

// The map is made at the first call and not destroyed at exit, so no OpenSSL object in it is freed
// after OpenSSL's own cleanup.
std::map<LoadedKey, Loaded>& LoadedCertificates()
{
    static auto& loaded = *new std::map<LoadedKey, Loaded>;
    return loaded;
}

const std::string& KeyFileOf(const TlsOptions& options)
{
    return options.keyFile.empty() ? options.certFile : options.keyFile;
}

// Only peeks at the thread's error queue: call it before ERR_clear_error, and clear the queue
// afterwards. A code without a text gives null, hence the fallback.
std::string OpenSslReason()
{
    const char* text = ERR_reason_error_string(ERR_peek_last_error());
    return text ? text : "no reason given";
}

// Reads the certificate and the chain after it.
bool ReadCertificates(const std::string& path, Loaded& loaded, std::string& reason)
{
    ERR_clear_error();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) {
        reason = "the certificate " + path + " cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    // The PEM reader skips blocks of other types, so a private key standing before the certificate
    // in the same file does no harm.
    loaded.certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!loaded.certificate) {
        reason = "the certificate " + path + " holds no certificate (PEM)";
        return false;
    }
    // Running out of certificates is reported as an error too, so the queue is cleared after the
    // loop.
    while (X509* next = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        loaded.chain.emplace_back(next);
    ERR_clear_error();
    loaded.described = DescribeCertificate(loaded.certificate.get());
    return true;
}

// Carries the passphrase into OpenSSL's callback and brings back whether it was called, which
// tells an encrypted key from a file without one.
struct PassphraseAsk {
    const std::string* pPassphrase = nullptr;
    bool asked = false;
};

// OpenSSL takes the returned length, so the copy needs no terminating zero; -1 makes the read of
// the key fail.
int GivePassphrase(char* buffer, int size, int, void* data)
{
    auto* ask = static_cast<PassphraseAsk*>(data);
    ask->asked = true;
    if (!ask->pPassphrase || size <= 0)
        return -1;
    const int length
        = static_cast<int>(std::min<std::size_t>(ask->pPassphrase->size(), static_cast<std::size_t>(size)));
    std::memcpy(buffer, ask->pPassphrase->data(), static_cast<std::size_t>(length));
    return length;
}

// Reads the key, unlocking it with the passphrase when it is encrypted.
TlsKeyState ReadKey(const TlsOptions& options, Loaded& loaded, const std::string* pPassphrase, std::string& reason)
{
    const std::string& path = KeyFileOf(options);
    ERR_clear_error();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) {
        reason = "the key " + path + " cannot be read (" + std::strerror(errno) + ")";
        return TlsKeyState::Unusable;
    }
    PassphraseAsk ask { pPassphrase };
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, GivePassphrase, &ask));
    ERR_clear_error();
    if (!key && ask.asked) {
        reason = pPassphrase ? "the passphrase does not unlock the key " + path : "the key " + path + " is encrypted";
        return TlsKeyState::Locked;
    }
    if (!key) {
        reason = options.keyFile.empty() ? "the certificate " + path + " holds no private key (PEM) beside it"
                                         : "the key " + path + " holds no private key (PEM)";
        return TlsKeyState::Unusable;
    }
    // Compares the key with the public key in the certificate, so the certificate must have been
    // read before.
    if (X509_check_private_key(loaded.certificate.get(), key.get()) != 1) {
        ERR_clear_error();
        reason = "the key " + path + " is not the key of the certificate " + options.certFile;
        return TlsKeyState::Unusable;
    }
    loaded.key = std::move(key);
    return TlsKeyState::Ready;
}

// The loaded certificate of options as its files are now; null, with the
// state and the reason, when it is not ready.
Loaded* Find(const TlsOptions& options, const std::string* pPassphrase, TlsKeyState& state, std::string& reason)
{
    FileStamp certificateStamp;
    FileStamp keyStamp;
    // Both files are checked on every lookup, cached or not; with an empty keyFile the same file
    // is stamped twice.
    if (!StampOf(options.certFile, "the certificate", certificateStamp, reason)
        || !StampOf(KeyFileOf(options), options.keyFile.empty() ? "the certificate" : "the key", keyStamp, reason)) {
        state = TlsKeyState::Unusable;
        return nullptr;
    }
    auto& all = LoadedCertificates();
    // The key holds the options' strings as given: an empty keyFile and one equal to certFile make
    // two entries.
    const LoadedKey key(options.certFile, options.keyFile);
    auto found = all.find(key);
    if (found != all.end()
        && (found->second.certificateStamp != certificateStamp || found->second.keyStamp != keyStamp)) {
        // The unlocked key goes with the entry, so after a change to either file an encrypted key
        // needs its passphrase again.
        all.erase(found);
        found = all.end();
    }
    if (found == all.end()) {
        Loaded loaded;
        loaded.certificateStamp = certificateStamp;
        loaded.keyStamp = keyStamp;
        if (!ReadCertificates(options.certFile, loaded, reason)) {
            state = TlsKeyState::Unusable;
            return nullptr;
        }
        // Stored before the key is tried: a locked entry stays, and a later call with the
        // passphrase reads only the key.
        found = all.emplace(key, std::move(loaded)).first;
    }
    Loaded& loaded = found->second;
    // Once the key is loaded, a passphrase passed in is not looked at, right or wrong.
    state = loaded.key ? TlsKeyState::Ready : ReadKey(options, loaded, pPassphrase, reason);
    // An unusable entry is dropped so that the next call starts afresh. The reference dangles from
    // here on, which is why only a Ready state returns it.
    if (state == TlsKeyState::Unusable)
        all.erase(found);
    return state == TlsKeyState::Ready ? &loaded : nullptr;
}

} // namespace

// Returns Ready with an empty reason when neither file is set, since there is nothing to load.
// Otherwise Find does the work and only its state matters here.
TlsKeyState LoadClientCertificate(const TlsOptions& options, const std::string* pPassphrase, std::string& reason)
{
    reason.clear();
    if (options.certFile.empty()) {
        if (options.keyFile.empty())
            return TlsKeyState::Ready;
        reason = "the key " + options.keyFile + " was given without its certificate";
        return TlsKeyState::Unusable;
    }
    TlsKeyState state = TlsKeyState::Unusable;
    Find(options, pPassphrase, state, reason);
    return state;
}

// Fills pClient only when a certificate was put on the connection; with none configured it
// succeeds and leaves pClient as it was.
bool ApplyClientOptions(ssl_st* ssl, const TlsOptions& options, TlsCertificate* pClient, std::string& reason)
{
    // Indexed by the enum's value, so the order must follow TlsVersion: Tls12 is 2 and picks
    // TLS1_2_VERSION.
    static constexpr int kVersions[] = { TLS1_VERSION, TLS1_1_VERSION, TLS1_2_VERSION, TLS1_3_VERSION };
    const int version = kVersions[static_cast<int>(options.minVersion)];
    if (SSL_set_min_proto_version(ssl, version) != 1) {
        reason = "this system's OpenSSL cannot offer " + OfferedVersions(options.minVersion);
        return false;
    }
    // The legacy versions sign with SHA-1 and MD5, which every security
    // level above 0 refuses.
    if (version < TLS1_2_VERSION)
        SSL_set_security_level(ssl, 0);
    // A key without a certificate fails here; the call is made for the reason it writes.
    if (options.certFile.empty())
        return options.keyFile.empty() || LoadClientCertificate(options, nullptr, reason) == TlsKeyState::Ready;
    TlsKeyState state = TlsKeyState::Unusable;
    Loaded* loaded = Find(options, nullptr, state, reason);
    if (!loaded) {
        if (state == TlsKeyState::Locked)
            reason = "the key " + KeyFileOf(options) + " is encrypted and was not unlocked";
        return false;
    }
    ERR_clear_error();
    // OpenSSL takes references of its own, so the cache keeps its objects. The certificate goes
    // first because the chain is added to the connection's current certificate.
    bool used
        = SSL_use_certificate(ssl, loaded->certificate.get()) == 1 && SSL_use_PrivateKey(ssl, loaded->key.get()) == 1;
    for (const auto& link : loaded->chain)
        used = used && SSL_add1_chain_cert(ssl, link.get()) == 1;
    if (!used) {
        reason = "the client certificate " + options.certFile + " cannot be used (" + OpenSslReason() + ")";
        ERR_clear_error();
        return false;
    }
    *pClient = loaded->described;
    return true;
}

// Words for messages. Tls12 leaves the switch for the last return, which also serves a value
// outside the enum.
std::string OfferedVersions(TlsVersion minVersion)
{
    switch (minVersion) {
    case TlsVersion::Tls10:
        return "TLS 1.0 or later";
    case TlsVersion::Tls11:
        return "TLS 1.1 or later";
    case TlsVersion::Tls12:
        break;
    case TlsVersion::Tls13:
        return "TLS 1.3";
    }
    return "TLS 1.2 or later";
}

} // namespace winsock
