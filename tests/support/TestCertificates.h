#pragma once

// Certificates for the TLS tests, made when a test program first asks for
// them: a test authority that the tests trust (through SSL_CERT_FILE), an
// intermediate authority it issued, an authority nobody trusts, server
// certificates of each kind a client must tell apart, and client
// certificates. The servers' keys live in memory only; the trusted
// authority's certificate is written to a file, for OpenSSL's default trust
// store, and the client certificates and their keys to files of their own,
// as a user keeps them, in a folder that goes with the process.

#include <string>

struct ServerIdentity {
    std::string certificatePem; // the server's certificate, then its chain
    std::string keyPem;
    std::string fingerprint; // SHA-256, as the sockets library writes it
    std::string subject;
};

class TestCertificates {
public:
    enum class Kind {
        Good, // for localhost and 127.0.0.1, issued by the trusted authority
        Expired,
        NotYetValid,
        WrongName, // for other.example only
        SelfSigned,
        UnknownIssuer, // issued by the authority nobody trusts
        Other, // good as Good, with another key: a changed certificate
        AddressOnly, // CN=localhost, but 127.0.0.1 its only subject alternative name
        MailServer, // for mail.example only
        WithIntermediate, // for localhost and 127.0.0.1, issued by the intermediate, which is sent along
        NoIntermediate, // the same, the intermediate left out
    };

    // A client certificate and its key in files: the certificate alone, the
    // key alone (plain and encrypted with kPassphrase), and both in one file.
    struct ClientFiles {
        std::string certificate;
        std::string key;
        std::string encryptedKey;
        std::string combined;
        std::string fingerprint;
    };
    static constexpr const char* kPassphrase = "correct horse";
    // CN=tester from the trusted authority; CN=stranger from the one nobody
    // trusts.
    const ClientFiles& Client() const { return m_client; }
    const ClientFiles& StrangerClient() const { return m_strangerClient; }

    // Made once per process; makes the trusted authority the only one that
    // OpenSSL's default paths find, from now on.
    static const TestCertificates& Get();

    const ServerIdentity& Server(Kind kind) const;
    const std::string& TrustFile() const { return m_strTrustFile; }
    // The certificate of the authority nobody trusts, which issued
    // UnknownIssuer, in a file of its own: for a test that trusts it by hand.
    const std::string& StrangerFile() const { return m_strStrangerFile; }

private:
    TestCertificates();
    ~TestCertificates();

    std::string m_strTrustFolder;
    std::string m_strTrustFile;
    std::string m_strStrangerFile;
    std::string m_strClientFolder;
    ServerIdentity m_servers[11];
    ClientFiles m_client;
    ClientFiles m_strangerClient;
};
