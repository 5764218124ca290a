#include "engine/TlsVersions.h"

#include <iterator>

namespace {

constexpr winsock::TlsVersion kVersions[] = { winsock::TlsVersion::Tls10, winsock::TlsVersion::Tls11,
    winsock::TlsVersion::Tls12, winsock::TlsVersion::Tls13 };
constexpr const char* kVersionNumbers[] = { "1.0", "1.1", "1.2", "1.3" };

} // namespace

BOOL ParseTlsVersion(const CString& strText, winsock::TlsVersion& version)
{
    for (std::size_t i = 0; i < std::size(kVersions); ++i) {
        if (strText == kVersionNumbers[i]) {
            version = kVersions[i];
            return TRUE;
        }
    }
    return FALSE;
}

CString TlsVersionNumber(winsock::TlsVersion version)
{
    return kVersionNumbers[static_cast<std::size_t>(version)];
}

CString TlsVersionName(winsock::TlsVersion version)
{
    const CString name = "TLS " + TlsVersionNumber(version);
    return version < winsock::TlsVersion::Tls12 ? name + " (legacy, insecure)" : name;
}
