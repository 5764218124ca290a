#include "shell/TarnlinkView.h"

#include "engine/ConnectTarget.h"
#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "engine/TlsVersions.h"
#include "exchange/SessionRecorder.h"
#include "framework/Archive.h"
#include "framework/FileDialog.h"
#include "framework/FontDialog.h"
#include "framework/MessageBox.h"
#include "framework/StandardIds.h"
#include "framework/WinApp.h"
#include "resources/Resource.h"
#include "shell/AskLineDlg.h"
#include "shell/CertificateDlg.h"
#include "shell/CertificateViewDlg.h"
#include "shell/ConnectDlg.h"
#include "shell/KeyPassphraseDlg.h"
#include "shell/ListenDlg.h"
#include "shell/MainFrame.h"
#include "shell/TarnlinkDoc.h"
#include "shell/TlsOptionsDlg.h"
#include "shell/TrustedCertificatesDlg.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

IMPLEMENT_DYNCREATE(CTarnlinkView, CEditView)

BEGIN_MESSAGE_MAP(CTarnlinkView, CEditView)
ON_COMMAND(ID_CONNECTION_MAKE, OnMakeConnection)
ON_COMMAND(ID_CONNECTION_CLOSE, OnCloseConnection)
ON_COMMAND(ID_CONNECTION_MAKE_TLS, OnMakeTlsConnection)
ON_COMMAND(ID_CONNECTION_START_TLS, OnStartTls)
ON_COMMAND(ID_CONNECTION_LISTEN, OnListen)
ON_COMMAND(ID_CONNECTION_TRUSTED_CERTIFICATES, OnTrustedCertificates)
ON_COMMAND(ID_CONNECTION_TLS_OPTIONS, OnTlsOptions)
ON_COMMAND(ID_CONNECTION_VIEW_CERTIFICATE, OnViewCertificate)
ON_COMMAND(ID_VIEW_CLEAR_LOG, OnClearLog)
ON_COMMAND(ID_SCRIPT_OPEN, OnOpenScript)
ON_COMMAND(ID_FILE_SAVE_SESSION_SCRIPT, OnSaveSessionScript)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_SESSION_SCRIPT, OnUpdateSaveSessionScript)
ON_COMMAND(ID_SCRIPT_STOP, OnStopScript)
ON_UPDATE_COMMAND_UI(ID_SCRIPT_STOP, OnUpdateStopScript)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketEvent)
ON_WM_CHAR()
ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdateEditPaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, OnUpdateEditCut)
ON_COMMAND(ID_VIEW_CONTROL_CHARS, OnViewControlChars)
ON_UPDATE_COMMAND_UI(ID_VIEW_CONTROL_CHARS, OnUpdateViewControlChars)
ON_COMMAND(ID_VIEW_FONT, OnViewFont)
ON_COMMAND(ID_VIEW_ARRIVAL_TIMES, OnViewArrivalTimes)
ON_UPDATE_COMMAND_UI(ID_VIEW_ARRIVAL_TIMES, OnUpdateViewArrivalTimes)
ON_COMMAND(ID_VIEW_BREAK_AT_READS, OnViewBreakAtReads)
ON_UPDATE_COMMAND_UI(ID_VIEW_BREAK_AT_READS, OnUpdateViewBreakAtReads)
ON_COMMAND(ID_VIEW_SPEAK_RECEIVED, OnViewSpeakReceived)
ON_UPDATE_COMMAND_UI(ID_VIEW_SPEAK_RECEIVED, OnUpdateViewSpeakReceived)
ON_COMMAND(ID_EDIT_FIND, OnEditFind)
ON_COMMAND(ID_EDIT_UNDO, OnUndoClear)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateUndoClear)
END_MESSAGE_MAP()

namespace {

CMainFrame* MainFrame()
{
    return static_cast<CMainFrame*>(AfxGetMainWnd());
}

// The kinds of lines the log tells apart, in the order of the writers'
// kinds: the system's own lines, and the peer's. The log keeps who wrote
// each entry as it is appended; only the lines of a log opened from a file,
// whose writers are not known, are told by the prefix they begin with.
const AFX_LINEKIND kLineKinds[] = {
    { "*", 1 }, // status
    { ">", 2 }, // echo
    { "\xC2\xBB", 3 }, // script: a right-pointing double angle
    { "<", 0 }, // received
};
static_assert(CExchangeOwner::logStatus == 0 && CExchangeOwner::logEcho == 1 && CExchangeOwner::logScript == 2
    && CExchangeOwner::logReceived == 3 && std::size(kLineKinds) == 4);

constexpr char kStatusPrefix[] = "TarnLink Status>";
constexpr char kEchoPrefix[] = "TarnLink Echo>";
constexpr char kScriptPrefix[] = "TarnLink Script>";

int ClassifyLine(LPCTSTR lpLine, int nLength)
{
    const std::string_view line(lpLine, static_cast<size_t>(nLength));
    if (line.starts_with(kStatusPrefix))
        return CExchangeOwner::logStatus;
    if (line.starts_with(kEchoPrefix))
        return CExchangeOwner::logEcho;
    if (line.starts_with(kScriptPrefix))
        return CExchangeOwner::logScript;
    return CExchangeOwner::logReceived;
}

// A status line is spoken without its prefix, whatever the choice; a line
// received as it is, if the user chose to hear them. Who wrote it is known
// from its append; only text appended without a kind is classified by its
// prefix.
CLineAnnouncer::Speech SpeechOf(int nKind, std::string_view& line)
{
    if (nKind < 0)
        nKind = ClassifyLine(line.data(), static_cast<int>(std::min<std::size_t>(line.size(), 256)));
    switch (nKind) {
    case CExchangeOwner::logStatus:
        if (line.starts_with(kStatusPrefix))
            line.remove_prefix(sizeof kStatusPrefix - 1);
        return CLineAnnouncer::speakAlways;
    case CExchangeOwner::logReceived:
        return CLineAnnouncer::speakReceived;
    default:
        return CLineAnnouncer::speakNot;
    }
}

// The log as a recording reads it: its bytes, who wrote them and when they
// came, as the log keeps them.
class LogEntries final : public RecordedLog {
public:
    LogEntries(const CEditView& log, std::size_t nLength)
        : m_log(log)
        , m_nLength(nLength)
    {
    }

