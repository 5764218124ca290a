#pragma once

// CTarnlinkView: the log pane. It holds the transcript of the connection,
// drives the connection from the user's side and shows what the peer sends.

#include "exchange/EventBoxes.h"
#include "framework/EditView.h"

#include <cstddef>

class CTarnlinkDoc;

class CTarnlinkView : public CEditView {
    DECLARE_DYNCREATE(CTarnlinkView)

public:
    ~CTarnlinkView() override;

    CTarnlinkDoc* GetDocument() const;

    // Appends text at the very end of the log and leaves the document
    // unmodified: the system's own texts end at their NUL; received data and
    // script lines are appended with their length, NUL bytes included.
    void AppendText(LPCTSTR lpszText);
    void AppendText(LPCTSTR lpBytes, std::size_t nLength);

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnDraw(CDC* pDC) override;

protected:
    CTarnlinkView();

    void OnMakeConnection();
    void OnCloseConnection();
    void OnClearLog();
    void OnOpenScript();
    LRESULT OnSocketEvent(WPARAM wParam, LPARAM lParam);

    // Display choices, each kept in the profile.
    void OnViewControlChars();
    void OnUpdateViewControlChars(CCmdUI* pCmdUI);
    void OnViewFont();
    void OnViewArrivalTimes();
    void OnUpdateViewArrivalTimes(CCmdUI* pCmdUI);

public:
    // Opens the find bar under the log.
    void OnEditFind();

protected:
    DECLARE_MESSAGE_MAP()

private:
    EventBoxes m_eventBoxes;
};
