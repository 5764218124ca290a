#include "shell/WindowlessRun.h"

#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "exchange/ScriptDirective.h"
#include "framework/Signals.h"
#include "framework/WinApp.h"
#include "shell/TarnlinkCommandLineInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace {

constexpr UINT WM_RUN_FINISH = WM_USER + 21;
constexpr UINT WM_RUN_STOP_SIGNAL = WM_USER + 22;
// The most one write of the log file takes: its count is a UINT.
constexpr std::size_t kMaxLogWrite = std::size_t { 1 } << 30;
constexpr UINT_PTR kLingerTimer = 1;
constexpr UINT_PTR kAcceptTimer = 2;
// What an edit control holds at most, as the log pane does by default.
constexpr std::size_t kLogLimit = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

// The lines of an answers file, one a line (LF or CR LF line ends; a last
// line without one counts), or why it cannot be used: it holds secrets, so
// a file that others may read is refused.
BOOL ReadAnswersFile(const CString& strPath, std::vector<std::string>& lines, CString& strReason)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(strPath.GetString(), error);
    if (error) {
        strReason = error.message().c_str();
        return FALSE;
    }
    if (!fs::is_regular_file(status)) {
        strReason = "it is not a plain file";
        return FALSE;
    }
    const fs::perms others = status.permissions() & (fs::perms::group_read | fs::perms::others_read);
    if (others != fs::perms::none) {
        strReason.Format("others may read it (mode %04o); it holds secrets, so make it yours alone (chmod 600)",
            static_cast<unsigned>(status.permissions() & fs::perms::mask));
        return FALSE;
    }
    std::ifstream file(strPath.GetString(), std::ios::binary);
    if (!file.is_open()) {
        strReason = std::strerror(errno ? errno : EACCES);
        return FALSE;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        strReason = "it cannot be read";
        return FALSE;
    }
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return TRUE;
}

} // namespace

BEGIN_MESSAGE_MAP(CWindowlessRun, CWnd)
ON_WM_TIMER()
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
ON_MESSAGE(WM_RUN_FINISH, OnFinish)
ON_MESSAGE(WM_RUN_STOP_SIGNAL, OnStopSignal)
END_MESSAGE_MAP()

CWindowlessRun::CWindowlessRun()
    : m_exchange(this)
{
}

CWindowlessRun::~CWindowlessRun()
{
    AfxPostStopSignals(nullptr, 0);
    DestroySocket();
    DestroyListener();
}

BOOL CWindowlessRun::Start(const CTarnlinkCommandLineInfo& info)
{
    Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), nullptr, 0, nullptr);
    AfxPostStopSignals(this, WM_RUN_STOP_SIGNAL);
    m_exchange.Create(this);
    m_exchange.SetLineEnd(info.m_nLineEnd);
    m_exchange.SetJoinReads(info.m_bJoinReads);
    m_nLingerMs = info.m_nLingerMs;
    m_strHost = info.m_strHost;
    m_strPort = info.m_strPort;
    m_bTls = info.m_bTls;
    m_strScript = info.m_strScript;

    // Whatever is wrong with the script or the log file is found before
    // anything goes to the server, and so is a line it asks for that no one
    // gave.
    std::vector<CConnectionExchange::ScriptAsk> asks;
    if (!CConnectionExchange::CheckScript(info.m_strScript, &asks) || !FindAnswers(info, asks)) {
        m_nStatus = statusBadArguments;
        return FALSE;
    }
    // The log file is opened once there is a transcript to write; what can
    // be known of it now is checked now.
    CString reason;
    if (!info.m_strLog.IsEmpty() && !CFile::CheckWrite(info.m_strLog, &reason)) {
        std::fprintf(stderr, "tarnlink: cannot write the log %s: %s.\n", info.m_strLog.GetString(), reason.GetString());
        m_nStatus = statusBadArguments;
        return FALSE;
    }
    m_strLogPath = info.m_strLog;
    if (info.m_bListen) {
        if (!info.m_strCertificate.IsEmpty()
            && !(m_pTlsIdentity = LoadTlsIdentity(info.m_strCertificate, info.m_strKey, reason))) {
            std::fprintf(stderr, "tarnlink: the certificate cannot be used: %s.\n", reason.GetString());
            m_nStatus = statusBadArguments;
            return FALSE;
        }
        if (!Listen(info)) {
            m_nStatus = statusNoConnection;
            return FALSE;
        }
        return TRUE;
    }
    // Certificates that cannot be read, and a key that cannot be unlocked,
    // are found before the connection too.
    if (!PrepareTlsHere(info)) {
        m_nStatus = statusBadArguments;
        return FALSE;
    }

    m_bConnecting = TRUE;
    m_pSocket = new CSocketWnd(this);
    winsock::SOCKET hSocket = m_pSocket->Connect(info.m_strHost, info.m_strPort);
    if (hSocket == winsock::INVALID_SOCKET) {
        DestroySocket();
        m_nStatus = m_nStopSignal ? statusStoppedBySignal + m_nStopSignal : statusNoConnection;
        return FALSE;
    }
    // As Make TLS Connection does: the handshake first, then the lines; a
    // connection TLS did not start on is in the transcript with why it
    // closed.
    CString status = ConnectionMadeLines(m_pSocket);
    if (info.m_bTls) {
        CString tlsLines;
        TlsStart started = StartTlsHere(tlsLines);
        status += tlsLines;
        if (started != tlsStarted) {
            if (m_nStopSignal)
                status += "TarnLink Status>Stopped by signal " + AfxSignalName(m_nStopSignal) + "\r\n";
            LogBytes(status.GetString(), static_cast<std::size_t>(status.GetLength()), logStatus);
            m_pSocket->Close();
            DestroySocket();
            CloseLog();
            if (m_nStopSignal)
                m_nStatus = statusStoppedBySignal + m_nStopSignal;
            else
                m_nStatus = started == tlsRefused ? statusUntrusted : statusNoConnection;
            return FALSE;
        }
    }
    m_bConnecting = FALSE;
    BeginExchange(status);
    return TRUE;
}