    std::size_t Length() const override { return m_nLength; }
    std::optional<Range> RangeFrom(std::size_t nOffset) const override
    {
        int kind = 0;
        Range range;
        if (!m_log.GetNextEntryKind(nOffset, kind, range.nStart, range.nEnd) || kind < 0 || kind > 3)
            return std::nullopt;
        range.nKind = static_cast<Kind>(kind);
        return range;
    }
    void Read(
        std::size_t nStart, std::size_t nEnd, const std::function<void(std::string_view bytes)>& onBytes) const override
    {
        m_log.ReadText(nStart, nEnd, [&onBytes](LPCTSTR lpBytes, std::size_t nCount) { onBytes({ lpBytes, nCount }); });
    }
    std::optional<std::int64_t> TimeAt(std::size_t nOffset) const override
    {
        std::int64_t ms = 0;
        if (!m_log.GetArrivalTime(nOffset, ms))
            return std::nullopt;
        return ms;
    }

private:
    const CEditView& m_log;
    std::size_t m_nLength;
};
static_assert(static_cast<int>(RecordedLog::Kind::status) == CExchangeOwner::logStatus
    && static_cast<int>(RecordedLog::Kind::echo) == CExchangeOwner::logEcho
    && static_cast<int>(RecordedLog::Kind::script) == CExchangeOwner::logScript
    && static_cast<int>(RecordedLog::Kind::received) == CExchangeOwner::logReceived);

// A script's bytes as its file holds them now, when they are not too many
// to keep with the session.
std::optional<std::string> ReadScriptBytes(LPCTSTR lpszPath)
{
    // Only a plain file is a script: a pipe would hold the window here.
    std::error_code error;
    if (!std::filesystem::is_regular_file(lpszPath, error))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(lpszPath, error);
    if (error || size > SessionNotes::kMaxScriptBytes)
        return std::nullopt;
    std::ifstream file(lpszPath, std::ios::binary);
    if (!file.is_open())
        return std::nullopt;
    // One byte more than it holds, to see that it did not grow meanwhile.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto count = static_cast<std::size_t>(file.gcount());
    if (count > size || file.bad())
        return std::nullopt;
    bytes.resize(count);
    return bytes;
}

// What a replay without a window needs to speak TLS with the target as its
// options in the profile say.
std::vector<std::string> ReplayTlsArguments(const CString& strHost, const CString& strPort)
{
    TlsStartOptions options;
    ReadTlsTargetOptions(TlsHostPort(strHost, strPort), options);
    std::vector<std::string> words;
    auto add = [&words](const char* option, const CString& value) {
        if (!value.IsEmpty())
            words.insert(words.end(), { option, value.str() });
    };
    add("--ca-file", options.strCaFile);
    add("--cert", options.strCertificate);
    add("--key", options.strKey);
    add("--servername", options.strServerName);
    if (options.nLowestVersion != TlsStartOptions().nLowestVersion)
        add("--tls-min", TlsVersionNumber(options.nLowestVersion));
    return words;
}

// A target's TLS options from the profile, an encrypted key's passphrase
// asked in its box.
TlsStartOptions TargetTlsOptions(const CString& strHost, const CString& strPort)
{
    TlsStartOptions options;
    ReadTlsTargetOptions(TlsHostPort(strHost, strPort), options);
    options.askPassphrase = [](const CString& strKeyFile, const CString& strWhy, CString& strPassphrase) {
        CKeyPassphraseDlg dialog(strKeyFile, strWhy, nullptr);
        if (dialog.DoModal() != IDOK)
            return FALSE;
        strPassphrase = dialog.m_strPassphrase;
        return TRUE;
    };
    return options;
}

const char kViewSection[] = "View";
const char kControlCharsEntry[] = "ControlCharacters";
const char kArrivalTimesEntry[] = "ArrivalTimes";
const char kFontEntry[] = "Font";
const char kBreakAtReadsEntry[] = "BreakLinesAtEachRead";
const char kSpeakReceivedEntry[] = "SpeakReceivedLines";

} // namespace

CTarnlinkView::CTarnlinkView()
    : m_announcer(SpeechOf)
{
    SetLineKinds(kLineKinds, static_cast<int>(std::size(kLineKinds)), ClassifyLine);
    if (CWinApp* pApp = AfxGetApp()) {
        SetShowControlChars(pApp->GetProfileInt(kViewSection, kControlCharsEntry, 0) != 0);
        SetShowArrivalTimes(pApp->GetProfileInt(kViewSection, kArrivalTimesEntry, 0) != 0);
        SetFontDescription(pApp->GetProfileString(kViewSection, kFontEntry, ""));
        m_announcer.SetSpeakReceived(pApp->GetProfileInt(kViewSection, kSpeakReceivedEntry, 1) != 0);
    }
}

CTarnlinkView::~CTarnlinkView() = default;

