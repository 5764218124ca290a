/*
 * Runs the main window: a log pane above an input pane, a status bar, and the socket and listener
 * that the frame owns. Whether these two exist governs the connection text and which connection
 * commands are enabled. Opening a menu makes the log pane active so that its commands are reached,
 * and m_pEditPane keeps the pane left behind until a command is carried out or a key is pressed.
 * Socket notices go on to the log pane, and the line end is kept in that pane's exchange and in
 * the profile.
 */
#include "shell/MainFrame.h"

#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "exchange/LineEnd.h"
#include "framework/View.h"
#include "framework/WinApp.h"
#include "resources/Resource.h"
#include "shell/SendView.h"
#include "shell/TarnlinkView.h"

#include <optional>

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_UPDATE_COMMAND_UI(ID_CONNECTION_CLOSE, OnUpdateConnectionClose)
ON_UPDATE_COMMAND_UI(ID_CONNECTION_MAKE, OnUpdateConnectionMake)
ON_WM_NCLBUTTONDOWN()
ON_WM_INITMENU()
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
ON_UPDATE_COMMAND_UI(ID_CONNECTION_MAKE_TLS, OnUpdateConnectionMake)
ON_UPDATE_COMMAND_UI(ID_CONNECTION_START_TLS, OnUpdateConnectionStartTls)
ON_UPDATE_COMMAND_UI(ID_CONNECTION_VIEW_CERTIFICATE, OnUpdateConnectionViewCertificate)
ON_UPDATE_COMMAND_UI(ID_CONNECTION_LISTEN, OnUpdateConnectionMake)
ON_COMMAND(ID_EDIT_FIND, OnEditFind)
ON_COMMAND(ID_VIEW_REMEMBER_TYPED_LINES, OnViewRememberTypedLines)
ON_UPDATE_COMMAND_UI(ID_VIEW_REMEMBER_TYPED_LINES, OnUpdateViewRememberTypedLines)
ON_COMMAND_RANGE(ID_CONNECTION_LINE_END_CRLF, ID_CONNECTION_LINE_END_NONE, OnLineEnd)
ON_UPDATE_COMMAND_UI_RANGE(ID_CONNECTION_LINE_END_CRLF, ID_CONNECTION_LINE_END_NONE, OnUpdateLineEnd)
ON_COMMAND(ID_CONNECTION_SEND_ESCAPES, OnSendEscapes)
ON_UPDATE_COMMAND_UI(ID_CONNECTION_SEND_ESCAPES, OnUpdateSendEscapes)
ON_COMMAND(ID_HELP_FINDER, CFrameWnd::OnHelpFinder)
ON_COMMAND(ID_HELP, CFrameWnd::OnHelp)
ON_COMMAND(ID_CONTEXT_HELP, CFrameWnd::OnContextHelp)
ON_COMMAND(ID_DEFAULT_HELP, CFrameWnd::OnHelpFinder)
END_MESSAGE_MAP()

namespace {

// Pane 1 is the connection's; FitPaneTo and SetPaneText address it by that index.
const UINT kIndicators[] = { ID_SEPARATOR, ID_INDICATOR_CONNECTION };

const char kConnectSection[] = "Connect";
const char kLineEndEntry[] = "LineEnd";

// The Line End items are in the order of the line ends.
static_assert(ID_CONNECTION_LINE_END_LF - ID_CONNECTION_LINE_END_CRLF == static_cast<UINT>(LineEnd::lf)
    && ID_CONNECTION_LINE_END_CR - ID_CONNECTION_LINE_END_CRLF == static_cast<UINT>(LineEnd::cr)
    && ID_CONNECTION_LINE_END_NONE - ID_CONNECTION_LINE_END_CRLF == static_cast<UINT>(LineEnd::none));

LineEnd LineEndOfCommand(UINT nID)
{
    // The command for CR LF gives 0, and the assertion above ties the other three to their values.
    // The ID must lie in that range.
    return static_cast<LineEnd>(nID - ID_CONNECTION_LINE_END_CRLF);
}

bool IsEditCommand(UINT nID)
{
    // Find is not among them, as OnEditFind sends it to the log from either pane.
    return nID == ID_EDIT_UNDO || nID == ID_EDIT_CUT || nID == ID_EDIT_COPY || nID == ID_EDIT_PASTE
        || nID == ID_EDIT_SELECT_ALL;
}

} // namespace

CMainFrame::CMainFrame()
{
    m_pSocket = nullptr;
    m_pListener = nullptr;
}

