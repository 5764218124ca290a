#pragma once

// CSplitterWnd: a static splitter whose panes are views in rows and columns.
// A row keeps the height it was given; the last row takes the rest.

#include "framework/Wnd.h"

struct CCreateContext;

class CSplitterWnd : public CWnd {
    DECLARE_DYNAMIC(CSplitterWnd)

public:
    CSplitterWnd();
    ~CSplitterWnd() override;

    BOOL CreateStatic(
        CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle = WS_CHILD | WS_VISIBLE, UINT nID = AFX_IDW_PANE_FIRST);
    // Creates the pane at row, col as a view of the context's document; the
    // initial size's height becomes the row's height.
    virtual BOOL CreateView(int row, int col, const CRuntimeClass* pViewClass, SIZE sizeInit, CCreateContext* pContext);
    CWnd* GetPane(int row, int col) const;
    int IdFromRowCol(int row, int col) const;
    void GetRowInfo(int row, int& cyCur, int& cyMin) const;
    void RecalcLayout();
    // Makes the next (or previous) pane the frame's active view.
    virtual void ActivateNext(BOOL bPrev = FALSE);

protected:
    afx::NativePeer* CreateNativePeer(const CREATESTRUCT& cs) override;

private:
    int m_nRows = 0;
    int m_nCols = 0;
};
