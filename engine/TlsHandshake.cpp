#include "engine/TlsHandshake.h"

#include "engine/ConnectAttempt.h"
#include "engine/ConnectingDlg.h"
#include "framework/Messages.h"
#include "framework/WinApp.h"
#include "sockets/Tls.h"

namespace {

constexpr UINT WM_TLS_HANDSHAKE = WM_USER + 7;
constexpr UINT_PTR kLimitTimer = 1;
constexpr UINT_PTR kCheckTimer = 2;
constexpr UINT_PTR kBoxTimer = 3;
constexpr UINT kCheckIntervalMs = 100;

// RunModalLoop's results: the handshake's loop is over, or its box is due.
constexpr int kOver = 0;
constexpr int kBoxDue = 1;

} // namespace

BEGIN_MESSAGE_MAP(CTlsHandshake, CWnd)
ON_MESSAGE(WM_TLS_HANDSHAKE, OnHandshake)
ON_WM_TIMER()
END_MESSAGE_MAP()

CTlsHandshake::CTlsHandshake() = default;

CTlsHandshake::~CTlsHandshake() = default;

int CTlsHandshake::Run(CWnd* pParent, winsock::SOCKET hSocket, const char* host, const char* port, const Start& start,
    std::string& strReason, bool& bCancelled)
{
    bCancelled = false;
    m_hSocket = hSocket;
    if (!Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), pParent, 0))
        return start.whole(strReason);
    if (start.inLoop(m_hWnd, WM_TLS_HANDSHAKE, strReason) != 0) {
        DestroyWindow();
        return winsock::SOCKET_ERROR;
    }
    SetTimer(kLimitTimer, static_cast<UINT>(winsock::TlsHandshakeLimitMs()));
    SetTimer(kCheckTimer, kCheckIntervalMs);
    // Without windows (a run from the command line) nobody sees a box: the
    // limit alone ends a long handshake.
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
        strReason = start.strTimeout;
        winsock::WSASetLastError(winsock::WSAETIMEDOUT);
        return winsock::SOCKET_ERROR;
    }
    return winsock::WSATlsFinish(hSocket, strReason);
}

LRESULT CTlsHandshake::OnHandshake(WPARAM, LPARAM)
{
    m_bEnded = true;
    End();
    return 0;
}

void CTlsHandshake::OnTimer(UINT_PTR nIDEvent)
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

void CTlsHandshake::End()
{
    KillTimer(kLimitTimer);
    KillTimer(kCheckTimer);
    KillTimer(kBoxTimer);
    if (m_pBox)
        m_pBox->EndDialog(IDOK);
    else
        EndModalLoop(kOver);
}