BOOL CWindowlessRun::FindAnswers(
    const CTarnlinkCommandLineInfo& info, const std::vector<CConnectionExchange::ScriptAsk>& asks)
{
    std::vector<std::string> lines;
    if (!info.m_strAnswers.IsEmpty()) {
        CString reason;
        if (!ReadAnswersFile(info.m_strAnswers, lines, reason)) {
            std::fprintf(stderr, "tarnlink: --answers %s: %s.\n", info.m_strAnswers.GetString(), reason.GetString());
            return FALSE;
        }
    }
    m_answers.clear();
    for (std::size_t i = 0; i < asks.size(); ++i) {
        if (i < lines.size()) {
            m_answers.push_back(std::move(lines[i]));
            continue;
        }
        const std::string variable = "TARNLINK_ASK_" + std::to_string(i + 1);
        if (const char* value = std::getenv(variable.c_str())) {
            m_answers.emplace_back(value);
            continue;
        }
        const std::string where = info.m_strAnswers.IsEmpty()
            ? variable + " is not set, and there is no --answers FILE"
            : "--answers " + info.m_strAnswers.str() + " has " + std::to_string(lines.size()) + " line"
                + (lines.size() == 1 ? "" : "s") + " and " + variable + " is not set";
        std::fprintf(stderr, "tarnlink: no line for the script's ;!ask %zu (line %ld, \"%s\"): %s.\n", i + 1,
            asks[i].nLine, WriteTextEscapes(asks[i].strPrompt).c_str(), where.c_str());
        return FALSE;
    }
    return TRUE;
}

BOOL CWindowlessRun::Listen(const CTarnlinkCommandLineInfo& info)
{
    ListenAddress address;
    if (!ParseListenAddress(info.m_strListenAddress, address)) {
        std::fprintf(stderr, "tarnlink: cannot listen on %s: it is no address (127.0.0.1, [::1], 0.0.0.0, [::]).\n",
            info.m_strListenAddress.GetString());
        return FALSE;
    }
    const UINT nPort = static_cast<UINT>(std::stoul(info.m_strListenPort.str()));
    m_listenAddress = address;
    m_pListener = new CListenSocket(this, this);
    CString reason;
    if (info.m_bSelfSigned && !(m_pTlsIdentity = MakeTlsIdentity(address, reason))) {
        std::fprintf(stderr, "tarnlink: no certificate could be made for %s: %s.\n", address.strText.GetString(),
            reason.GetString());
        DestroyListener();
        return FALSE;
    }
    if (!m_pListener->Listen(address, nPort, reason)) {
        std::fprintf(stderr, "tarnlink: cannot listen on %s port %u: %s.\n", address.strText.GetString(), nPort,
            reason.GetString());
        DestroyListener();
        return FALSE;
    }
    CString line;
    line.Format(
        "TarnLink Status>Listening on %s port %u\r\n", m_pListener->GetAddress().GetString(), m_pListener->GetPort());
    if (info.m_bSelfSigned)
        line += MadeCertificateLine(m_pTlsIdentity);
    LogBytes(line.GetString(), static_cast<std::size_t>(line.GetLength()), logStatus);
    // A test or a script starts its client once it reads this.
    std::fprintf(
        stderr, "tarnlink: listening on %s port %u\n", m_pListener->GetAddress().GetString(), m_pListener->GetPort());
    std::fflush(stderr);
    m_nAcceptTimeoutMs = info.m_nAcceptTimeoutMs;
    if (info.m_bAcceptTimeout)
        SetTimer(kAcceptTimer, static_cast<UINT>(m_nAcceptTimeoutMs));
    return TRUE;
}

