#pragma once

// CMainFrame: the main window. It owns the connection's socket object, shows
// the connection state in the status bar, splits its client area into the
// log pane over the input pane, and passes socket notifications to the log
// pane.

#include "engine/ListenSocket.h"
#include "framework/FrameWnd.h"
#include "framework/SplitterWnd.h"
#include "framework/StatusBar.h"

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

    // The log pane: the splitter's top pane.
    CTarnlinkView* GetLogPane() const;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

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

    CStatusBar m_wndStatusBar;

    DECLARE_MESSAGE_MAP()
};
