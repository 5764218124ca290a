#pragma once

// CConnectingDlg: the small modal box that a connect attempt shows over the
// main window once it has taken a moment: "Connecting to HOST, port
// PORT..." and Cancel. The attempt ends it when it is over; Cancel, Esc and
// the close box end it as IDCANCEL.

#include "framework/Dialog.h"

class CConnectingDlg : public CDialog {
public:
    CConnectingDlg(LPCTSTR lpszHost, LPCTSTR lpszPort);
    ~CConnectingDlg() override;

    BOOL OnInitDialog() override;

private:
    CString m_strText;
};
