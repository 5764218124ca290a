#pragma once

// CConnectDlg: the connect dialog. It collects the host, the port and whether
// to clear the log first; it checks nothing but two lengths.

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

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnConnectHelp();

    DECLARE_MESSAGE_MAP()
};
