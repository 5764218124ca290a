#pragma once

// CSendView: the input pane. Enter sends its whole text, then CR LF, echoes
// it in the log and empties it.

#include "framework/EditView.h"

class CSendView : public CEditView {
    DECLARE_DYNCREATE(CSendView)

public:
    ~CSendView() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnDraw(CDC* pDC) override;

protected:
    CSendView();

    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);

    DECLARE_MESSAGE_MAP()
};