CTarnlinkDoc* CTarnlinkView::GetDocument() const
{
    return static_cast<CTarnlinkDoc*>(m_pDocument);
}

BOOL CTarnlinkView::PreCreateWindow(CREATESTRUCT& cs)
{
    BOOL bResult = CEditView::PreCreateWindow(cs);
    // Read-only, wrapping at the pane's width, no horizontal scroll bar.
    cs.style &= ~static_cast<LONG>(WS_HSCROLL | ES_AUTOHSCROLL);
    cs.style |= static_cast<LONG>(ES_READONLY);
    return bResult;
}

BOOL CTarnlinkView::PreTranslateMessage(MSG* pMsg)
{
    // Escape in the log pane stops a running script.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE && m_pExchange && m_pExchange->IsScriptRunning()) {
        OnStopScript();
        return TRUE;
    }
    return CEditView::PreTranslateMessage(pMsg);
}

void CTarnlinkView::OnDraw(CDC*)
{
}

CConnectionExchange* CTarnlinkView::GetExchange()
{
    if (!m_pExchange) {
        m_pExchange = std::make_unique<CConnectionExchange>(this);
        m_pExchange->Create(this);
        if (CWinApp* pApp = AfxGetApp())
            m_pExchange->SetJoinReads(pApp->GetProfileInt(kViewSection, kBreakAtReadsEntry, 1) == 0);
    }
    return m_pExchange.get();
}

CSocketWnd* CTarnlinkView::GetSocket()
{
    return MainFrame()->m_pSocket;
}

void CTarnlinkView::LogBytes(const char* lpBytes, std::size_t nLength, LogKind nKind)
{
    AppendText(lpBytes, nLength, nKind);
}

void CTarnlinkView::LogReceived(const char* lpBytes, std::size_t nLength, const std::vector<std::uint32_t>& lineFeeds)
{
    AFX_EDITBYTES bytes { lpBytes, nLength, logReceived };
    bytes.pLineFeeds = lineFeeds.data();
    bytes.nLineFeeds = lineFeeds.size();
    bytes.bLineFeedsKnown = TRUE;
    Append(bytes);
}

std::size_t CTarnlinkView::LogLength()
{
    return static_cast<std::size_t>(SendMessage(WM_GETTEXTLENGTH));
}

std::size_t CTarnlinkView::LogLimit()
{
    return static_cast<std::size_t>(SendMessage(EM_GETLIMITTEXT));
}

void CTarnlinkView::OnServerClosed()
{
    MainFrame()->DestroySocket();
    if (CListenSocket* pListener = MainFrame()->m_pListener)
        pListener->TakeNextClient();
}

void CTarnlinkView::CloseConnection()
{
    CMainFrame* pFrame = MainFrame();
    pFrame->m_pSocket->Close();
    pFrame->DestroySocket();
    // A listener that keeps listening takes the next client.
    if (pFrame->m_pListener)
        pFrame->m_pListener->TakeNextClient();
}

CExchangeOwner::TlsStart CTarnlinkView::StartTlsForScript()
{
    CMainFrame* pFrame = MainFrame();
    CString line;
    TlsStartResult result = TlsStartResult::Failed;
    BOOL started = StartTlsOnConnection(m_strConnectedHost, m_strConnectedPort, line, TRUE, &result);
    if (!pFrame->m_pSocket)
        return tlsFailed;
    AppendText(line, logStatus);
    if (started) {
        pFrame->ShowTlsOn();
        return tlsStarted;
    }
    CloseConnection();
    return result == TlsStartResult::Refused ? tlsRefused : tlsFailed;
}

void CTarnlinkView::ShowScriptProgress(LPCTSTR lpszText)
{
    if (lpszText)
        MainFrame()->SetMessageText(lpszText);
    else
        MainFrame()->SetMessageText(AFX_IDS_IDLEMESSAGE);
}

void CTarnlinkView::OnScriptEnded(ScriptEnd nEnd)
{
    if (!m_bScriptNoted)
        return;
    m_bScriptNoted = FALSE;
    SessionNotes::ScriptEnd end;
    end.nOffset = LogLength();
    end.nLine = GetExchange()->ScriptEndLine();
    end.bRanToEnd = nEnd == scriptCompleted || nEnd == scriptIncomplete;
    m_session.Add(end);
}

BOOL CTarnlinkView::AskLine(long, long nLine, const std::string& strPrompt, std::string& strLine)
{
    CAskLineDlg dialog(nullptr);
    dialog.m_strPrompt.Format("The script's line %ld asks for the line to send:\n%s", nLine, strPrompt.c_str());
    if (dialog.DoModal() != IDOK)
        return FALSE;
    strLine = dialog.m_strLine.str();
    return TRUE;
}

void CTarnlinkView::LogTypedLine(const CString& strText, BOOL bEscapes)
{
    CConnectionExchange* pExchange = GetExchange();
    // A received line left open ends first: the echo begins where it is
    // noted.
    pExchange->CloseReceivedLine();
    SessionNotes::Typed typed;
    typed.nOffset = LogLength();
    const CString entry = CString("TarnLink Echo>") + strText;
    AppendText(entry.GetString(), static_cast<std::size_t>(entry.GetLength()), logEcho);
    AppendText("\r\n", logEcho);
    typed.nLength = LogLength() - typed.nOffset;
    typed.strText = strText.str();
    typed.bEscapes = bEscapes != FALSE;
    typed.nLineEnd = pExchange->GetLineEnd();
    typed.strServerLine = pExchange->LastServerLine();
    typed.strServerTail = pExchange->ReceivedTail();
    typed.nScriptLine = pExchange->ScriptLine();
    m_session.Add(std::move(typed));
}

