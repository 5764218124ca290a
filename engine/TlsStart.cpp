#include "engine/TlsStart.h"

#include "engine/SocketWnd.h"
#include "framework/WinApp.h"

#include <string>

namespace {

CString Trimmed(const CString& strHost)
{
    const char* host = strHost.GetString();
    while (*host == ' ')
        ++host;
    return CString(host);
}

} // namespace

CString TlsHostPort(const CString& strHost, const CString& strPort)
{
    CString host = Trimmed(strHost);
    CString hostPort;
    std::string text = host.GetString();
    if (text.find(':') != std::string::npos && text.front() != '[')
        hostPort.Format("[%s]:%s", host.GetString(), strPort.GetString());
    else
        hostPort.Format("%s:%s", host.GetString(), strPort.GetString());
    return hostPort;
}

void PrepareTls()
{
    winsock::WSATlsPrepare();
}

TlsStartResult StartTls(CSocketWnd* pSocket, const CString& strHost, const CString& strPort,
    const TlsStartOptions& options, CString& strStatusLine, CString& strReason)
{
    strStatusLine = "";
    strReason = "";
    if (!pSocket || pSocket->m_hSocket == winsock::INVALID_SOCKET) {
        strReason = "there is no connection";
        return TlsStartResult::Failed;
    }
    std::string reason;
    CString host = Trimmed(strHost);
    if (winsock::WSATlsStart(pSocket->m_hSocket, host, reason) != 0) {
        strReason = reason.c_str();
        return TlsStartResult::Failed;
    }
    TlsCheck check;
    winsock::WSATlsGetState(pSocket->m_hSocket, &check.state);
    check.strHostPort = TlsHostPort(strHost, strPort);
    CWinApp* pApp = AfxGetApp();
    CString remembered = pApp->GetProfileString(kTrustedCertificatesSection, check.strHostPort, "");
    const winsock::TlsState& state = check.state;
    if (!remembered.IsEmpty() && remembered != state.certificate.fingerprint.c_str())
        check.strFailure.Format("the certificate is not the one always trusted for %s", check.strHostPort.GetString());
    else if (!state.verified && remembered.IsEmpty())
        check.strFailure = state.verifyFailure.c_str();

    if (!check.strFailure.IsEmpty() && !options.bInsecure) {
        TlsTrust trust = options.ask ? options.ask(check) : TlsTrust::Cancel;
        if (trust == TlsTrust::Cancel)
            return TlsStartResult::Refused;
        if (trust == TlsTrust::AlwaysTrust)
            pApp->WriteProfileString(
                kTrustedCertificatesSection, check.strHostPort, state.certificate.fingerprint.c_str());
    }
    if (state.held)
        winsock::WSATlsAccept(pSocket->m_hSocket);

    CString name = state.certificate.commonName.empty() ? CString(state.certificate.subject.c_str())
                                                        : "CN=" + CString(state.certificate.commonName.c_str());
    CString trust;
    if (state.verified && check.strFailure.IsEmpty())
        trust = "verified";
    else if (!check.strFailure.IsEmpty())
        trust.Format("not verified (%s), accepted", check.strFailure.GetString());
    else
        trust.Format("not verified (%s), accepted", state.verifyFailure.c_str());
    strStatusLine.Format("TarnLink Status>TLS started: %s, %s, certificate %s, %s\r\n", state.protocol.c_str(),
        state.cipher.c_str(), name.GetString(), trust.GetString());
    return TlsStartResult::Started;
}

BOOL IsTlsOn(CSocketWnd* pSocket)
{
    winsock::TlsState state;
    return pSocket && winsock::WSATlsGetState(pSocket->m_hSocket, &state) == 0 && state.on;
}

BOOL IsTlsTruncated(CSocketWnd* pSocket)
{
    winsock::TlsState state;
    return pSocket && winsock::WSATlsGetState(pSocket->m_hSocket, &state) == 0 && state.truncated;
}
