#include "shell/SendView.h"

#include "engine/SocketWnd.h"
#include "exchange/SendLine.h"
#include "framework/WinApp.h"
#include "shell/MainFrame.h"
#include "shell/TarnlinkView.h"

IMPLEMENT_DYNCREATE(CSendView, CEditView)

BEGIN_MESSAGE_MAP(CSendView, CEditView)
ON_WM_CHAR()
END_MESSAGE_MAP()

CSendView::CSendView() = default;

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
        // A line that could not be sent whole is neither echoed as sent nor
        // thrown away: it stays in the pane, to be sent again.
        if (!SendLine(pFrame->m_pSocket, text.GetString(), static_cast<std::size_t>(text.GetLength())))
            return;
        CTarnlinkView* pLog = pFrame->GetLogPane();
        CString entry = CString("TarnLink Echo>") + text;
        pLog->AppendText(entry.GetString(), static_cast<std::size_t>(entry.GetLength()), CExchangeOwner::logEcho);
        pLog->AppendText("\r\n", CExchangeOwner::logEcho);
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
