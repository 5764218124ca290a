#pragma once

// CMainFrame: the main window. It owns the connection's socket object, shows
// the connection state in the status bar, splits its client area into the
// log pane over the input pane, and passes socket notifications to the log
// pane.

#include "engine/ListenSocket.h"
#include "framework/FrameWnd.h"
#include "framework/SplitterWnd.h"
#include "framework/StatusBar.h"

class CSendView;
class CSocketWnd;
class CTarnlinkView;

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)

public:
    ~CMainFrame() override;

    CSplitterWnd m_wndSplitter;
    // The socket object of the current connection; null when there is none.
    CSocketWnd* m_pSocket;

    // The listener while TarnLink listens for a connection; null otherwise.
    // It lives beside a connection it accepted when it keeps listening.
    CListenSocket* m_pListener;

    void CreateSocket();
    void DestroySocket();
    // The connection pane reads "Listening" while a listener lives and no
    // connection does.
    void CreateListener(CListenSocket::Owner* pOwner);
    void DestroyListener();
    // The connection pane reads "Connected (TLS)" while TLS carries the
    // connection; DestroySocket sets it back.
    void ShowTlsOn();
    // The connection pane: the state, and after it the line end when it is
    // not CR LF ("Connected, LF").
    void ShowConnectionState(LPCTSTR lpszState);

    // The log pane: the splitter's top pane; the input pane under it.
    CTarnlinkView* GetLogPane() const;
    CSendView* GetInputPane() const;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

protected:
    CMainFrame();

    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnUpdateConnectionClose(CCmdUI* pCmdUI);
    void OnUpdateConnectionMake(CCmdUI* pCmdUI);
    void OnUpdateConnectionStartTls(CCmdUI* pCmdUI);
    void OnUpdateConnectionViewCertificate(CCmdUI* pCmdUI);
    void OnNcLButtonDown(UINT nHitTest, CPoint point);
    void OnInitMenu(CMenu* pMenu);
    LRESULT OnSocketNotify(WPARAM wParam, LPARAM lParam);
    void OnEditFind();
    void OnViewRememberTypedLines();
    void OnUpdateViewRememberTypedLines(CCmdUI* pCmdUI);
    void OnLineEnd(UINT nID);
    void OnUpdateLineEnd(CCmdUI* pCmdUI);
    void OnSendEscapes();
    void OnUpdateSendEscapes(CCmdUI* pCmdUI);

    CStatusBar m_wndStatusBar;

    DECLARE_MESSAGE_MAP()

private:
    // The pane the user was in when the menu bar made the log pane active:
    // the Edit menu acts on it. Null once a key or a command has come since.
    CView* m_pEditPane = nullptr;
    // The connection's state as the pane shows it before the line end.
    CString m_strConnectionState;
};
