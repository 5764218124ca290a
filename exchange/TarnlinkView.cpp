#include "exchange/TarnlinkView.h"

#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "exchange/LineBatch.h"
#include "exchange/ScriptReader.h"
#include "exchange/SplitAtLineFeeds.h"
#include "framework/FileDialog.h"
#include "framework/MessageBox.h"
#include "framework/WinApp.h"
#include "resources/Resource.h"
#include "shell/CertificateDlg.h"
#include "shell/ConnectDlg.h"
#include "shell/MainFrame.h"
#include "shell/TarnlinkDoc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

IMPLEMENT_DYNCREATE(CTarnlinkView, CEditView)

BEGIN_MESSAGE_MAP(CTarnlinkView, CEditView)
ON_COMMAND(ID_CONNECTION_MAKE, OnMakeConnection)
ON_COMMAND(ID_CONNECTION_CLOSE, OnCloseConnection)
ON_COMMAND(ID_CONNECTION_MAKE_TLS, OnMakeTlsConnection)
ON_COMMAND(ID_CONNECTION_START_TLS, OnStartTls)
ON_COMMAND(ID_VIEW_CLEAR_LOG, OnClearLog)
ON_COMMAND(ID_SCRIPT_OPEN, OnOpenScript)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketEvent)
ON_WM_CHAR()
ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdateEditPaste)
END_MESSAGE_MAP()

namespace {

constexpr char kScriptPrefix[] = "TarnLink Script>";

CMainFrame* MainFrame()
{
    return static_cast<CMainFrame*>(AfxGetMainWnd());
}

// Opens a script for reading, or says why it cannot: only a plain file is a
// script, never a folder, a device or a pipe.
FILE* OpenScript(const CString& path)
{
    std::error_code error;
    auto status = std::filesystem::status(path.GetString(), error);
    FILE* script = nullptr;
    CString reason;
    if (error)
        reason = error.message().c_str();
    else if (std::filesystem::is_directory(status))
        reason = "it is a folder";
    else if (!std::filesystem::is_regular_file(status))
        reason = "it is not a plain file";
    else if (!(script = std::fopen(path, "rb")))
        reason = std::strerror(errno);
    if (!script) {
        CString message;
        message.Format("Cannot open the script %s: %s.", path.GetString(), reason.GetString());
        AfxMessageBox(message, MB_ICONHAND, 0);
    }
    return script;
}

} // namespace

CTarnlinkView::CTarnlinkView()
    : m_eventBoxes([this](const CString& line) { AppendText(line.GetString(), line.GetLength()); })
{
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

void CTarnlinkView::OnDraw(CDC*)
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
    GetDocument()->SetModifiedFlag(FALSE);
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
        if (dialog.m_bClearWindow)
            SetWindowText("");
        CMainFrame* pFrame = MainFrame();
        pFrame->CreateSocket();
        BeginWaitCursor();
        // OpenSSL and the trust store load before the connect, not between
        // it and the handshake, where the server waits.
        if (bTls)
            PrepareTls();
        winsock::SOCKET hSocket = pFrame->m_pSocket->Connect(dialog.m_strHost, dialog.m_strPort);
        EndWaitCursor();
        CString tlsLine;
        if (hSocket != winsock::INVALID_SOCKET && bTls
            && !StartTlsOnConnection(dialog.m_strHost, dialog.m_strPort, tlsLine, FALSE)) {
            // A connection TLS could not start on fails as any attempt does;
            // a certificate the user refused is no failure to report.
            if (tlsLine.IsEmpty()) {
                CString message;
                message.Format("Connection error code %d", -1);
                message += " (SOCKET_ERROR or INVALID_SOCKET)";
                AfxMessageBox(message, MB_OK, 0);
            }
            pFrame->DestroySocket();
        } else if (hSocket != winsock::INVALID_SOCKET) {
            pFrame->m_pSocket->AsyncSelect(winsock::FD_READ | winsock::FD_OOB | winsock::FD_ACCEPT | winsock::FD_CLOSE);
            CString status;
            status.Format("TarnLink Status>Connection made OK (code %d)\r\n", hSocket);
            AppendText(status);
            if (bTls) {
                AppendText(tlsLine);
                pFrame->ShowTlsOn();
            }
            m_strConnectedHost = dialog.m_strHost;
            m_strConnectedPort = dialog.m_strPort;
            pApp->WriteProfileString("Connect", "Host", dialog.m_strHost);
            pApp->WriteProfileString("Connect", "Port", dialog.m_strPort);
        } else {
            CString message;
            message.Format("Connection error code %d", hSocket);
            message += " (SOCKET_ERROR or INVALID_SOCKET)";
            AfxMessageBox(message, MB_OK, 0);
            pFrame->DestroySocket();
        }
    }
    GetDocument()->SetModifiedFlag(FALSE);
}

void CTarnlinkView::OnCloseConnection()
{
    CMainFrame* pFrame = MainFrame();
    pFrame->m_pSocket->Close();
    pFrame->DestroySocket();
}

