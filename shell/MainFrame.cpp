#include "shell/MainFrame.h"

#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "framework/View.h"
#include "resources/Resource.h"
#include "shell/SendView.h"
#include "shell/TarnlinkView.h"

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
ON_COMMAND(ID_HELP_FINDER, CFrameWnd::OnHelpFinder)
ON_COMMAND(ID_HELP, CFrameWnd::OnHelp)
ON_COMMAND(ID_CONTEXT_HELP, CFrameWnd::OnContextHelp)
ON_COMMAND(ID_DEFAULT_HELP, CFrameWnd::OnHelpFinder)
END_MESSAGE_MAP()

namespace {

const UINT kIndicators[] = { ID_SEPARATOR, ID_INDICATOR_CONNECTION };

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
    cs.cx = screenWidth * 3 / 4;
    cs.cy = screenHeight * 3 / 4;
    cs.x = (screenWidth - cs.cx) / 2;
    cs.y = (screenHeight - cs.cy) / 2;
    return CFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR))
        return -1;
    if (!m_wndStatusBar.SetIndicators(kIndicators, sizeof kIndicators / sizeof kIndicators[0]))
        return -1;
    // The connection pane shows "Connected (TLS)" whole as well.
    m_wndStatusBar.FitPaneTo(1, "Connected (TLS)");
    return 0;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext)
{
    if (!m_wndSplitter.CreateStatic(this, 2, 1, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
        return FALSE;
    CRect client;
    GetClientRect(&client);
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
    return static_cast<CTarnlinkView*>(m_wndSplitter.GetPane(0, 0));
}

void CMainFrame::CreateSocket()
{
    m_pSocket = new CSocketWnd(this);
    m_wndStatusBar.SetPaneText(1, "Connected", TRUE);
}

void CMainFrame::DestroySocket()
{
    if (m_pSocket) {
        m_pSocket->DestroyWindow();
        delete m_pSocket;
    }
    m_pSocket = nullptr;
    SetActiveView(GetLogPane(), TRUE);
    m_wndStatusBar.SetPaneText(1, m_pListener ? "Listening" : "No connection", TRUE);
}

void CMainFrame::CreateListener(CListenSocket::Owner* pOwner)
{
    m_pListener = new CListenSocket(this, pOwner);
    if (!m_pSocket)
        m_wndStatusBar.SetPaneText(1, "Listening", TRUE);
}

void CMainFrame::DestroyListener()
{
    if (m_pListener) {
        m_pListener->DestroyWindow();
        delete m_pListener;
    }
    m_pListener = nullptr;
    if (!m_pSocket)
        m_wndStatusBar.SetPaneText(1, "No connection", TRUE);
}

void CMainFrame::OnUpdateConnectionClose(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_pSocket != nullptr || m_pListener != nullptr);
}

void CMainFrame::OnUpdateConnectionMake(CCmdUI* pCmdUI)
{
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
    m_wndStatusBar.SetPaneText(1, "Connected (TLS)", TRUE);
}

void CMainFrame::OnNcLButtonDown(UINT nHitTest, CPoint point)
{
    // The log pane handles the connection, script and view commands: make
    // it the active view before a menu opens.
    SetActiveView(GetLogPane(), TRUE);
    CFrameWnd::OnNcLButtonDown(nHitTest, point);
}

void CMainFrame::OnInitMenu(CMenu* pMenu)
{
    // The menu bar opened from the keyboard reaches the log pane's commands
    // as a press on it does.
    SetActiveView(static_cast<CView*>(m_wndSplitter.GetPane(0, 0)), TRUE);
    CFrameWnd::OnInitMenu(pMenu);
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
