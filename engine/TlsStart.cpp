#include "engine/TlsStart.h"

#include "engine/ConnectAttempt.h"
#include "engine/ConnectingDlg.h"
#include "engine/SocketWnd.h"
#include "framework/Messages.h"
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
    int Run(CWnd* pParent, winsock::SOCKET hSocket, const char* host, const char* port, std::string& strReason,
        bool& bCancelled)
    {
        bCancelled = false;
        m_hSocket = hSocket;
        if (!Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), pParent, 0))
            return winsock::WSATlsStart(hSocket, host, strReason);
        if (winsock::WSATlsStartAsync(hSocket, host, m_hWnd, WM_TLS_HANDSHAKE, strReason) != 0) {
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
    // The handshake's loop may let the socket object go: only its handle is
    // used from here on.
    const winsock::SOCKET hSocket = pSocket->m_hSocket;
    CTlsHandshake handshake;
    bool bCancelled = false;
    if (handshake.Run(pSocket->GetParent(), hSocket, host, Trimmed(strPort), reason, bCancelled) != 0) {
        strReason = reason.c_str();
        return bCancelled ? TlsStartResult::Cancelled : TlsStartResult::Failed;
    }
    TlsCheck check;
    winsock::WSATlsGetState(hSocket, &check.state);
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
        winsock::WSATlsAccept(hSocket);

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
