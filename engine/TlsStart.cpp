#include "engine/TlsStart.h"

#include "engine/ConnectAttempt.h"
#include "engine/ConnectingDlg.h"
#include "engine/SocketWnd.h"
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

constexpr UINT WM_TLS_HANDSHAKE = WM_USER + 7;
constexpr UINT_PTR kLimitTimer = 1;
constexpr UINT_PTR kCheckTimer = 2;
constexpr UINT_PTR kBoxTimer = 3;
constexpr UINT kCheckIntervalMs = 100;

// RunModalLoop's results: the handshake's loop is over, or its box is due.
constexpr int kOver = 0;
constexpr int kBoxDue = 1;

// The handshake in a nested loop that holds the user's input, so that the
// window goes on painting and notifications flow while the server answers.
// One that takes its time shows the box a slow connect shows, whose Cancel
// ends it.
class CTlsHandshake : public CWnd {
public:
    // As WSATlsStart; bCancelled tells that the user ended it.
    int Run(CWnd* pParent, winsock::SOCKET hSocket, const char* host, const char* port,
        const winsock::TlsOptions& options, std::string& strReason, bool& bCancelled)
    {
        bCancelled = false;
        m_hSocket = hSocket;
        if (!Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), pParent, 0))
            return winsock::WSATlsStart(hSocket, host, strReason, options);
        if (winsock::WSATlsStartAsync(hSocket, host, m_hWnd, WM_TLS_HANDSHAKE, strReason, options) != 0) {
            DestroyWindow();
            return winsock::SOCKET_ERROR;
        }
        SetTimer(kLimitTimer, static_cast<UINT>(winsock::TlsHandshakeLimitMs()));
        SetTimer(kCheckTimer, kCheckIntervalMs);
        // Without windows (a run from the command line) nobody sees a box:
        // the limit alone ends a long handshake.
        if (AfxHasWindows())
            SetTimer(kBoxTimer, CConnectAttempt::GetLimits().nBoxDelayMs);
        if (RunModalLoop(MLF_HOLDINPUT) == kBoxDue && !Over()) {
            CConnectingDlg box(host, port, CConnectingDlg::Stage::StartingTls);
            m_pBox = &box;
            const int nResult = box.DoModal();
            m_pBox = nullptr;
            // A box that cannot show leaves the handshake to go on without one.
            if (!Over() && nResult == -1)
                RunModalLoop(MLF_HOLDINPUT);
            // Cancel, Esc, the close box, or the windows going away.
            bCancelled = !Over();
        }
        DestroyWindow();
        if (bCancelled) {
            strReason = "the TLS handshake was cancelled";
            winsock::WSASetLastError(winsock::WSAECONNABORTED);
            return winsock::SOCKET_ERROR;
        }
        if (m_bGone) {
            strReason = "the connection was closed during the TLS handshake";
            winsock::WSASetLastError(winsock::WSAENOTCONN);
            return winsock::SOCKET_ERROR;
        }
        if (!m_bEnded) {
            strReason = winsock::TlsHandshakeTimeout();
            winsock::WSASetLastError(winsock::WSAETIMEDOUT);
            return winsock::SOCKET_ERROR;
        }
        return winsock::WSATlsFinish(hSocket, strReason);
    }

protected:
    LRESULT OnHandshake(WPARAM, LPARAM)
    {
        m_bEnded = true;
        End();
        return 0;
    }
    void OnTimer(UINT_PTR nIDEvent)
    {
        if (nIDEvent == kBoxTimer) {
            KillTimer(kBoxTimer);
            if (!Over())
                EndModalLoop(kBoxDue);
            return;
        }
        // A close by the peer that was already on its way may end the
        // connection meanwhile; its socket then is no more.
        winsock::TlsState state;
        m_bGone = nIDEvent == kCheckTimer && winsock::WSATlsGetState(m_hSocket, &state) != 0;
        if (nIDEvent == kLimitTimer)
            m_bTimedOut = true;
        if (Over())
            End();
    }

    DECLARE_MESSAGE_MAP()

private:
    bool Over() const { return m_bEnded || m_bGone || m_bTimedOut; }
    void End()
    {
        KillTimer(kLimitTimer);
        KillTimer(kCheckTimer);
        KillTimer(kBoxTimer);
        if (m_pBox)
            m_pBox->EndDialog(IDOK);
        else
            EndModalLoop(kOver);
    }

    winsock::SOCKET m_hSocket = winsock::INVALID_SOCKET;
    CConnectingDlg* m_pBox = nullptr;
    bool m_bEnded = false;
    bool m_bGone = false;
    bool m_bTimedOut = false;
};

BEGIN_MESSAGE_MAP(CTlsHandshake, CWnd)
ON_MESSAGE(WM_TLS_HANDSHAKE, OnHandshake)
ON_WM_TIMER()
END_MESSAGE_MAP()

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
    CTlsHandshake handshake;
    bool bCancelled = false;
    if (handshake.Run(pSocket->GetParent(), hSocket, host, Trimmed(strPort), { .caFile = options.strCaFile.str() },
            reason, bCancelled)
        != 0) {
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

CString ConnectionEndLine(CSocketWnd* pSocket, int nError)
{
    winsock::TlsState state;
    if (!pSocket || winsock::WSATlsGetState(pSocket->m_hSocket, &state) != 0)
        state = {};
    CString line;
    if (!state.failure.empty())
        line.Format("TarnLink Status>TLS failed: %s (the connection cannot be trusted past this point)\r\n",
            state.failure.c_str());
    else if (nError == winsock::WSAECONNRESET)
        line = "TarnLink Status>Connection reset by server\r\n";
    else if (state.truncated)
        line = "TarnLink Status>Connection closed by server without ending TLS (data may be cut short)\r\n";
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
