#pragma once

// CStatusBar: a bar along the bottom edge of a frame with panes side by side.
// Pane 0 (ID_SEPARATOR) takes the free width and shows the frame's prompts;
// every other pane shows its id's string and is as wide as that string.

#include "framework/Wnd.h"

#include <vector>

class CStatusBar : public CWnd {
    DECLARE_DYNAMIC(CStatusBar)

public:
    CStatusBar();
    ~CStatusBar() override;

    using CWnd::Create;
    virtual BOOL Create(
        CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT nID = AFX_IDW_STATUS_BAR);
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    BOOL SetPaneText(int nIndex, LPCTSTR lpszNewText, BOOL bUpdate = TRUE);
    CString GetPaneText(int nIndex) const;
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    // Widens a pane, if need be, so that it shows lpszText whole.
    void FitPaneTo(int nIndex, LPCTSTR lpszText);
    // The pane's width in pixels.
    int GetPaneWidth(int nIndex) const;

protected:
    afx::NativePeer* CreateNativePeer(const CREATESTRUCT& cs) override;

private:
    struct Pane {
        UINT nID;
        CString strText;
    };
    std::vector<Pane> m_panes;
};