CMainFrame::~CMainFrame()
{
    // The socket objects' windows went down with the frame's; deleting them
    // closes their sockets, so that no port stays open.
    delete m_pSocket;
    delete m_pListener;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    // The caption stays the application's title, whatever the document.
    cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Three quarters of the screen, centred: 1920 by 1080 gives a window of 1440 by 810 at 240,
    // 135.
    cs.cx = screenWidth * 3 / 4;
    cs.cy = screenHeight * 3 / 4;
    cs.x = (screenWidth - cs.cx) / 2;
    cs.y = (screenHeight - cs.cy) / 2;
    return CFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    // The base class builds the client area through OnCreateClient, so the log pane exists from
    // here on. Returning -1 from this or a later step makes the window's creation fail.
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR))
        return -1;
    if (!m_wndStatusBar.SetIndicators(kIndicators, sizeof kIndicators / sizeof kIndicators[0]))
        return -1;
    // The connection pane shows its longest text whole as well.
    m_wndStatusBar.FitPaneTo(1, "Connected (TLS), no line end");
    // The line end chosen before.
    const CString word = AfxGetApp()->GetProfileString(kConnectSection, kLineEndEntry, "");
    // An empty word, or one that LineEndFromWord does not know, leaves the exchange's own line
    // end. This comes before ShowConnectionState, which reads the line end back for the pane.
    if (std::optional<LineEnd> lineEnd = LineEndFromWord(word.GetString()))
        GetLogPane()->GetExchange()->SetLineEnd(*lineEnd);
    ShowConnectionState(AfxFindString(ID_INDICATOR_CONNECTION));
    return 0;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext)
{
    if (!m_wndSplitter.CreateStatic(this, 2, 1, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
        return FALSE;
    CRect client;
    GetClientRect(&client);
    // The log gets the client height less 100, say 500 of 600, and the rest is left for the input
    // row below.
    if (!m_wndSplitter.CreateView(
            0, 0, RUNTIME_CLASS(CTarnlinkView), CSize(client.Width(), client.Height() - 100), pContext))
        return FALSE;
    if (!m_wndSplitter.CreateView(1, 0, RUNTIME_CLASS(CSendView), CSize(0, 0), pContext))
        return FALSE;
    // Named for a screen reader: an edit view's text is its content.
    m_wndSplitter.GetPane(0, 0)->SetAccessibleText(
        "Log", "The transcript of the connection: lines sent, data received and connection events.");
    m_wndSplitter.GetPane(1, 0)->SetAccessibleText("Input", "The line to send: Enter sends it, followed by CR LF.");
    SetActiveView(GetLogPane(), TRUE);
    return TRUE;
}

CTarnlinkView* CMainFrame::GetLogPane() const
{
    // The cast is unchecked and holds because OnCreateClient puts a CTarnlinkView in row 0; the
    // splitter's panes must exist by now.
    return static_cast<CTarnlinkView*>(m_wndSplitter.GetPane(0, 0));
}

CSendView* CMainFrame::GetInputPane() const
{
    return static_cast<CSendView*>(m_wndSplitter.GetPane(1, 0));
}

void CMainFrame::CreateSocket()
{
    // The pointer is overwritten, so an earlier socket must have gone through DestroySocket first.
    m_pSocket = new CSocketWnd(this);
    ShowConnectionState("Connected");
}

void CMainFrame::DestroySocket()
{
    if (m_pSocket) {
        // The window goes before the object. With no socket the steps after this block still run,
        // and a listener that is still there brings back "Listening".
        m_pSocket->DestroyWindow();
        delete m_pSocket;
    }
    m_pSocket = nullptr;
    SetActiveView(GetLogPane(), TRUE);
    ShowConnectionState(m_pListener ? "Listening" : "No connection");
}

void CMainFrame::CreateListener(CListenSocket::Owner* pOwner)
{
    m_pListener = new CListenSocket(this, pOwner);
    // An open connection keeps its own text in the pane when listening starts.
    if (!m_pSocket)
        ShowConnectionState("Listening");
}

void CMainFrame::DestroyListener()
{
    if (m_pListener) {
        m_pListener->DestroyWindow();
        delete m_pListener;
    }
    m_pListener = nullptr;
    if (!m_pSocket)
        ShowConnectionState("No connection");
}

void CMainFrame::OnUpdateConnectionClose(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_pSocket != nullptr || m_pListener != nullptr);
}

void CMainFrame::OnUpdateConnectionMake(CCmdUI* pCmdUI)
{
    // Serves Make, its TLS form and Listen: none is offered while a socket or a listener exists.
    pCmdUI->Enable(m_pSocket == nullptr && m_pListener == nullptr);
}

void CMainFrame::OnUpdateConnectionStartTls(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_pSocket != nullptr && m_pSocket->m_hSocket != winsock::INVALID_SOCKET && !IsTlsOn(m_pSocket));
}

void CMainFrame::OnUpdateConnectionViewCertificate(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(IsTlsOn(m_pSocket));
}

void CMainFrame::ShowTlsOn()
{
    ShowConnectionState("Connected (TLS)");
}

