/*
 * Handles the keys of the input pane and keeps its two settings and its list of sent lines. Enter
 * takes the whole text through OnChar: escapes become bytes when asked, SendLine sends them, and
 * only after that succeeds is the text logged, remembered and cleared. Up and Down go through
 * Recall, which swaps the pane's text with an entry of m_history. The history file is read in the
 * constructor and rewritten whole by SaveHistory, unless m_bHistoryFileForeign bars it.
 */
#include "shell/SendView.h"

#include "engine/SocketWnd.h"
#include "exchange/LineEnd.h"
#include "exchange/ScriptDirective.h"
#include "exchange/SecretLines.h"
#include "exchange/SendLine.h"
#include "framework/MessageBox.h"
#include "framework/WinApp.h"
#include "shell/MainFrame.h"
#include "shell/TarnlinkView.h"

#include <optional>
#include <string>
#include <string_view>

IMPLEMENT_DYNCREATE(CSendView, CEditView)

BEGIN_MESSAGE_MAP(CSendView, CEditView)
ON_WM_CHAR()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

namespace {

const char kViewSection[] = "View";
const char kRememberEntry[] = "RememberTypedLines";
const char kConnectSection[] = "Connect";
const char kSendEscapesEntry[] = "SendEscapes";

} // namespace

CSendView::CSendView()
{
    if (CWinApp* pApp = AfxGetApp()) {
        // This flag has to be read before the history, since the file is loaded only when the user
        // asked for it.
        m_bRememberTypedLines = pApp->GetProfileInt(kViewSection, kRememberEntry, 0) != 0;
        m_bSendEscapes = pApp->GetProfileInt(kConnectSection, kSendEscapesEntry, 0) != 0;
        if (m_bRememberTypedLines)
            LoadHistory();
    }
}

CSendView::~CSendView() = default;

BOOL CSendView::PreCreateWindow(CREATESTRUCT& cs)
{
    BOOL bResult = CEditView::PreCreateWindow(cs);
    // Editable, several lines, scrolling sideways instead of wrapping.
    cs.style = static_cast<LONG>(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE
        | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL);
    return bResult;
}

void CSendView::OnDraw(CDC*)
{
}

void CSendView::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    // 13 is the carriage return that Enter types. Every other character, and a repeat count other
    // than 1, is left to the edit control.
    if (nChar != 13 || nRepCnt != 1) {
        CEditView::OnChar(nChar, nRepCnt, nFlags);
        return;
    }
    auto* pFrame = static_cast<CMainFrame*>(AfxGetMainWnd());
    // A script's line that waits for room to go out would be cut in two:
    // the typed line stays in the pane, to be sent once the script's is out.
    if (pFrame->m_pSocket && pFrame->GetLogPane()->GetExchange()->IsScriptSending()) {
        MessageBeep(0);
        pFrame->SetMessageText("A script line is waiting to go out: the line was not sent");
        return;
    }
    if (pFrame->m_pSocket) {
        CString text;
        GetWindowText(text);
        // Built with its length, so a NUL inside the text does not end it. From here line becomes
        // the bytes to send, while text stays as typed for the log and the history.
        std::string line(text.GetString(), static_cast<std::size_t>(text.GetLength()));
        if (m_bSendEscapes) {
            // An escape that stands for no byte sends nothing; the line stays.
            std::optional<std::string> bytes = ReadTextEscapes(line);
            if (!bytes) {
                MessageBeep(0);
                pFrame->SetMessageText("Not sent: \\x needs two hex digits after it");
                return;
            }
            line = std::move(*bytes);
        }
        // A line that could not be sent whole is neither echoed as sent nor
        // thrown away: it stays in the pane, to be sent again.
        CTarnlinkView* pLog = pFrame->GetLogPane();
        if (!SendLine(pFrame->m_pSocket, pLog->GetExchange()->GetPeerName(), line.data(), line.size(),
                LineEndBytes(pLog->GetExchange()->GetLineEnd())))
            return;
        pLog->LogTypedLine(text, m_bSendEscapes);
        RememberLine(text);
        SetWindowText("");
    } else {
        // The line stays, to be sent once there is a connection.
        MessageBeep(0);
        pFrame->SetMessageText("Not connected: the line was not sent");
    }
}

void CSendView::OnEditChange()
{
    // The typed line is not the log: it never makes the log unsaved.
}