void CWindowlessRun::OnClientAccepted(winsock::SOCKET hClient, const CString& strAddress, UINT nPort)
{
    KillTimer(kAcceptTimer);
    m_pSocket = new CSocketWnd(this);
    m_pSocket->Attach(hClient);
    // One client, one run: the port closes now, once the client's socket
    // object keeps the library going.
    DestroyListener();
    m_bAccepted = TRUE;
    m_strHost = strAddress;
    m_strPort.Format("%u", nPort);
    CString status;
    status.Format("TarnLink Status>Connection accepted from %s port %u\r\n", strAddress.GetString(), nPort);
    if (m_bTls) {
        // The client's line goes first: it says who failed the handshake.
        LogBytes(status.GetString(), static_cast<std::size_t>(status.GetLength()), logStatus);
        m_bConnecting = TRUE;
        const TlsStart started = StartTlsHere(status);
        m_bConnecting = FALSE;
        if (started != tlsStarted) {
            if (m_nStopSignal)
                status += "TarnLink Status>Stopped by signal " + AfxSignalName(m_nStopSignal) + "\r\n";
            LogBytes(status.GetString(), static_cast<std::size_t>(status.GetLength()), logStatus);
            if (m_pSocket)
                m_pSocket->Close();
            DestroySocket();
            Finish(m_nStopSignal ? statusStoppedBySignal + m_nStopSignal : statusNoConnection);
            return;
        }
    }
    BeginExchange(status);
}

void CWindowlessRun::BeginExchange(const CString& strStatusLines)
{
    // FD_WRITE: a script whose line waited for room goes on.
    m_pSocket->AsyncSelect(
        winsock::FD_READ | winsock::FD_WRITE | winsock::FD_OOB | winsock::FD_ACCEPT | winsock::FD_CLOSE);
    LogBytes(strStatusLines.GetString(), static_cast<std::size_t>(strStatusLines.GetLength()), logStatus);
    m_exchange.OnConnected(m_bAccepted);
    // A ;!fail text still stops the run while it lingers.
    m_exchange.KeepFailTextsAfterScript();

    // Its end comes through OnScriptEnded, for a script sent whole within
    // this call too.
    if (!m_exchange.RunScript(m_strScript))
        Finish(statusScriptFailed);
}

CSocketWnd* CWindowlessRun::GetSocket()
{
    return m_pSocket;
}

void CWindowlessRun::LogBytes(const char* lpBytes, std::size_t nLength, LogKind nKind)
{
    if (nKind != logReceived)
        m_exchange.CloseReceivedLine();
    m_nLogged += nLength;
    if (!m_strLogPath.IsEmpty()) {
        WriteLog(lpBytes, nLength);
        return;
    }
    errno = 0;
    if ((std::fwrite(lpBytes, 1, nLength, stdout) != nLength || std::fflush(stdout) != 0) && m_strLogFailure.IsEmpty())
        m_strLogFailure.Format(
            "cannot write the transcript to standard output: %s", std::strerror(errno ? errno : EIO));
}