void CTarnlinkView::ForgetSession()
{
    m_session.Clear();
    m_clearedSession.Clear();
    m_bScriptNoted = FALSE;
}

void CTarnlinkView::NoteConnection(SessionNotes::Connection connection)
{
    connection.nLineEnd = GetExchange()->GetLineEnd();
    m_session.Add(std::move(connection));
}

void CTarnlinkView::AppendText(LPCTSTR lpszText, LogKind nKind)
{
    AppendText(lpszText, std::strlen(lpszText), nKind);
}

void CTarnlinkView::AppendText(LPCTSTR lpBytes, std::size_t nLength, LogKind nKind)
{
    Append(AFX_EDITBYTES { lpBytes, nLength, nKind });
}

void CTarnlinkView::AppendText(LPCTSTR lpszText)
{
    AppendText(lpszText, std::strlen(lpszText));
}

void CTarnlinkView::AppendText(LPCTSTR lpBytes, std::size_t nLength)
{
    Append(AFX_EDITBYTES { lpBytes, nLength });
}

void CTarnlinkView::Append(const AFX_EDITBYTES& bytes)
{
    // A received line left open ends before what another writes.
    if (bytes.nKind != logReceived && m_pExchange)
        m_pExchange->CloseReceivedLine();
    // A reader's caret and selection stay where they are.
    AppendBytes(bytes);
    m_announcer.OnAppended(bytes.lpBytes, bytes.nLength, bytes.nKind);
}

CView* CTarnlinkView::MoveToInputPane()
{
    CMainFrame* pFrame = MainFrame();
    auto* pInput = static_cast<CView*>(pFrame->m_wndSplitter.GetPane(1, 0));
    pFrame->SetActiveView(pInput, TRUE);
    return pInput;
}

void CTarnlinkView::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    // The log is read-only: what is typed here goes on in the input pane,
    // so that nothing typed is lost.
    if (nChar == '\r' || (nChar >= 0x20 && nChar != 0x7F)) {
        MoveToInputPane()->SendMessage(
            WM_CHAR, nChar, MAKELPARAM(static_cast<WORD>(nRepCnt), static_cast<WORD>(nFlags)));
        return;
    }
    CEditView::OnChar(nChar, nRepCnt, nFlags);
}

void CTarnlinkView::OnEditPaste()
{
    MoveToInputPane();
    MainFrame()->SendMessage(WM_COMMAND, ID_EDIT_PASTE);
}

void CTarnlinkView::OnUpdateEditPaste(CCmdUI* pCmdUI)
{
    // A paste here goes to the input pane, whenever that could take one.
    CMainFrame* pFrame = MainFrame();
    pFrame->m_wndSplitter.GetPane(1, 0)->OnCmdMsg(ID_EDIT_PASTE, CN_UPDATE_COMMAND_UI, pCmdUI, nullptr);
}

void CTarnlinkView::OnUpdateEditCut(CCmdUI* pCmdUI)
{
    // Nothing is ever taken out of the log.
    pCmdUI->Enable(FALSE);
}

void CTarnlinkView::OnMakeConnection()
{
    MakeConnection(FALSE);
}

void CTarnlinkView::OnMakeTlsConnection()
{
    MakeConnection(TRUE);
}

namespace {

// What is wrong with a host and port as typed, in one message that says
// which and what is allowed; empty when they can be tried. *pFaultID is the
// box to correct first.
CString TargetFault(const CString& strHost, const CString& strPort, int* pFaultID)
{
    CString fault;
    *pFaultID = 0;
    if (!IsHostGiven(strHost)) {
        fault = "The host must be a name or an address, such as mail.example.com, 192.0.2.25 or ::1.";
        *pFaultID = IDC_HOST;
    }
    if (!IsPortNumber(strPort)) {
        fault += CString(fault.IsEmpty() ? "" : " ") + "The port must be a number from 1 to 65535.";
        if (!*pFaultID)
            *pFaultID = IDC_PORT;
    }
    return fault;
}

} // namespace

