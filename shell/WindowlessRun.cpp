#include "shell/WindowlessRun.h"

#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "framework/WinApp.h"
#include "shell/TarnlinkCommandLineInfo.h"

#include <cstddef>
#include <cstdio>
#include <limits>

namespace {

constexpr UINT WM_RUN_FINISH = WM_USER + 21;
constexpr UINT_PTR kLingerTimer = 1;
// What an edit control holds at most, as the log pane does by default.
constexpr std::size_t kLogLimit = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

} // namespace

BEGIN_MESSAGE_MAP(CWindowlessRun, CWnd)
ON_WM_TIMER()
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
ON_MESSAGE(WM_RUN_FINISH, OnFinish)
END_MESSAGE_MAP()

CWindowlessRun::CWindowlessRun()
    : m_exchange(this)
{
}

CWindowlessRun::~CWindowlessRun()
{
    DestroySocket();
}

BOOL CWindowlessRun::Start(const CTarnlinkCommandLineInfo& info)
{
    Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), nullptr, 0, nullptr);
    m_exchange.Create(this);
    m_nLingerMs = info.m_nLingerMs;
    m_strHost = info.m_strHost;
    m_strPort = info.m_strPort;
    m_bInsecureTls = info.m_bInsecureTls;

    // Whatever is wrong with the script or the log file is found before
    // anything goes to the server.
    if (!CConnectionExchange::CheckScript(info.m_strScript)) {
        m_nStatus = statusBadArguments;
        return FALSE;
    }
    if (!info.m_strLog.IsEmpty()) {
        m_pLog = std::make_unique<CFile>();
        CString reason;
        if (!m_pLog->Open(info.m_strLog, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &reason)) {
            std::fprintf(
                stderr, "tarnlink: cannot write the log %s: %s.\n", info.m_strLog.GetString(), reason.GetString());
            m_pLog.reset();
            m_nStatus = statusBadArguments;
            return FALSE;
        }
        m_strLogPath = info.m_strLog;
    }

    m_pSocket = new CSocketWnd(this);
    winsock::SOCKET hSocket = m_pSocket->Connect(info.m_strHost, info.m_strPort);
    if (hSocket == winsock::INVALID_SOCKET) {
        DestroySocket();
        CloseLog();
        m_nStatus = statusNoConnection;
        return FALSE;
    }
    // As Make TLS Connection does: the handshake first, then the lines.
    CString tlsLine;
    if (info.m_bTls || info.m_bInsecureTls) {
        CString reason;
        TlsStart started = StartTlsHere(tlsLine, reason);
        if (started != tlsStarted) {
            DestroySocket();
            CloseLog();
            m_nStatus = started == tlsRefused ? statusUntrusted : statusNoConnection;
            return FALSE;
        }
    }
    // FD_WRITE: a script whose line waited for room goes on.
    m_pSocket->AsyncSelect(
        winsock::FD_READ | winsock::FD_WRITE | winsock::FD_OOB | winsock::FD_ACCEPT | winsock::FD_CLOSE);
    CString status;
    status.Format("TarnLink Status>Connection made OK (code %d)\r\n", hSocket);
    status += tlsLine;
    LogBytes(status.GetString(), static_cast<std::size_t>(status.GetLength()));
    m_exchange.OnConnected();
    // A ;!fail text still stops the run while it lingers.
    m_exchange.KeepFailTextsAfterScript();

    // Its end comes through OnScriptEnded, for a script sent whole within
    // this call too.
    if (!m_exchange.RunScript(info.m_strScript))
        Finish(statusScriptFailed);
    return TRUE;
}

CSocketWnd* CWindowlessRun::GetSocket()
{
    return m_pSocket;
}

void CWindowlessRun::LogBytes(const char* lpBytes, std::size_t nLength)
{
    if (m_pLog) {
        m_pLog->Write(lpBytes, static_cast<UINT>(nLength));
        return;
    }
    std::fwrite(lpBytes, 1, nLength, stdout);
    std::fflush(stdout);
}

std::size_t CWindowlessRun::LogLimit()
{
    // A transcript holds what the window's log would.
    return kLogLimit;
}

void CWindowlessRun::OnServerClosed()
{
    DestroySocket();
    // A script that was still running has ended already, as a failure.
    if (m_bLingering)
        Finish(m_bIncomplete ? statusScriptFailed : statusCompleted);
}

void CWindowlessRun::CloseConnection()
{
    m_pSocket->Close();
    DestroySocket();
}