void CMainFrame::ShowConnectionState(LPCTSTR lpszState)
{
    // Kept without the line end, so that OnLineEnd can show the same state again with another
    // suffix. CR LF adds no suffix.
    m_strConnectionState = lpszState;
    CString text = m_strConnectionState;
    const LineEnd lineEnd = GetLogPane()->GetExchange()->GetLineEnd();
    if (lineEnd != LineEnd::crlf)
        text += CString(", ") + LineEndName(lineEnd);
    m_wndStatusBar.SetPaneText(1, text, TRUE);
}

void CMainFrame::OnNcLButtonDown(UINT nHitTest, CPoint point)
{
    // The log pane handles the connection, script and view commands: make
    // it the active view before a menu opens.
    m_pEditPane = GetActiveView();
    SetActiveView(GetLogPane(), TRUE);
    CFrameWnd::OnNcLButtonDown(nHitTest, point);
}

// A mouse press has already stored the pane and made the log active, so m_pEditPane is set here
// only while it is null; otherwise the log pane would replace the one the user left.
void CMainFrame::OnInitMenu(CMenu* pMenu)
{
    // The menu bar opened from the keyboard reaches the log pane's commands
    // as a press on it does.
    if (!m_pEditPane)
        m_pEditPane = GetActiveView();
    SetActiveView(static_cast<CView*>(m_wndSplitter.GetPane(0, 0)), TRUE);
    CFrameWnd::OnInitMenu(pMenu);
}

BOOL CMainFrame::PreTranslateMessage(MSG* pMsg)
{
    // A key the window gets belongs to the pane that has the focus.
    if (pMsg->message == WM_KEYDOWN)
        m_pEditPane = nullptr;
    return CFrameWnd::PreTranslateMessage(pMsg);
}

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // The Edit menu's commands act on the pane the user was in before the
    // menu bar made the log pane active, as their keys do there; a command
    // chosen gives that pane back the focus.
    CView* pEditPane = m_pEditPane;
    // CN_COMMAND without handler info is a command being run; with it, or with another code, the
    // frame is merely being asked about the command.
    const bool bCarriedOut = nCode == CN_COMMAND && !pHandlerInfo;
    if (bCarriedOut)
        m_pEditPane = nullptr;
    // A command being run first makes the old pane active, and the base class then routes it
    // there. A query goes straight to that pane, so that an item such as Copy follows its state
    // while the log stays active; if the pane does not answer, the usual route is taken.
    if (pEditPane && pEditPane != GetActiveView() && IsEditCommand(nID)) {
        if (bCarriedOut)
            SetActiveView(pEditPane, TRUE);
        else if (pEditPane->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
            return TRUE;
    }
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

LRESULT CMainFrame::OnSocketNotify(WPARAM wParam, LPARAM lParam)
{
    GetLogPane()->SendMessage(WM_SOCKET_NOTIFY, wParam, lParam);
    return 0;
}

void CMainFrame::OnEditFind()
{
    // Find looks in the log, whichever pane is active.
    GetLogPane()->OnEditFind();
}

void CMainFrame::OnViewRememberTypedLines()
{
    GetInputPane()->SetRememberTypedLines(!GetInputPane()->GetRememberTypedLines());
}

void CMainFrame::OnUpdateViewRememberTypedLines(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(GetInputPane()->GetRememberTypedLines());
}

void CMainFrame::OnLineEnd(UINT nID)
{
    CConnectionExchange* pExchange = GetLogPane()->GetExchange();
    const LineEnd lineEnd = LineEndOfCommand(nID);
    // Choosing the current line end again writes neither a log line nor the profile.
    if (lineEnd == pExchange->GetLineEnd())
        return;
    pExchange->SetLineEnd(lineEnd);
    CString line;
    if (lineEnd == LineEnd::none)
        line = "TarnLink Status>Lines now have no line end\r\n";
    else
        line.Format("TarnLink Status>Lines now end with %s\r\n", LineEndName(lineEnd));
    GetLogPane()->AppendText(line, CExchangeOwner::logStatus);
    ShowConnectionState(m_strConnectionState);
    AfxGetApp()->WriteProfileString(kConnectSection, kLineEndEntry, LineEndWord(lineEnd));
}

void CMainFrame::OnUpdateLineEnd(CCmdUI* pCmdUI)
{
    // Runs for each of the four items and marks the one whose ID maps to the current line end.
    pCmdUI->SetRadio(GetLogPane()->GetExchange()->GetLineEnd() == LineEndOfCommand(pCmdUI->m_nID));
}

void CMainFrame::OnSendEscapes()
{
    GetInputPane()->SetSendEscapes(!GetInputPane()->GetSendEscapes());
}

void CMainFrame::OnUpdateSendEscapes(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(GetInputPane()->GetSendEscapes());
}