void CSendView::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    // GetKeyState is negative while a key is down, so this holds only with Shift, Ctrl and Alt all
    // up; with one of them down the arrow is left to the editor.
    const BOOL bPlain = GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
    if (bPlain && (nChar == VK_UP || nChar == VK_DOWN) && Recall(nChar == VK_UP))
        return;
    CEditView::OnKeyDown(nChar, nRepCnt, nFlags);
}

BOOL CSendView::Recall(BOOL bOlder)
{
    CString text;
    GetWindowText(text);
    const std::string shown(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    int start = 0;
    int caret = 0;
    GetSel(start, caret);
    // With the text "ab", LF, "cd" and the caret at 4, before holds the line feed and after is
    // "d": Up stays with the editor, while Down may recall.
    const std::string_view before = std::string_view(shown).substr(0, static_cast<std::size_t>(caret));
    const std::string_view after = std::string_view(shown).substr(static_cast<std::size_t>(caret));
    if ((bOlder ? before : after).find('\n') != std::string_view::npos)
        return FALSE;
    const std::optional<std::string> recalled = bOlder ? m_history.Older(shown) : m_history.Newer(shown);
    if (!recalled)
        return FALSE;
    // An edit like another, which Undo takes back.
    SetSel(0, -1);
    ReplaceSel(recalled->data(), recalled->size(), TRUE);
    // With the caret at the end nothing follows it, so another Down recalls at once; Up does so
    // only when the recalled text is a single line.
    const int end = static_cast<int>(recalled->size());
    SetSel(end, end);
    SendMessage(EM_SCROLLCARET);
    return TRUE;
}

void CSendView::RememberLine(const CString& strText)
{
    const std::string_view line(strText.GetString(), static_cast<std::size_t>(strText.GetLength()));
    auto* pFrame = static_cast<CMainFrame*>(AfxGetMainWnd());
    // FindSecret gets the server's last line as well as the typed one. Its result never stops
    // recall; it only keeps the line out of the file.
    const bool bSecret = FindSecret(line, pFrame->GetLogPane()->GetExchange()->LastServerLine()).has_value();
    m_history.Add(std::string(line), bSecret);
    if (m_bRememberTypedLines)
        SaveHistory();
}

void CSendView::SetRememberTypedLines(BOOL bRemember)
{
    m_bRememberTypedLines = bRemember;
    AfxGetApp()->WriteProfileInt(kViewSection, kRememberEntry, bRemember ? 1 : 0);
    // Turning it on writes the lines of this run at once. Turning it off leaves m_history alone,
    // so recall goes on until the run ends.
    if (bRemember) {
        SaveHistory();
    } else if (!m_bHistoryFileForeign && !AfxRemoveProfileFile(kHistoryFile)) {
        AfxMessageBox("The file of typed lines beside the profile could not be removed.", MB_ICONHAND, 0);
    }
}

void CSendView::SetSendEscapes(BOOL bSend)
{
    m_bSendEscapes = bSend;
    AfxGetApp()->WriteProfileInt(kConnectSection, kSendEscapesEntry, bSend ? 1 : 0);
}

void CSendView::LoadHistory()
{
    std::string bytes;
    // A file that cannot be read is treated like one in another format: the flag is set and, since
    // nothing clears it, this view neither overwrites nor removes the file.
    if (!AfxReadProfileFile(kHistoryFile, bytes)) {
        m_bHistoryFileForeign = TRUE;
        return;
    }
    if (bytes.empty())
        return;
    std::optional<std::deque<SendViewHistory::Line>> lines = SendViewHistory::ReadFile(bytes);
    if (!lines) {
        m_bHistoryFileForeign = TRUE;
        return;
    }
    m_history.SetLines(std::move(*lines));
}

void CSendView::SaveHistory()
{
    if (m_bHistoryFileForeign)
        return;
    CString reason;
    // The write comes first in the condition, so it is tried again after each line even when an
    // earlier one failed; the flag silences only the message.
    if (AfxWriteProfileFile(kHistoryFile, SendViewHistory::WriteFile(m_history.Lines()), &reason)
        || m_bHistoryWriteFailed)
        return;
    m_bHistoryWriteFailed = TRUE;
    CString message;
    message.Format("The typed lines could not be kept for the next start: %s.", reason.GetString());
    AfxMessageBox(message, MB_ICONHAND, 0);
}