CExchangeOwner::TlsStart CWindowlessRun::StartTlsHere(CString& strLine, CString& strReason)
{
    TlsStartOptions options;
    options.bInsecure = m_bInsecureTls;
    CString failure;
    options.ask = [&failure](const TlsCheck& check) {
        failure = check.strFailure;
        return TlsTrust::Cancel;
    };
    const CString hostPort = TlsHostPort(m_strHost, m_strPort);
    switch (StartTls(m_pSocket, m_strHost, m_strPort, options, strLine, strReason)) {
    case TlsStartResult::Started:
        return tlsStarted;
    case TlsStartResult::Refused:
        std::fprintf(stderr, "tarnlink: the certificate of %s was not trusted: %s.\n", hostPort.GetString(),
            failure.GetString());
        return tlsRefused;
    case TlsStartResult::Failed:
    case TlsStartResult::Cancelled: // without windows no box offers a Cancel
        break;
    }
    std::fprintf(stderr, "tarnlink: TLS could not start with %s: %s.\n", hostPort.GetString(), strReason.GetString());
    return tlsFailed;
}

CExchangeOwner::TlsStart CWindowlessRun::StartTlsForScript()
{
    CString line;
    CString reason;
    TlsStart started = StartTlsHere(line, reason);
    // As Start TLS does in the window: the line that says what happened and,
    // after a failure, the end of a connection whose state is unknown.
    if (started == tlsRefused)
        line = "TarnLink Status>TLS certificate not accepted; connection closed\r\n";
    else if (started == tlsFailed)
        line.Format("TarnLink Status>TLS failed: %s; connection closed\r\n", reason.GetString());
    LogBytes(line.GetString(), static_cast<std::size_t>(line.GetLength()));
    if (started == tlsStarted)
        return started;
    m_pSocket->Close();
    DestroySocket();
    return started;
}

void CWindowlessRun::ShowScriptProgress(LPCTSTR)
{
}

void CWindowlessRun::OnScriptEnded(ScriptEnd nEnd)
{
    if (nEnd == scriptCompleted) {
        Linger();
        return;
    }
    switch (nEnd) {
    case scriptIncomplete:
        // The replies to what went out are still worth the linger.
        std::fprintf(stderr, "tarnlink: %s.\n", m_exchange.ScriptNote().GetString());
        m_bIncomplete = TRUE;
        Linger();
        return;
    case scriptTlsRefused:
        Finish(statusUntrusted);
        return;
    case scriptConnectionClosed:
        std::fputs("tarnlink: the server closed the connection before the script's end.\n", stderr);
        break;
    case scriptStopped:
        std::fputs("tarnlink: the script was stopped.\n", stderr);
        break;
    default:
        // The exchange has said what happened, in its box.
        break;
    }
    Finish(statusScriptFailed);
}

void CWindowlessRun::Linger()
{
    if (!m_pSocket) {
        Finish(m_bIncomplete ? statusScriptFailed : statusCompleted);
        return;
    }
    m_bLingering = TRUE;
    SetTimer(kLingerTimer, static_cast<UINT>(m_nLingerMs));
}

void CWindowlessRun::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kLingerTimer)
        return;
    KillTimer(kLingerTimer);
    Finish(m_bIncomplete ? statusScriptFailed : statusCompleted);
}

LRESULT CWindowlessRun::OnSocketNotify(WPARAM wParam, LPARAM lParam)
{
    return m_exchange.OnSocketEvent(wParam, lParam);
}

void CWindowlessRun::Finish(Status nStatus)
{
    if (m_bFinishing)
        return;
    m_bFinishing = TRUE;
    m_nStatus = nStatus;
    // The loop may not run yet: the end comes from it.
    PostMessage(WM_RUN_FINISH);
}

LRESULT CWindowlessRun::OnFinish(WPARAM, LPARAM)
{
    if (m_pSocket) {
        m_pSocket->Close();
        DestroySocket();
    }
    if (!CloseLog() && m_nStatus == statusCompleted)
        m_nStatus = statusScriptFailed;
    AfxPostQuitMessage(m_nStatus);
    return 0;
}

void CWindowlessRun::DestroySocket()
{
    if (m_pSocket) {
        m_pSocket->DestroyWindow();
        delete m_pSocket;
    }
    m_pSocket = nullptr;
}

BOOL CWindowlessRun::CloseLog()
{
    if (!m_pLog)
        return TRUE;
    CString reason;
    BOOL closed = m_pLog->Close(&reason);
    m_pLog.reset();
    if (!closed)
        std::fprintf(stderr, "tarnlink: cannot write the log %s: %s.\n", m_strLogPath.GetString(), reason.GetString());
    return closed;
}
