/*
 * Binds a view's window to a document and to its frame. OnCreate joins the document, the focus and
 * activation handlers keep the frame's active view in step with the keyboard, and commands the
 * view does not handle go on to the document. The object frees itself after its window, so a view
 * must live on the heap.
 */
#include "framework/View.h"

#include "framework/Document.h"
#include "framework/FrameWnd.h"
#include "framework/SplitterWnd.h"

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_COMMAND(ID_NEXT_PANE, OnNextPane)
ON_COMMAND(ID_PREV_PANE, OnPrevPane)
END_MESSAGE_MAP()

CView::CView() = default;

CView::~CView()
{
    // Leaves the document here, so a view deleted without ever having had a window is covered too.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

void CView::OnInitialUpdate()
{
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, CObject*)
{
}

void CView::OnActivateView(BOOL bActivate, CView* pActivateView, CView*)
{
    if (bActivate && pActivateView == this)
        SetFocus();
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs)
{
    return CWnd::PreCreateWindow(cs);
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CView::PostNcDestroy()
{
    delete this;
}

int CView::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    // CSplitterWnd::CreateView passes the context through Create; without one the view joins no
    // document here.
    auto* pContext = static_cast<CCreateContext*>(lpCreateStruct->lpCreateParams);
    if (pContext && pContext->m_pCurrentDoc)
        pContext->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy()
{
    // The frame must let go before PostNcDestroy deletes the view.
    if (CFrameWnd* pFrame = GetParentFrame(); pFrame && pFrame->GetActiveView() == this)
        pFrame->SetActiveView(nullptr, FALSE);
    CWnd::OnDestroy();
}

// An already active view is skipped because OnActivateView sets the focus itself, and the two
// would call each other in turn.
void CView::OnSetFocus(CWnd* pOldWnd)
{
    // The view that has the keyboard focus is the frame's active view.
    if (CFrameWnd* pFrame = GetParentFrame(); pFrame && pFrame->GetActiveView() != this)
        pFrame->SetActiveView(this, FALSE);
    CWnd::OnSetFocus(pOldWnd);
}

void CView::OnNextPane()
{
    if (auto* pSplitter = dynamic_cast<CSplitterWnd*>(GetParent()))
        pSplitter->ActivateNext(FALSE);
}

void CView::OnPrevPane()
{
    if (auto* pSplitter = dynamic_cast<CSplitterWnd*>(GetParent()))
        pSplitter->ActivateNext(TRUE);
}
