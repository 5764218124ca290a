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
    m_bInsecure = info.m_bInsecure;
    m_strCaFile = info.m_strCaFile;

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
    // Certificates that cannot be read are found before the connection too.
    if (info.m_bTls || !m_strCaFile.IsEmpty()) {
        CString reason;
        if (!PrepareTls(m_strCaFile, reason)) {
            std::fprintf(stderr, "tarnlink: %s.\n", reason.GetString());
            CloseLog();
            m_nStatus = statusBadArguments;
            return FALSE;
        }
    }

    m_pSocket = new CSocketWnd(this);
    winsock::SOCKET hSocket = m_pSocket->Connect(info.m_strHost, info.m_strPort);
    if (hSocket == winsock::INVALID_SOCKET) {
        DestroySocket();
        CloseLog();
        m_nStatus = statusNoConnection;
        return FALSE;
    }
    // As Make TLS Connection does: the handshake first, then the lines; a
    // connection TLS did not start on is in the transcript with why it
    // closed.
    CString status;
    status.Format("TarnLink Status>Connection made OK (code %d)\r\n", hSocket);
    if (info.m_bTls) {
        CString tlsLines;
        TlsStart started = StartTlsHere(tlsLines);
        status += tlsLines;
        if (started != tlsStarted) {
            LogBytes(status.GetString(), static_cast<std::size_t>(status.GetLength()));
            m_pSocket->Close();
            DestroySocket();
            CloseLog();
            m_nStatus = started == tlsRefused ? statusUntrusted : statusNoConnection;
            return FALSE;
        }
    }
    m_pSocket->AsyncSelect(winsock::FD_READ | winsock::FD_OOB | winsock::FD_ACCEPT | winsock::FD_CLOSE);
    LogBytes(status.GetString(), static_cast<std::size_t>(status.GetLength()));
    m_exchange.OnConnected();

    switch (m_exchange.RunScript(info.m_strScript)) {
    case CConnectionExchange::scriptRunning:
        break;
    case CConnectionExchange::scriptSent:
        Linger();
        break;
    case CConnectionExchange::scriptNotRun:
    case CConnectionExchange::scriptNotSentWhole:
        Finish(statusScriptFailed);
        break;
    }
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
        Finish(statusCompleted);
}

CExchangeOwner::TlsStart CWindowlessRun::StartTlsHere(CString& strLines)
{
    CConnectionExchange::TlsHold hold(m_exchange);
    TlsStartOptions options;
    options.bInsecure = m_bInsecure;
    options.strCaFile = m_strCaFile;
    CString failure;
    options.ask = [&failure](const TlsCheck& check) {
        failure = check.strFailure;
        if (!check.strRemembered.IsEmpty())
            failure += ", and another certificate is always trusted for " + check.strHostPort;
        return TlsTrust::Cancel;
    };
    const CString hostPort = TlsHostPort(m_strHost, m_strPort);
    CString reason;
    switch (StartTls(m_pSocket, m_strHost, m_strPort, options, strLines, reason)) {
    case TlsStartResult::Started:
        return tlsStarted;
    case TlsStartResult::Refused:
        std::fprintf(stderr, "tarnlink: the certificate of %s was not trusted: %s.\n", hostPort.GetString(),
            failure.GetString());
        strLines = "TarnLink Status>TLS certificate not accepted; connection closed\r\n";
        return tlsRefused;
    case TlsStartResult::Failed:
    case TlsStartResult::Cancelled: // without windows no box offers a Cancel
        break;
    }
    std::fprintf(stderr, "tarnlink: TLS could not start with %s: %s.\n", hostPort.GetString(), reason.GetString());
    strLines.Format("TarnLink Status>TLS failed: %s; connection closed\r\n", reason.GetString());
    return tlsFailed;
}

CExchangeOwner::TlsStart CWindowlessRun::StartTlsForScript()
{
    CString lines;
    TlsStart started = StartTlsHere(lines);
    // As Start TLS does in the window: the lines that say what happened and,
    // after a failure, the end of a connection whose state is unknown.
    LogBytes(lines.GetString(), static_cast<std::size_t>(lines.GetLength()));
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
        Finish(statusCompleted);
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
    Finish(statusCompleted);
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
