#pragma once

// The versions of TLS as the profile and the command line write them
// ("1.0" to "1.3") and as the user reads them.

#include "framework/String.h"
#include "sockets/Tls.h"

// FALSE for a text that names no version.
BOOL ParseTlsVersion(const CString& strText, winsock::TlsVersion& version);
CString TlsVersionNumber(winsock::TlsVersion version);
// "TLS 1.2", "TLS 1.0 (legacy, insecure)".
CString TlsVersionName(winsock::TlsVersion version);
