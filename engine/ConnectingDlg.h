#pragma once

// CConnectingDlg: the small modal box that a connect attempt shows over the
// main window once it has taken a moment: "Connecting to HOST, port
// PORT..." and Cancel ("Starting TLS with HOST, port PORT..." for a TLS
// handshake). The attempt ends it when it is over; Cancel, Esc and the close
// box end it as IDCANCEL.

#include "framework/Dialog.h"

class CConnectingDlg : public CDialog {
public:
    enum class Stage { Connecting, StartingTls };
    CConnectingDlg(LPCTSTR lpszHost, LPCTSTR lpszPort, Stage stage = Stage::Connecting);
    ~CConnectingDlg() override;

    BOOL OnInitDialog() override;

private:
    CString m_strText;
};
