// What a server's certificate says, described for the certificate box and
// the view of a connection: arbitrary bytes read as a certificate (DER),
// and whatever parses is described. A description never holds a control
// byte where a box shows it, and always has its fingerprint and its PEM.

#include "FuzzCheck.h"
#include "sockets/private/TlsStream.h"

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

bool Printable(const std::string& text)
{
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const unsigned char* at = data;
    std::unique_ptr<X509, void (*)(X509*)> certificate(d2i_X509(nullptr, &at, static_cast<long>(size)), X509_free);
    if (!certificate)
        return 0;
    const winsock::TlsCertificate described = winsock::DescribeCertificate(certificate.get());
    REQUIRE(described.fingerprint.size() == 32 * 3 - 1);
    REQUIRE(described.pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
    REQUIRE(!described.signatureAlgorithm.empty());
    for (const std::string& name : described.altNames)
        REQUIRE(Printable(name));
    REQUIRE(Printable(described.subject) && Printable(described.issuer));
    return 0;
}