BOOL CTarnlinkView::StartTlsOnConnection(
    const CString& strHost, const CString& strPort, CString& strLine, BOOL bLogFailure)
{
    CMainFrame* pFrame = MainFrame();
    TlsStartOptions options;
    options.ask = [](const TlsCheck& check) {
        CCertificateDlg dialog(check, nullptr);
        if (dialog.DoModal() != IDOK)
            return TlsTrust::Cancel;
        return dialog.m_bAlwaysTrust ? TlsTrust::AlwaysTrust : TlsTrust::ConnectOnce;
    };
    CString reason;
    BeginWaitCursor();
    TlsStartResult result = StartTls(pFrame->m_pSocket, strHost, strPort, options, strLine, reason);
    EndWaitCursor();
    if (result == TlsStartResult::Started)
        return TRUE;
    strLine = "";
    if (result == TlsStartResult::Failed) {
        CString message;
        message.Format(
            "TLS could not start with %s: %s.", TlsHostPort(strHost, strPort).GetString(), reason.GetString());
        AfxMessageBox(message, MB_ICONHAND, 0);
        if (bLogFailure)
            strLine.Format("TarnLink Status>TLS failed: %s; connection closed\r\n", reason.GetString());
    } else {
        strLine = bLogFailure ? "TarnLink Status>TLS certificate not accepted; connection closed\r\n" : "refused";
    }
    return FALSE;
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
    pFrame->m_pSocket->Close();
    pFrame->DestroySocket();
}

void CTarnlinkView::OnClearLog()
{
    SetWindowText("");
}

void CTarnlinkView::OnOpenScript()
{
    CMainFrame* pFrame = MainFrame();
    CFileDialog dialog(TRUE, "txt", nullptr, OFN_LONGNAMES, "Text Files (*.txt)|*.txt| All Files (*.*)|*.*||", nullptr);
    if (dialog.DoModal() != IDOK)
        return;
    if (!pFrame->m_pSocket)
        return;

    CString path = dialog.GetPathName();
    FILE* script = OpenScript(path);
    if (!script)
        return;

    // Each line is logged once it has gone out whole; a line that could not
    // be sent stops the script there.
    // The entries of one write go into the log in one append: the same bytes
    // as an append for each prefix and line and each CR LF.
    // A line whose entry the log cannot hold is not sent at all.
    std::string entries;
    const auto logLimit = static_cast<std::size_t>(SendMessage(EM_GETLIMITTEXT));
    const std::size_t entryFrame = std::strlen(kScriptPrefix) + 2;
    LineBatch batch(
        pFrame->m_pSocket,
        [this, &entries](const std::vector<std::string_view>& lines) {
            entries.clear();
            for (std::string_view line : lines) {
                entries += kScriptPrefix;
                entries.append(line);
                entries += "\r\n";
            }
            AppendText(entries.data(), entries.size());
        },
        logLimit > entryFrame ? logLimit - entryFrame : 0);
    ScriptReader reader;
    auto sendLine = [&batch](std::string_view line, long lineNumber) { return batch.Add(line, lineNumber) != FALSE; };
    bool sent = true;
    char chunk[64 * 1024];
    size_t count;
    while (sent && (count = std::fread(chunk, 1, sizeof chunk, script)) > 0)
        sent = reader.Feed(chunk, count, sendLine);
    std::fclose(script);
    if (sent && batch.Flush())
        return;
    CString message;
    message.Format("The script stopped at its line %ld, which was not sent whole: %s.", batch.FailedLine(),
        batch.Reason().GetString());
    AfxMessageBox(message, MB_ICONHAND, 0);
}

LRESULT CTarnlinkView::OnSocketEvent(WPARAM, LPARAM lParam)
{
    CMainFrame* pFrame = MainFrame();
    switch (winsock::WSAGETSELECTEVENT(lParam)) {
    case winsock::FD_READ: {
        // A read with no socket object to read from is dropped.
        if (!pFrame->m_pSocket)
            break;
        char buffer[1024 + 1] = {};
        int received = pFrame->m_pSocket->Receive(buffer, 1024, 0);
        if (received <= 0)
            break;
        // Every byte received is shown, a NUL byte too. The pieces of one
        // read go into the log in one append, each with its CR LF; they take
        // at most half as much again as the read (pieces of one byte between
        // LFs), and two bytes more.
        char shown[1024 * 3 / 2 + 2];
        std::size_t length = 0;
        SplitAtLineFeeds(buffer, received, [&shown, &length](const char* piece, int pieceLength) {
            std::memcpy(shown + length, piece, static_cast<std::size_t>(pieceLength));
            length += pieceLength;
            shown[length++] = '\r';
            shown[length++] = '\n';
        });
        if (length > 0)
            AppendText(shown, length);
        break;
    }
    case winsock::FD_OOB:
        m_eventBoxes.Announce("OOB");
        break;
    case winsock::FD_ACCEPT:
        m_eventBoxes.Announce("ACCEPT");
        break;
    case winsock::FD_CLOSE:
        if (IsTlsTruncated(pFrame->m_pSocket))
            AppendText("TarnLink Status>Connection closed by server without ending TLS (data may be cut short)\r\n");
        AppendText("TarnLink Status>Connection closed by server\r\n");
        pFrame->DestroySocket();
        break;
    default:
        break;
    }
    return 0;
}
