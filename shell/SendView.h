#pragma once

// CSendView: the input pane. Enter sends its whole text, then CR LF, echoes
// it in the log and empties it; without a connection the text stays. What is
// typed here is not the document's: it never makes the log unsaved.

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
    void OnEditChange() override;

    DECLARE_MESSAGE_MAP()
};
