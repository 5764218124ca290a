#pragma once

// CConnectDlg: the connect dialog. It collects the host, the port and whether
// to clear the log first; it checks nothing but two lengths. Its caller may
// give it another title and the box to start in.

#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "resources/Resource.h"

class CConnectDlg : public CDialog {
public:
    explicit CConnectDlg(CWnd* pParent = nullptr);
    ~CConnectDlg() override;

    CString m_strHost;
    BOOL m_bClearWindow = FALSE;
    CString m_strPort;
    // The title in place of the template's, when not empty.
    CString m_strTitle;
    // The control that has the focus when the dialog opens; 0 for the
    // first (the host box).
    int m_nFocusID = 0;

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnConnectHelp();

    DECLARE_MESSAGE_MAP()
};