void CTarnlinkView::MakeConnection(BOOL bTls)
{
    CConnectDlg dialog(nullptr);
    if (bTls)
        dialog.m_strTitle = "Make TLS Connection";
    CWinApp* pApp = AfxGetApp();
    dialog.m_strHost = pApp->GetProfileString("Connect", "Host", "");
    dialog.m_strPort = pApp->GetProfileString("Connect", "Port", "");
    // A host or port that names nothing is said before anything is tried,
    // and the dialog comes back with what was typed.
    for (;;) {
        if (dialog.DoModal() != IDOK)
            return;
        const CString fault = TargetFault(dialog.m_strHost, dialog.m_strPort, &dialog.m_nFocusID);
        if (fault.IsEmpty())
            break;
        AfxMessageBox(fault, MB_ICONHAND, 0);
    }
    m_strTypedHost = dialog.m_strHost;
    m_strTypedPort = dialog.m_strPort;
    // OpenSSL, the trust store and the target's client certificate load
    // before the connect, not between it and the handshake, where the server
    // waits; the key's passphrase is asked now if it must be.
    TlsStartOptions tlsOptions;
    if (bTls && !PrepareTlsFor(dialog.m_strHost, dialog.m_strPort, tlsOptions))
        return;
    if (dialog.m_bClearWindow)
        ClearLog();
    CMainFrame* pFrame = MainFrame();
    // The dialog's end and the repaint it leaves are handled before the
    // connect: the connect's own loop would handle them a moment later,
    // while the server waits for the handshake.
    AfxHandlePendingMessages();
    pFrame->CreateSocket();
    BeginWaitCursor();
    winsock::SOCKET hSocket = pFrame->m_pSocket->Connect(dialog.m_strHost, dialog.m_strPort);
    EndWaitCursor();
    // A failure has said why in its own box already; a cancel needs no word.
    if (hSocket == winsock::INVALID_SOCKET) {
        pFrame->DestroySocket();
        return;
    }
    const CString status = ConnectionMadeLines(pFrame->m_pSocket);
    CString tlsLines;
    TlsStartResult tls = TlsStartResult::Started;
    if (bTls && !StartTlsOnConnection(dialog.m_strHost, dialog.m_strPort, tlsLines, TRUE, &tls, &tlsOptions)) {
        // Its box has said why; the log keeps it with the connection it
        // ended. A handshake the user cancelled needs no word.
        if (tls != TlsStartResult::Cancelled && pFrame->m_pSocket)
            AppendText(status + tlsLines, logStatus);
        if (pFrame->m_pSocket)
            pFrame->m_pSocket->Close();
        pFrame->DestroySocket();
        return;
    }
    // FD_WRITE: a script whose line waited for room goes on.
    pFrame->m_pSocket->AsyncSelect(
        winsock::FD_READ | winsock::FD_WRITE | winsock::FD_OOB | winsock::FD_ACCEPT | winsock::FD_CLOSE);
    GetExchange()->CloseReceivedLine();
    SessionNotes::Connection connection;
    connection.nOffset = LogLength();
    connection.strHost = dialog.m_strHost.str();
    connection.strPort = dialog.m_strPort.str();
    connection.bTls = bTls != FALSE;
    connection.tlsArguments = ReplayTlsArguments(dialog.m_strHost, dialog.m_strPort);
    AppendText(status, logStatus);
    if (bTls) {
        AppendText(tlsLines, logStatus);
        pFrame->ShowTlsOn();
    }
    NoteConnection(std::move(connection));
    m_strConnectedHost = dialog.m_strHost;
    m_strConnectedPort = dialog.m_strPort;
    m_bAccepted = FALSE;
    GetExchange()->OnConnected();
    // Together, so that another instance never mixes them with its own.
    pApp->WriteProfileStrings("Connect", { { "Host", dialog.m_strHost }, { "Port", dialog.m_strPort } });
}

void CTarnlinkView::OnCloseConnection()
{
    const BOOL bConnected = MainFrame()->m_pSocket != nullptr;
    GetExchange()->StopScript("the connection was closed", scriptConnectionClosed);
    // Listening ends with the connection, whether or not it would go on.
    CMainFrame* pFrame = MainFrame();
    if (pFrame->m_pListener) {
        pFrame->DestroyListener();
        AppendText("TarnLink Status>Stopped listening\r\n", logStatus);
    }
    if (pFrame->m_pSocket)
        CloseConnection();
    if (bConnected)
        AppendText("TarnLink Status>Connection closed\r\n", logStatus);
}

void CTarnlinkView::OnListen()
{
    CListenDlg dialog(nullptr);
    dialog.ReadProfile();
    if (dialog.DoModal() == IDOK)
        StartListening(dialog);
}

void CTarnlinkView::StartListening(const CListenDlg& dialog)
{
    ListenAddress address;
    ParseListenAddress(dialog.m_strAddress, address);
    const UINT nPort = static_cast<UINT>(std::stoul(dialog.m_strPort.str()));
    CMainFrame* pFrame = MainFrame();
    pFrame->CreateListener(this);
    CString reason;
    TlsIdentityPtr pIdentity = dialog.m_pIdentity;
    // A certificate made for the run, before anyone can connect.
    if (dialog.m_bMakeCertificate && !(pIdentity = MakeTlsIdentity(address, reason))) {
        pFrame->DestroyListener();
        CString message;
        message.Format("No certificate could be made for %s: %s.", address.strText.GetString(), reason.GetString());
        AfxMessageBox(message, MB_ICONHAND, 0);
        return;
    }
    if (!pFrame->m_pListener->Listen(address, nPort, reason)) {
        pFrame->DestroyListener();
        CString message;
        message.Format("Cannot listen on %s port %u: %s.", address.strText.GetString(), nPort, reason.GetString());
        AfxMessageBox(message, MB_ICONHAND, 0);
        return;
    }
    m_listenAddress = address;
    m_strListenAddress = pFrame->m_pListener->GetAddress();
    m_nListenPort = pFrame->m_pListener->GetPort();
    m_bKeepListening = dialog.m_bKeepListening;
    m_bListenTls = dialog.m_bTls;
    m_pTlsIdentity = pIdentity;
    m_bListenMadeCertificate = dialog.m_bMakeCertificate;
    m_strListenCertificate = dialog.m_bMakeCertificate ? CString() : dialog.m_strCertificate;
    m_strListenKey = dialog.m_bMakeCertificate ? CString() : dialog.m_strKey;
    CString line;
    line.Format("TarnLink Status>Listening on %s port %u\r\n", m_strListenAddress.GetString(), m_nListenPort);
    if (dialog.m_bMakeCertificate)
        line += MadeCertificateLine(m_pTlsIdentity);
    AppendText(line, logStatus);
    dialog.WriteProfile();
}

