#include "engine/TlsStart.h"

#include "engine/SocketWnd.h"
#include "engine/TlsHandshake.h"
#include "framework/Messages.h"
#include "framework/WinApp.h"

#include <ctime>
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

BOOL PrepareTls(const CString& strCaFile, CString& strReason)
{
    std::string reason;
    const BOOL bReady = winsock::WSATlsPrepare({ .caFile = strCaFile.str() }, reason) == 0;
    strReason = reason.c_str();
    return bReady;
}

namespace {

// "2026-05-02 14:03:11 +0200": when a certificate was trusted, in the
// user's time, kept as it is shown.
CString Now()
{
    const std::time_t now = std::time(nullptr);
    char text[64] = "";
    if (const std::tm* local = std::localtime(&now))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", local);
    return CString(text);
}

constexpr int kTimeLength = 25;

void RememberCertificate(const CString& strHostPort, const winsock::TlsCertificate& certificate)
{
    CWinApp* pApp = AfxGetApp();
    // The details first: a fingerprint is never remembered without them.
    const CString details = Now() + " " + CString(certificate.subject.c_str());
    pApp->WriteProfileString(kTrustedDetailsSection, strHostPort, details);
    pApp->WriteProfileString(kTrustedCertificatesSection, strHostPort, certificate.fingerprint.c_str());
}

// The certificate's name in the status line: its common name, else its
// whole subject.
CString ShownName(const winsock::TlsCertificate& certificate)
{
    return certificate.commonName.empty() ? CString(certificate.subject.c_str())
                                          : "CN=" + CString(certificate.commonName.c_str());
}

} // namespace

TlsStartResult StartTls(CSocketWnd* pSocket, const CString& strHost, const CString& strPort,
    const TlsStartOptions& options, CString& strStatusLines, CString& strReason)
{
    strStatusLines = "";
    strReason = "";
    if (!pSocket || pSocket->m_hSocket == winsock::INVALID_SOCKET) {
        strReason = "there is no connection";
        return TlsStartResult::Failed;
    }
    std::string reason;
    CString host = Trimmed(strHost);
    // The handshake's loop may let the socket object go: only its handle is
    // used from here on.
    const winsock::SOCKET hSocket = pSocket->m_hSocket;
    const winsock::TlsOptions tlsOptions { .caFile = options.strCaFile.str() };
    const std::string name = host.str();
    const CTlsHandshake::Start start {
        [&](std::string& why) { return winsock::WSATlsStart(hSocket, name.c_str(), why, tlsOptions); },
        [&](HWND hWnd, UINT wMsg, std::string& why) {
            return winsock::WSATlsStartAsync(hSocket, name.c_str(), hWnd, wMsg, why, tlsOptions);
        },
        winsock::TlsHandshakeTimeout(),
    };
    CTlsHandshake handshake;
    bool bCancelled = false;
    if (handshake.Run(pSocket->GetParent(), hSocket, host, Trimmed(strPort), start, reason, bCancelled) != 0) {
        strReason = reason.c_str();
        return bCancelled ? TlsStartResult::Cancelled : TlsStartResult::Failed;
    }

    // The stream is held from here until the decision is made; it is let go
    // at the one place below, after every way of deciding.
    TlsCheck check;
    winsock::WSATlsGetState(hSocket, &check.state);
    check.strHostPort = TlsHostPort(strHost, strPort);
    const winsock::TlsState& state = check.state;
    const CString fingerprint = state.certificate.fingerprint.c_str();
    CString remembered = AfxGetApp()->GetProfileString(kTrustedCertificatesSection, check.strHostPort, "");
    CString trust;
    CString replaced;
    if (state.verified) {
        trust = "verified";
        if (!remembered.IsEmpty() && remembered != fingerprint) {
            ForgetTrustedCertificate(check.strHostPort);
            replaced.Format("TarnLink Status>The certificate always trusted for %s was replaced by one that "
                            "verifies; it is no longer remembered\r\n",
                check.strHostPort.GetString());
        }
    } else if (!remembered.IsEmpty() && remembered == fingerprint) {
        trust.Format(
            "not verified (%s), always trusted for %s", state.verifyFailure.c_str(), check.strHostPort.GetString());
    } else if (options.bInsecure) {
        trust.Format("not verified (%s), accepted because of --insecure", state.verifyFailure.c_str());
    } else {
        check.strFailure = state.verifyFailure.c_str();
        check.strRemembered = remembered;
        const TlsTrust answer = options.ask ? options.ask(check) : TlsTrust::Cancel;
        if (answer == TlsTrust::Cancel)
            return TlsStartResult::Refused;
        if (answer == TlsTrust::AlwaysTrust)
            RememberCertificate(check.strHostPort, state.certificate);
        trust.Format("not verified (%s), accepted", state.verifyFailure.c_str());
    }
    winsock::WSATlsAccept(hSocket);

    if (state.plainAfterReply > 0)
        strStatusLines.Format("TarnLink Status>The server sent %zu bytes after its go-ahead, before TLS started; they "
                              "are not part of the TLS session\r\n",
            state.plainAfterReply);
    CString started;
    started.Format("TarnLink Status>TLS started: %s, %s, certificate %s, %s\r\n", state.protocol.c_str(),
        state.cipher.c_str(), ShownName(state.certificate).GetString(), trust.GetString());
    strStatusLines += started + replaced;
    return TlsStartResult::Started;
}

BOOL IsTlsOn(CSocketWnd* pSocket)
{
    winsock::TlsState state;
    return pSocket && winsock::WSATlsGetState(pSocket->m_hSocket, &state) == 0 && state.on;
}

CString ConnectionEndLine(CSocketWnd* pSocket, int nError, LPCTSTR lpszPeer)
{
    winsock::TlsState state;
    if (!pSocket || winsock::WSATlsGetState(pSocket->m_hSocket, &state) != 0)
        state = {};
    CString line;
    if (!state.failure.empty())
        line.Format("TarnLink Status>TLS failed: %s (the connection cannot be trusted past this point)\r\n",
            state.failure.c_str());
    else if (nError == winsock::WSAECONNRESET)
        line.Format("TarnLink Status>Connection reset by %s\r\n", lpszPeer);
    else if (state.truncated)
        line.Format("TarnLink Status>Connection closed by %s without ending TLS (data may be cut short)\r\n", lpszPeer);
    return line;
}

std::vector<TrustedCertificate> GetTrustedCertificates()
{
    CWinApp* pApp = AfxGetApp();
    std::vector<TrustedCertificate> trusted;
    for (const CString& hostPort : pApp->GetProfileEntries(kTrustedCertificatesSection)) {
        TrustedCertificate certificate;
        certificate.strHostPort = hostPort;
        certificate.strFingerprint = pApp->GetProfileString(kTrustedCertificatesSection, hostPort, "");
        // "TIME SUBJECT", the time of a fixed length.
        const std::string details = pApp->GetProfileString(kTrustedDetailsSection, hostPort, "").str();
        if (details.size() > kTimeLength && details[kTimeLength] == ' ') {
            certificate.strTrusted = details.substr(0, kTimeLength).c_str();
            certificate.strSubject = details.substr(kTimeLength + 1).c_str();
        }
        trusted.push_back(certificate);
    }
    return trusted;
}

void ForgetTrustedCertificate(const CString& strHostPort)
{
    CWinApp* pApp = AfxGetApp();
    // The fingerprint first: details without one are never looked at.
    pApp->WriteProfileString(kTrustedCertificatesSection, strHostPort, nullptr);
    pApp->WriteProfileString(kTrustedDetailsSection, strHostPort, nullptr);
}
