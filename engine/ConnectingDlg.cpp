#include "engine/ConnectingDlg.h"

#include "resources/Resource.h"

CConnectingDlg::CConnectingDlg(LPCTSTR lpszHost, LPCTSTR lpszPort)
    : CDialog(IDD_CONNECTING)
{
    m_strText.Format("Connecting to %s, port %s...", lpszHost, lpszPort);
}

CConnectingDlg::~CConnectingDlg() = default;

BOOL CConnectingDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_CONNECTING_TEXT, m_strText);
    return TRUE;
}