void CWindowlessRun::WriteLog(const char* lpBytes, std::size_t nLength)
{
    if (!m_pLog && m_strLogFailure.IsEmpty()) {
        auto pLog = std::make_unique<CFile>();
        CString reason;
        if (pLog->Open(m_strLogPath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &reason))
            m_pLog = std::move(pLog);
        else
            m_strLogFailure.Format("cannot write the log %s: %s", m_strLogPath.GetString(), reason.GetString());
    }
    if (!m_pLog)
        return;
    // A script line may be longer than one write can say.
    for (std::size_t done = 0; done < nLength;) {
        const std::size_t count = std::min(nLength - done, kMaxLogWrite);
        m_pLog->Write(lpBytes + done, static_cast<UINT>(count));
        done += count;
    }
}

std::size_t CWindowlessRun::LogLength()
{
    return m_nLogged;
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

BOOL CWindowlessRun::PrepareTlsHere(const CTarnlinkCommandLineInfo& info)
{
    m_tls.bInsecure = info.m_bInsecure;
    m_tls.strCaFile = info.m_strCaFile;
    m_tls.strCertificate = info.m_strCertificate;
    m_tls.strKey = info.m_strKey;
    m_tls.strServerName = info.m_strServerName;
    m_tls.nLowestVersion = info.m_nTlsMin;
    if (!info.m_bTls && m_tls.strCaFile.IsEmpty() && m_tls.strCertificate.IsEmpty())
        return TRUE;
    CString passphrase;
    if (!info.m_strPassphraseFile.IsEmpty()) {
        // The first line, without its line end.
        std::ifstream file(info.m_strPassphraseFile.GetString(), std::ios::binary);
        std::string line;
        if (!file || (!std::getline(file, line) && !file.eof())) {
            std::fprintf(stderr, "tarnlink: cannot read the passphrase file %s: %s.\n",
                info.m_strPassphraseFile.GetString(), std::strerror(errno ? errno : EIO));
            return FALSE;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        passphrase = CString(line);
    }
    // The file's passphrase is tried once; a key it does not unlock is a
    // bad argument.
    BOOL bGiven = FALSE;
    m_tls.askPassphrase = [&](const CString&, const CString&, CString& strPassphrase) {
        if (bGiven || info.m_strPassphraseFile.IsEmpty())
            return FALSE;
        bGiven = TRUE;
        strPassphrase = passphrase;
        return TRUE;
    };
    CString reason;
    const TlsPrepared prepared = PrepareTls(m_tls, reason);
    m_tls.askPassphrase = nullptr;
    switch (prepared) {
    case TlsPrepared::Ready:
        return TRUE;
    case TlsPrepared::KeyLocked:
        if (!bGiven) {
            std::fprintf(stderr, "tarnlink: %s: give its passphrase with --key-passphrase-file.\n", reason.GetString());
            return FALSE;
        }
        break;
    case TlsPrepared::Failed:
        break;
    }
    std::fprintf(stderr, "tarnlink: %s.\n", reason.GetString());
    return FALSE;
}

CExchangeOwner::TlsStart CWindowlessRun::StartTlsHere(CString& strLines)
{
    CConnectionExchange::TlsHold hold(m_exchange);
    if (m_bAccepted) {
        // As the server, with the certificate given, or one made now.
        CString reason;
        TlsStartResult result = TlsStartResult::Failed;
        if (!m_pTlsIdentity && (m_pTlsIdentity = MakeTlsIdentity(m_listenAddress, reason))) {
            const CString made = MadeCertificateLine(m_pTlsIdentity);
            LogBytes(made.GetString(), static_cast<std::size_t>(made.GetLength()), logStatus);
        }
        if (m_pTlsIdentity)
            result = StartServerTls(m_pSocket, m_pTlsIdentity, m_strHost, m_strPort, strLines, reason);
        if (result == TlsStartResult::Started)
            return tlsStarted;
        strLines.Format("TarnLink Status>TLS failed: %s; connection closed\r\n", reason.GetString());
        // A stop signal ended the handshake: the stop says so itself.
        if (!m_nStopSignal)
            std::fprintf(stderr, "tarnlink: TLS could not start with %s: %s.\n",
                TlsHostPort(m_strHost, m_strPort).GetString(), reason.GetString());
        return tlsFailed;
    }
    TlsStartOptions options = m_tls;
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
    case TlsStartResult::KeyLocked: // the key was unlocked before the connection
    case TlsStartResult::Cancelled: // without windows no box offers a Cancel
        // A stop signal ended the handshake: the stop says so itself.
        if (m_nStopSignal)
            return tlsFailed;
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
    LogBytes(lines.GetString(), static_cast<std::size_t>(lines.GetLength()), logStatus);
    if (started == tlsStarted)
        return started;
    m_pSocket->Close();
    DestroySocket();
    return started;
}

BOOL CWindowlessRun::AskLine(long nAsk, long, const std::string&, std::string& strLine)
{
    if (nAsk < 1 || static_cast<std::size_t>(nAsk) > m_answers.size())
        return FALSE;
    strLine = m_answers[static_cast<std::size_t>(nAsk) - 1];
    return TRUE;
}

void CWindowlessRun::ShowScriptProgress(LPCTSTR)
{
}

void CWindowlessRun::OnScriptEnded(ScriptEnd nEnd)
{
    // Stopped by a signal: the stop ends the run itself.
    if (m_nStopSignal)
        return;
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
        std::fprintf(stderr, "tarnlink: the %s closed the connection before the script's end.\n",
            m_bAccepted ? "client" : "server");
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
    if (nIDEvent == kAcceptTimer) {
        KillTimer(kAcceptTimer);
        if (!m_pListener)
            return;
        const double seconds = static_cast<double>(m_nAcceptTimeoutMs) / 1000;
        std::fprintf(stderr, "tarnlink: no client connected to %s port %u within %g second%s.\n",
            m_pListener->GetAddress().GetString(), m_pListener->GetPort(), seconds, seconds == 1 ? "" : "s");
        DestroyListener();
        Finish(statusNoConnection);
        return;
    }
    if (nIDEvent != kLingerTimer)
        return;
    KillTimer(kLingerTimer);
    Finish(m_bIncomplete ? statusScriptFailed : statusCompleted);
}

LRESULT CWindowlessRun::OnSocketNotify(WPARAM wParam, LPARAM lParam)
{
    return m_exchange.OnSocketEvent(wParam, lParam);
}

void CWindowlessRun::Finish(int nStatus)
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
    // The transcript ends at the end of a line.
    m_exchange.CloseReceivedLine();
    if (m_pSocket) {
        m_pSocket->Close();
        DestroySocket();
    }
    DestroyListener();
    if (!CloseLog() && m_nStatus == statusCompleted)
        m_nStatus = statusScriptFailed;
    AfxPostQuitMessage(m_nStatus);
    return 0;
}

void CWindowlessRun::DestroySocket()
{
    // Clearing the pointer makes a repeated call harmless, as when the destructor runs after
    // OnFinish.
    if (m_pSocket) {
        m_pSocket->DestroyWindow();
        delete m_pSocket;
    }
    m_pSocket = nullptr;
}

void CWindowlessRun::DestroyListener()
{
    if (m_pListener) {
        m_pListener->DestroyWindow();
        delete m_pListener;
    }
    m_pListener = nullptr;
}

LRESULT CWindowlessRun::OnStopSignal(WPARAM wParam, LPARAM)
{
    if (m_bFinishing || m_nStopSignal)
        return 0;
    m_nStopSignal = static_cast<int>(wParam);
    const CString name = AfxSignalName(m_nStopSignal);
    std::fprintf(stderr, "tarnlink: stopped by signal %s.\n", name.GetString());
    if (m_bConnecting) {
        // Nothing has been logged yet, and Start says the rest: a handshake
        // under way ends once its connection is gone, a connect attempt with
        // the window it runs in.
        if (m_pSocket && m_pSocket->m_hSocket != winsock::INVALID_SOCKET)
            m_pSocket->Close();
        else if (m_pSocket)
            m_pSocket->DestroyWindow();
        return 0;
    }
    if (m_exchange.IsScriptRunning())
        m_exchange.StopScript("stopped by signal " + name, scriptStopped);
    const CString line = "TarnLink Status>Stopped by signal " + name + "\r\n";
    LogBytes(line.GetString(), static_cast<std::size_t>(line.GetLength()), logStatus);
    Finish(statusStoppedBySignal + m_nStopSignal);
    return 0;
}

BOOL CWindowlessRun::CloseLog()
{
    CString reason;
    if (m_pLog && !m_pLog->Close(&reason) && m_strLogFailure.IsEmpty())
        m_strLogFailure.Format("cannot write the log %s: %s", m_strLogPath.GetString(), reason.GetString());
    m_pLog.reset();
    if (m_strLogFailure.IsEmpty())
        return TRUE;
    std::fprintf(stderr, "tarnlink: %s.\n", m_strLogFailure.GetString());
    return FALSE;
}