BOOL CTarnlinkView::StartTlsAsServer(CString& strLine, BOOL bBox, TlsStartResult* pResult)
{
    CString reason;
    TlsStartResult result = TlsStartResult::Failed;
    if (!m_pTlsIdentity && (m_pTlsIdentity = MakeTlsIdentity(m_listenAddress, reason)))
        AppendText(MadeCertificateLine(m_pTlsIdentity), logStatus);
    if (m_pTlsIdentity)
        result = StartServerTls(
            MainFrame()->m_pSocket, m_pTlsIdentity, m_strConnectedHost, m_strConnectedPort, strLine, reason);
    if (pResult)
        *pResult = result;
    if (result == TlsStartResult::Started)
        return TRUE;
    if (result == TlsStartResult::Cancelled) {
        strLine = "TarnLink Status>TLS handshake cancelled; connection closed\r\n";
        return FALSE;
    }
    if (bBox) {
        CString message;
        message.Format("TLS could not start with %s: %s.",
            TlsHostPort(m_strConnectedHost, m_strConnectedPort).GetString(), reason.GetString());
        AfxMessageBox(message, MB_ICONHAND, 0);
    }
    strLine.Format("TarnLink Status>TLS failed: %s; connection closed\r\n", reason.GetString());
    return FALSE;
}

void CTarnlinkView::OnClientAccepted(winsock::SOCKET hClient, const CString& strAddress, UINT nPort)
{
    CMainFrame* pFrame = MainFrame();
    pFrame->CreateSocket();
    pFrame->m_pSocket->Attach(hClient);
    // One client at a time: a listener that does not keep listening goes
    // now, and with it the port (once the client's socket object keeps the
    // library going).
    if (!m_bKeepListening)
        pFrame->DestroyListener();
    m_strConnectedHost = strAddress;
    m_strConnectedPort.Format("%u", nPort);
    m_bAccepted = TRUE;
    CString line;
    line.Format("TarnLink Status>Connection accepted from %s port %u\r\n", strAddress.GetString(), nPort);
    GetExchange()->CloseReceivedLine();
    SessionNotes::Connection connection;
    connection.nOffset = LogLength();
    connection.strHost = strAddress.str();
    connection.strPort = m_strConnectedPort.str();
    connection.bTls = m_bListenTls != FALSE;
    connection.bAccepted = true;
    connection.strListenAddress = m_strListenAddress.str();
    connection.nListenPort = m_nListenPort;
    connection.strCertificate = m_strListenCertificate.str();
    connection.strKey = m_strListenKey.str();
    connection.bMadeCertificate = m_bListenMadeCertificate != FALSE;
    AppendText(line, logStatus);
    NoteConnection(std::move(connection));
    // A client that speaks TLS from its first byte: the handshake first, and
    // a failure ends that client alone, without a box.
    if (m_bListenTls) {
        const BOOL bStarted = StartTlsAsServer(line, FALSE);
        if (!pFrame->m_pSocket)
            return;
        AppendText(line, logStatus);
        if (!bStarted) {
            CloseConnection();
            return;
        }
        pFrame->ShowTlsOn();
    }
    // FD_WRITE: a script whose line waited for room goes on, as on a made
    // connection.
    pFrame->m_pSocket->AsyncSelect(
        winsock::FD_READ | winsock::FD_WRITE | winsock::FD_OOB | winsock::FD_ACCEPT | winsock::FD_CLOSE);
    GetExchange()->OnConnected(TRUE);
}

BOOL CTarnlinkView::StartTlsOnConnection(const CString& strHost, const CString& strPort, CString& strLines,
    BOOL bLogFailure, TlsStartResult* pResult, const TlsStartOptions* pOptions)
{
    // Until the certificate is decided a running script stands still.
    CConnectionExchange::TlsHold hold(*GetExchange());
    if (m_bAccepted)
        return StartTlsAsServer(strLines, TRUE, pResult);
    CMainFrame* pFrame = MainFrame();
    TlsStartOptions options = pOptions ? *pOptions : TargetTlsOptions(strHost, strPort);
    CSocketWnd* pSocket = pFrame->m_pSocket;
    options.ask = [pFrame, pSocket](const TlsCheck& check) {
        CCertificateDlg dialog(check, nullptr);
        int answer = dialog.DoModal();
        // A close by the peer that was already on its way may have ended the
        // connection while the box was open.
        if (answer != IDOK || pFrame->m_pSocket != pSocket)
            return TlsTrust::Cancel;
        return dialog.m_bAlwaysTrust ? TlsTrust::AlwaysTrust : TlsTrust::ConnectOnce;
    };
    CString reason;
    BeginWaitCursor();
    TlsStartResult result = StartTls(pFrame->m_pSocket, strHost, strPort, options, strLines, reason);
    EndWaitCursor();
    if (pResult)
        *pResult = result;
    if (result == TlsStartResult::Started)
        return TRUE;
    strLines = "";
    if (result == TlsStartResult::Cancelled) {
        // The user ended it: nothing to say but, on a live connection, why
        // it closes.
        if (bLogFailure)
            strLines = "TarnLink Status>TLS handshake cancelled; connection closed\r\n";
    } else if (result == TlsStartResult::Failed) {
        CString message;
        message.Format(
            "TLS could not start with %s: %s.", TlsHostPort(strHost, strPort).GetString(), reason.GetString());
        AfxMessageBox(message, MB_ICONHAND, 0);
        if (bLogFailure)
            strLines.Format("TarnLink Status>TLS failed: %s; connection closed\r\n", reason.GetString());
    } else if (result == TlsStartResult::KeyLocked) {
        // The user gave no passphrase: nothing to say but why it closes.
        if (bLogFailure)
            strLines.Format("TarnLink Status>TLS not started: %s and no passphrase was given; connection closed\r\n",
                reason.GetString());
    } else if (bLogFailure) {
        strLines = "TarnLink Status>TLS certificate not accepted; connection closed\r\n";
    }
    return FALSE;
}

