#include "shell/TarnlinkView.h"

#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "framework/FileDialog.h"
#include "framework/FontDialog.h"
#include "framework/MessageBox.h"
#include "framework/StandardIds.h"
#include "framework/WinApp.h"
#include "resources/Resource.h"
#include "shell/CertificateDlg.h"
#include "shell/CertificateViewDlg.h"
#include "shell/ConnectDlg.h"
#include "shell/KeyPassphraseDlg.h"
#include "shell/MainFrame.h"
#include "shell/TarnlinkDoc.h"
#include "shell/TlsOptionsDlg.h"
#include "shell/TrustedCertificatesDlg.h"

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

IMPLEMENT_DYNCREATE(CTarnlinkView, CEditView)

BEGIN_MESSAGE_MAP(CTarnlinkView, CEditView)
ON_COMMAND(ID_CONNECTION_MAKE, OnMakeConnection)
ON_COMMAND(ID_CONNECTION_CLOSE, OnCloseConnection)
ON_COMMAND(ID_CONNECTION_MAKE_TLS, OnMakeTlsConnection)
ON_COMMAND(ID_CONNECTION_START_TLS, OnStartTls)
ON_COMMAND(ID_CONNECTION_TRUSTED_CERTIFICATES, OnTrustedCertificates)
ON_COMMAND(ID_CONNECTION_TLS_OPTIONS, OnTlsOptions)
ON_COMMAND(ID_CONNECTION_VIEW_CERTIFICATE, OnViewCertificate)
ON_COMMAND(ID_VIEW_CLEAR_LOG, OnClearLog)
ON_COMMAND(ID_SCRIPT_OPEN, OnOpenScript)
ON_COMMAND(ID_SCRIPT_STOP, OnStopScript)
ON_UPDATE_COMMAND_UI(ID_SCRIPT_STOP, OnUpdateStopScript)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketEvent)
ON_WM_CHAR()
ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdateEditPaste)
ON_COMMAND(ID_VIEW_CONTROL_CHARS, OnViewControlChars)
ON_UPDATE_COMMAND_UI(ID_VIEW_CONTROL_CHARS, OnUpdateViewControlChars)
ON_COMMAND(ID_VIEW_FONT, OnViewFont)
ON_COMMAND(ID_VIEW_ARRIVAL_TIMES, OnViewArrivalTimes)
ON_UPDATE_COMMAND_UI(ID_VIEW_ARRIVAL_TIMES, OnUpdateViewArrivalTimes)
ON_COMMAND(ID_EDIT_FIND, OnEditFind)
ON_COMMAND(ID_EDIT_UNDO, OnUndoClear)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateUndoClear)
END_MESSAGE_MAP()

