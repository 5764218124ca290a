#pragma once

// CFrameWnd: a top-level window with a menu, an accelerator table, control
// bars along its edges and a client area filled by its first pane. It routes
// commands to the active view, that view's document, itself and the
// application, in that order.

#include "framework/Resources.h"
#include "framework/Wnd.h"

class CView;
class CDocument;
class CDocTemplate;

struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)

public:
    CFrameWnd();
    ~CFrameWnd() override;

    static const CRect rectDefault;

    // Creates the frame from the resources of nIDResource: the menu, the
    // accelerator table, the icon and the title (the first substring of the
    // string nIDResource).
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
        CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    using CWnd::Create;
    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
        const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, UINT nIDMenu = 0, DWORD dwExStyle = 0,
        CCreateContext* pContext = nullptr);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // Builds the client area; the default makes one view from the context.
    virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
    CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);

    // The active view receives commands first.
    CView* GetActiveView() const;
    // With bNotify the view is told and, while the frame is the active
    // window, given the keyboard focus.
    void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
    virtual CDocument* GetActiveDocument();

    // Places the control bars along the edges and the first pane in the rest.
    virtual void RecalcLayout(BOOL bNotify = TRUE);
    virtual void ActivateFrame(int nCmdShow = -1);
    void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle);

    // The message pane of the status bar: a prompt, or the idle message.
    void SetMessageText(LPCTSTR lpszText);
    void SetMessageText(UINT nID);
    CWnd* GetMessageBar();

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void PostNcDestroy() override;

    // Refreshes the items of a menu through the command route.
    void OnInitMenuPopup(CMenu* pPopupMenu);
    CMenu* GetMenu() const;

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnClose();
    void OnDestroy();

    // Help: F1 shows the topic of the current context; Shift+F1 enters the
    // help mode, in which the next click picks the topic.
    void OnHelp();
    void OnContextHelp();
    BOOL m_bHelpMode = FALSE;
    // The help context of the frame itself (the id of its resources).
    UINT m_nIDHelp = 0;

    HACCEL m_hAccelTable = nullptr;
    CString m_strTitle;

protected:
    afx::NativePeer* CreateNativePeer(const CREATESTRUCT& cs) override;

    DECLARE_MESSAGE_MAP()

private:
    CView* m_pViewActive = nullptr;
    CMenu* m_pMenu = nullptr;
    UINT m_nIDMenu = 0;
};

// Translates a key message by an accelerator table into WM_COMMAND for hWnd;
// TRUE when a key of the table matched.
BOOL TranslateAccelerator(HWND hWnd, HACCEL hAccTable, MSG* pMsg);