BOOL CTarnlinkView::PrepareTlsFor(const CString& strHost, const CString& strPort, TlsStartOptions& options)
{
    options = TargetTlsOptions(strHost, strPort);
    CString reason;
    switch (PrepareTls(options, reason)) {
    case TlsPrepared::Ready:
        return TRUE;
    case TlsPrepared::KeyLocked:
        return FALSE;
    case TlsPrepared::Failed:
        break;
    }
    CString message;
    message.Format("TLS could not start with %s: %s.", TlsHostPort(strHost, strPort).GetString(), reason.GetString());
    AfxMessageBox(message, MB_ICONHAND, 0);
    return FALSE;
}

void CTarnlinkView::OnTlsOptions()
{
    // The options of the open connection's target, else of the one typed
    // last in the connect dialog, else of the one remembered.
    // As the server end of a connection, TarnLink offers no certificate of
    // these.
    const BOOL bConnected = MainFrame()->m_pSocket != nullptr && !m_bAccepted;
    CString host = bConnected ? m_strConnectedHost : m_strTypedHost;
    CString port = bConnected ? m_strConnectedPort : m_strTypedPort;
    if (!bConnected && m_strTypedHost.IsEmpty() && m_strTypedPort.IsEmpty()) {
        host = AfxGetApp()->GetProfileString("Connect", "Host", "");
        port = AfxGetApp()->GetProfileString("Connect", "Port", "");
    }
    if (std::string(host.GetString()).find_first_not_of(' ') == std::string::npos || port.IsEmpty()) {
        AfxMessageBox("TLS options belong to one server: type its host and port in Make TLS Connection first, "
                      "then choose TLS Options again.",
            MB_ICONINFORMATION, 0);
        return;
    }
    const CString hostPort = TlsHostPort(host, port);
    CTlsOptionsDlg dialog(host, port, nullptr);
    ReadTlsTargetOptions(hostPort, dialog.m_options);
    if (dialog.DoModal() == IDOK)
        WriteTlsTargetOptions(hostPort, dialog.m_options);
}

void CTarnlinkView::OnViewCertificate()
{
    const winsock::TlsState state = GetTlsState(MainFrame()->m_pSocket);
    if (!state.on)
        return;
    if (state.certificate.fingerprint.empty()) {
        AfxMessageBox(
            m_bAccepted ? "The client sent no certificate." : "The server sent no certificate.", MB_ICONINFORMATION, 0);
        return;
    }
    CCertificateViewDlg dialog(state, TlsHostPort(m_strConnectedHost, m_strConnectedPort), nullptr);
    dialog.DoModal();
}

void CTarnlinkView::OnStartTls()
{
    CMainFrame* pFrame = MainFrame();
    CString line;
    BOOL started = StartTlsOnConnection(m_strConnectedHost, m_strConnectedPort, line, TRUE);
    // The box of a failure runs the event loop: the connection may have
    // ended meanwhile.
    if (!pFrame->m_pSocket)
        return;
    GetExchange()->CloseReceivedLine();
    const std::size_t offset = LogLength();
    AppendText(line, logStatus);
    if (started) {
        SessionNotes::StartTls start;
        start.nOffset = offset;
        m_session.Add(start);
        pFrame->ShowTlsOn();
        return;
    }
    // After a broken handshake the connection's state is unknown.
    GetExchange()->StopScript("the connection was closed", scriptConnectionClosed);
    if (pFrame->m_pSocket)
        CloseConnection();
}

void CTarnlinkView::OnTrustedCertificates()
{
    CTrustedCertificatesDlg dialog(nullptr);
    dialog.DoModal();
}

void CTarnlinkView::OnClearLog()
{
    ClearLog();
}

void CTarnlinkView::ClearLog()
{
    // Clearing an empty log keeps the text an earlier clear kept.
    if (GetWindowTextLength() == 0)
        return;
    CTarnlinkDoc* pDoc = GetDocument();
    m_bClearedUnsaved = pDoc->IsModified();
    m_nClearedSaveCount = pDoc->GetSaveCount();
    ClearKeepingText();
    m_clearedSession = std::move(m_session);
    m_session.Clear();
    // Nothing is left that a save could keep.
    pDoc->SetModifiedFlag(FALSE);
}

void CTarnlinkView::OnUndoClear()
{
    CTarnlinkDoc* pDoc = GetDocument();
    // The log is as it was saved only if it was so before the clear and
    // nothing has been logged or saved since.
    const BOOL bSaved = !m_bClearedUnsaved && !pDoc->IsModified() && pDoc->GetSaveCount() == m_nClearedSaveCount;
    const std::size_t before = LogLength();
    if (!RestoreClearedText()) {
        MessageBeep(0);
        return;
    }
    m_session.PutAfter(std::move(m_clearedSession), LogLength() - before);
    m_clearedSession.Clear();
    pDoc->SetModifiedFlag(!bSaved);
}

void CTarnlinkView::OnUpdateUndoClear(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(CanRestoreClearedText());
}

