#include "engine/TlsServerStart.h"

#include "engine/SocketWnd.h"
#include "engine/TlsHandshake.h"

#include <string>

TlsIdentityPtr LoadTlsIdentity(const CString& strCertificate, const CString& strKey, CString& strReason)
{
    std::string reason;
    TlsIdentityPtr pIdentity(winsock::WSATlsLoadIdentity(strCertificate, strKey, reason), winsock::WSATlsFreeIdentity);
    if (!pIdentity) {
        strReason = reason.c_str();
        return nullptr;
    }
    return pIdentity;
}

namespace {

// Whether a host name can stand in a certificate as it is: letters, digits,
// hyphens and dots.
bool IsPlainHostName(const std::string& name)
{
    return !name.empty()
        && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.")
        == std::string::npos;
}

} // namespace

TlsIdentityPtr MakeTlsIdentity(const ListenAddress& address, CString& strReason)
{
    winsock::TlsIdentityNames names;
    const bool bEvery = address.strText == "0.0.0.0" || address.strText == "::";
    if (bEvery) {
        names.dnsNames.push_back("localhost");
        char host[256] = {};
        if (winsock::gethostname(host, sizeof host) == 0 && IsPlainHostName(host) && std::string(host) != "localhost")
            names.dnsNames.push_back(host);
        names.addresses = { "127.0.0.1", "::1" };
    } else {
        names.addresses.push_back(address.strText.str());
    }
    std::string reason;
    TlsIdentityPtr pIdentity(winsock::WSATlsMakeIdentity(names, reason), winsock::WSATlsFreeIdentity);
    if (!pIdentity) {
        strReason = reason.c_str();
        return nullptr;
    }
    return pIdentity;
}

CString MadeCertificateLine(const TlsIdentityPtr& pIdentity)
{
    winsock::TlsCertificate certificate;
    winsock::WSATlsGetIdentityCertificate(pIdentity.get(), &certificate);
    CString line;
    line.Format("TarnLink Status>TLS certificate made for this run: SHA-256 %s\r\n", certificate.fingerprint.c_str());
    return line;
}

TlsStartResult StartServerTls(CSocketWnd* pSocket, const TlsIdentityPtr& pIdentity, const CString& strClient,
    const CString& strPort, CString& strStatusLines, CString& strReason)
{
    strStatusLines = "";
    strReason = "";
    if (!pSocket || pSocket->m_hSocket == winsock::INVALID_SOCKET) {
        strReason = "there is no connection";
        return TlsStartResult::Failed;
    }
    // The handshake's loop may let the socket object go: only its handle is
    // used from here on.
    const winsock::SOCKET hSocket = pSocket->m_hSocket;
    winsock::TlsIdentity* pServer = pIdentity.get();
    CTlsHandshake::Start start {
        [hSocket, pServer](std::string& reason) { return winsock::WSATlsStartServer(hSocket, pServer, reason); },
        [hSocket, pServer](HWND hWnd, UINT wMsg, std::string& reason) {
            return winsock::WSATlsStartServerAsync(hSocket, pServer, hWnd, wMsg, reason);
        },
        winsock::TlsServerHandshakeTimeout(),
    };
    CTlsHandshake handshake;
    bool bCancelled = false;
    std::string reason;
    if (handshake.Run(pSocket->GetParent(), hSocket, strClient, strPort, start, reason, bCancelled) != 0) {
        strReason = reason.c_str();
        return bCancelled ? TlsStartResult::Cancelled : TlsStartResult::Failed;
    }
    winsock::TlsState state;
    winsock::WSATlsGetState(hSocket, &state);
    // No client certificate is asked for: there is nothing to decide on.
    winsock::WSATlsAccept(hSocket);
    if (state.plainAfterReply > 0)
        strStatusLines.Format("TarnLink Status>The client sent %zu bytes after the go-ahead, before TLS started; they "
                              "are not part of the TLS session\r\n",
            state.plainAfterReply);
    CString started;
    started.Format("TarnLink Status>TLS started: %s, %s, client certificate none\r\n", state.protocol.c_str(),
        state.cipher.c_str());
    strStatusLines += started;
    return TlsStartResult::Started;
}