namespace {

CMainFrame* MainFrame()
{
    return static_cast<CMainFrame*>(AfxGetMainWnd());
}

// The kinds of lines the log tells apart, by the prefix a line begins with:
// the system's own lines, and the peer's.
constexpr char kStatusPrefix[] = "TarnLink Status>";
constexpr char kEchoPrefix[] = "TarnLink Echo>";
constexpr char kScriptPrefix[] = "TarnLink Script>";

enum LineKind { kStatusLine, kEchoLine, kScriptLine, kReceivedLine };

const AFX_LINEKIND kLineKinds[] = {
    { "*", 1 }, // status
    { ">", 2 }, // echo
    { "\xC2\xBB", 3 }, // script: a right-pointing double angle
    { "<", 0 }, // received
};

int ClassifyLine(LPCTSTR lpLine, int nLength)
{
    const std::string_view line(lpLine, static_cast<size_t>(nLength));
    if (line.starts_with(kStatusPrefix))
        return kStatusLine;
    if (line.starts_with(kEchoPrefix))
        return kEchoLine;
    if (line.starts_with(kScriptPrefix))
        return kScriptLine;
    return kReceivedLine;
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

} // namespace

CTarnlinkView::CTarnlinkView()
{
    SetLineKinds(kLineKinds, static_cast<int>(std::size(kLineKinds)), ClassifyLine);
    if (CWinApp* pApp = AfxGetApp()) {
        SetShowControlChars(pApp->GetProfileInt(kViewSection, kControlCharsEntry, 0) != 0);
        SetShowArrivalTimes(pApp->GetProfileInt(kViewSection, kArrivalTimesEntry, 0) != 0);
        SetFontDescription(pApp->GetProfileString(kViewSection, kFontEntry, ""));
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
    }
    return m_pExchange.get();
}

CSocketWnd* CTarnlinkView::GetSocket()
{
    return MainFrame()->m_pSocket;
}

void CTarnlinkView::LogBytes(const char* lpBytes, std::size_t nLength)
{
    AppendText(lpBytes, nLength);
}

std::size_t CTarnlinkView::LogLimit()
{
    return static_cast<std::size_t>(SendMessage(EM_GETLIMITTEXT));
}

void CTarnlinkView::OnServerClosed()
{
    MainFrame()->DestroySocket();
}

CExchangeOwner::TlsStart CTarnlinkView::StartTlsForScript()
{
    CMainFrame* pFrame = MainFrame();
    CString line;
    TlsStartResult result = TlsStartResult::Failed;
    BOOL started = StartTlsOnConnection(m_strConnectedHost, m_strConnectedPort, line, TRUE, &result);
    if (!pFrame->m_pSocket)
        return tlsFailed;
    AppendText(line);
    if (started) {
        pFrame->ShowTlsOn();
        return tlsStarted;
    }
    pFrame->m_pSocket->Close();
    pFrame->DestroySocket();
    return result == TlsStartResult::Refused ? tlsRefused : tlsFailed;
}

void CTarnlinkView::ShowScriptProgress(LPCTSTR lpszText)
{
    if (lpszText)
        MainFrame()->SetMessageText(lpszText);
    else
        MainFrame()->SetMessageText(AFX_IDS_IDLEMESSAGE);
}

void CTarnlinkView::OnScriptEnded(ScriptEnd)
{
}

void CTarnlinkView::AppendText(LPCTSTR lpszText)
{
    AppendText(lpszText, std::strlen(lpszText));
}

void CTarnlinkView::AppendText(LPCTSTR lpBytes, std::size_t nLength)
{
    // The length as the message gives it, in full: a log may be longer than
    // an int can say.
    LRESULT end = SendMessage(WM_GETTEXTLENGTH);
    SendMessage(EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessage(EM_SCROLLCARET, 0, 0);
    ReplaceSel(lpBytes, nLength, FALSE);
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

void CTarnlinkView::OnMakeConnection()
{
    MakeConnection(FALSE);
}

void CTarnlinkView::OnMakeTlsConnection()
{
    MakeConnection(TRUE);
}

void CTarnlinkView::MakeConnection(BOOL bTls)
{
    CConnectDlg dialog(nullptr);
    CWinApp* pApp = AfxGetApp();
    dialog.m_strHost = pApp->GetProfileString("Connect", "Host", "");
    dialog.m_strPort = pApp->GetProfileString("Connect", "Port", "");
    if (dialog.DoModal() == IDOK) {
        m_strTypedHost = dialog.m_strHost;
        m_strTypedPort = dialog.m_strPort;
        // The key's passphrase, if asked, before the server waits for it.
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
        const CString status = ConnectionMadeLines(pFrame->m_pSocket);
        CString tlsLines;
        TlsStartResult tls = TlsStartResult::Started;
        if (hSocket != winsock::INVALID_SOCKET && bTls
            && !StartTlsOnConnection(dialog.m_strHost, dialog.m_strPort, tlsLines, TRUE, &tls, &tlsOptions)) {
            if (tls == TlsStartResult::Cancelled) {
                // The user ended the handshake: a cancelled connect.
                CString message;
                message.Format("Connection error code %d", -1);
                message += " (SOCKET_ERROR or INVALID_SOCKET)";
                AfxMessageBox(message, MB_OK, 0);
            } else if (pFrame->m_pSocket) {
                // Its box has said why; the log keeps it with the connection
                // it ended.
                AppendText(status + tlsLines);
            }
            if (pFrame->m_pSocket)
                pFrame->m_pSocket->Close();
            pFrame->DestroySocket();
        } else if (hSocket != winsock::INVALID_SOCKET) {
            pFrame->m_pSocket->AsyncSelect(winsock::FD_READ | winsock::FD_OOB | winsock::FD_ACCEPT | winsock::FD_CLOSE);
            AppendText(status);
            if (bTls) {
                AppendText(tlsLines);
                pFrame->ShowTlsOn();
            }
            m_strConnectedHost = dialog.m_strHost;
            m_strConnectedPort = dialog.m_strPort;
            GetExchange()->OnConnected();
            // Together, so that another instance never mixes them with its own.
            pApp->WriteProfileStrings("Connect", { { "Host", dialog.m_strHost }, { "Port", dialog.m_strPort } });
        } else {
            CString message;
            message.Format("Connection error code %d", hSocket);
            message += " (SOCKET_ERROR or INVALID_SOCKET)";
            AfxMessageBox(message, MB_OK, 0);
            pFrame->DestroySocket();
        }
    }
}

void CTarnlinkView::OnCloseConnection()
{
    CMainFrame* pFrame = MainFrame();
    GetExchange()->StopScript("the connection was closed", scriptConnectionClosed);
    pFrame->m_pSocket->Close();
    pFrame->DestroySocket();
}

BOOL CTarnlinkView::StartTlsOnConnection(const CString& strHost, const CString& strPort, CString& strLines,
    BOOL bLogFailure, TlsStartResult* pResult, const TlsStartOptions* pOptions)
{
    CMainFrame* pFrame = MainFrame();
    // Until the certificate is decided a running script stands still.
    CConnectionExchange::TlsHold hold(*GetExchange());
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
    const BOOL bConnected = MainFrame()->m_pSocket != nullptr;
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
    AppendText(line);
    if (started) {
        pFrame->ShowTlsOn();
        return;
    }
    // After a broken handshake the connection's state is unknown.
    GetExchange()->StopScript("the connection was closed", scriptConnectionClosed);
    pFrame->m_pSocket->Close();
    pFrame->DestroySocket();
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
    // Nothing is left that a save could keep.
    pDoc->SetModifiedFlag(FALSE);
}

void CTarnlinkView::OnUndoClear()
{
    CTarnlinkDoc* pDoc = GetDocument();
    // The log is as it was saved only if it was so before the clear and
    // nothing has been logged or saved since.
    const BOOL bSaved = !m_bClearedUnsaved && !pDoc->IsModified() && pDoc->GetSaveCount() == m_nClearedSaveCount;
    if (!RestoreClearedText()) {
        MessageBeep(0);
        return;
    }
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
    pExchange->RunScript(dialog.GetPathName());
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
    CFontDialog dialog(GetFontDescription());
    if (dialog.DoModal() != IDOK)
        return;
    SetFontDescription(dialog.GetFontDescription());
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