void CTarnlinkView::OnOpenScript()
{
    CConnectionExchange* pExchange = GetExchange();
    if (pExchange->IsScriptRunning()) {
        CString question;
        question.Format("A script is running, at its line %ld of %ld. Stop it?", pExchange->ScriptLine(),
            pExchange->ScriptLineCount());
        if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION, 0) != IDYES)
            return;
        // It may have ended while the question was open.
        pExchange->StopScript("another script was opened", scriptStopped);
    }
    CMainFrame* pFrame = MainFrame();
    CFileDialog dialog(TRUE, "txt", nullptr, OFN_LONGNAMES, "Text Files (*.txt)|*.txt| All Files (*.*)|*.*||", nullptr);
    if (dialog.DoModal() != IDOK)
        return;
    if (!pFrame->m_pSocket || pExchange->IsScriptRunning())
        return;
    // Noted as its file holds it now, before the first line goes.
    pExchange->CloseReceivedLine();
    SessionNotes::Script script;
    script.nOffset = LogLength();
    script.strPath = dialog.GetPathName().str();
    script.bytes = ReadScriptBytes(dialog.GetPathName());
    script.nLineEnd = pExchange->GetLineEnd();
    m_session.Add(std::move(script));
    m_bScriptNoted = TRUE;
    if (!pExchange->RunScript(dialog.GetPathName())) {
        m_session.DropLastScript();
        m_bScriptNoted = FALSE;
    }
}

void CTarnlinkView::OnSaveSessionScript()
{
    if (!RecordableConnection(LogEntries(*this, LogLength()), m_session)) {
        MessageBeep(0);
        return;
    }
    CFileDialog dialog(FALSE, "txt", "session.txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
        "Text Files (*.txt)|*.txt| All Files (*.*)|*.*||", nullptr);
    if (dialog.DoModal() != IDOK)
        return;
    const CString path = dialog.GetPathName();
    // As the log is now: it may have grown while the dialog was open.
    const RecordOptions options { path.str(), LocalTimeText };
    const std::optional<RecordedSession> session = RecordSession(LogEntries(*this, LogLength()), m_session, options);
    if (!session) {
        MessageBeep(0);
        return;
    }
    CFile file;
    CString reason;
    if (file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &reason)) {
        file.Write(session->strScript.data(), static_cast<UINT>(session->strScript.size()));
        if (file.Close(&reason))
            reason.Empty();
    }
    if (!reason.IsEmpty()) {
        CString message;
        message.Format("Cannot save %s: %s", path.GetString(), reason.GetString());
        AfxMessageBox(message, MB_ICONEXCLAMATION, 0);
        return;
    }
    if (session->heldBack.empty())
        return;
    // So that the user can check what was caught, and knows what would not
    // be.
    CString message = "The script was saved without these lines, which carry a secret; in their place it asks "
                      "for the line when it runs:\n";
    for (const std::string& line : session->heldBack)
        message += CString("\n") + line.c_str();
    message += "\n\nTarnLink knows only these secrets: PASS, LOGIN, AUTHENTICATE and AUTH with an argument, the "
               "answer to a 334 or + challenge, and the HTTP headers Authorization, Proxy-Authorization and Cookie. "
               "Any other secret you typed is in the script as you typed it.";
    AfxMessageBox(message, MB_ICONINFORMATION, 0);
}

void CTarnlinkView::OnUpdateSaveSessionScript(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(RecordableConnection(LogEntries(*this, LogLength()), m_session).has_value());
}

void CTarnlinkView::OnViewControlChars()
{
    SetShowControlChars(!GetShowControlChars());
    AfxGetApp()->WriteProfileInt(kViewSection, kControlCharsEntry, GetShowControlChars());
}

void CTarnlinkView::OnUpdateViewControlChars(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(GetShowControlChars());
}

void CTarnlinkView::OnViewFont()
{
    const CString previous = GetFontDescription();
    CFontDialog dialog(previous);
    if (dialog.DoModal() != IDOK)
        return;
    if (!SetFontDescription(dialog.GetFontDescription())) {
        SetFontDescription(previous);
        AfxMessageBox("The log's font must be from 6 to 72 points, of a family this system has.", MB_ICONHAND, 0);
        return;
    }
    AfxGetApp()->WriteProfileString(kViewSection, kFontEntry, dialog.GetFontDescription());
}

void CTarnlinkView::OnViewArrivalTimes()
{
    SetShowArrivalTimes(!GetShowArrivalTimes());
    AfxGetApp()->WriteProfileInt(kViewSection, kArrivalTimesEntry, GetShowArrivalTimes());
}

void CTarnlinkView::OnUpdateViewArrivalTimes(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(GetShowArrivalTimes());
}

void CTarnlinkView::OnViewBreakAtReads()
{
    CConnectionExchange* pExchange = GetExchange();
    pExchange->SetJoinReads(!pExchange->GetJoinReads());
    AfxGetApp()->WriteProfileInt(kViewSection, kBreakAtReadsEntry, pExchange->GetJoinReads() ? 0 : 1);
}

void CTarnlinkView::OnUpdateViewBreakAtReads(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(!GetExchange()->GetJoinReads());
}

void CTarnlinkView::OnViewSpeakReceived()
{
    m_announcer.SetSpeakReceived(!m_announcer.GetSpeakReceived());
    AfxGetApp()->WriteProfileInt(kViewSection, kSpeakReceivedEntry, m_announcer.GetSpeakReceived());
}

void CTarnlinkView::OnUpdateViewSpeakReceived(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(m_announcer.GetSpeakReceived());
}

void CTarnlinkView::OnEditFind()
{
    ShowFindBar();
}

void CTarnlinkView::OnStopScript()
{
    GetExchange()->StopScript("Stop Script was chosen", scriptStopped);
}

void CTarnlinkView::OnUpdateStopScript(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_pExchange && m_pExchange->IsScriptRunning());
}

LRESULT CTarnlinkView::OnSocketEvent(WPARAM wParam, LPARAM lParam)
{
    return GetExchange()->OnSocketEvent(wParam, lParam);
}
