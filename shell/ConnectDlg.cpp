/*
 * Moves the host, the port and the clear choice between the dialog's controls and the members its
 * caller reads, and applies the caller's title and starting control when it opens.
 */
#include "shell/ConnectDlg.h"

#include "framework/DataExchange.h"
#include "framework/WinApp.h"

BEGIN_MESSAGE_MAP(CConnectDlg, CDialog)
ON_BN_CLICKED(IDC_CONNECT_HELP, OnConnectHelp)
END_MESSAGE_MAP()

CConnectDlg::CConnectDlg(CWnd* pParent)
    : CDialog(IDD_CONNECT, pParent)
{
}

CConnectDlg::~CConnectDlg() = default;

BOOL CConnectDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!m_strTitle.IsEmpty())
        SetWindowText(m_strTitle);
    if (CWnd* pFocus = m_nFocusID ? GetDlgItem(m_nFocusID) : nullptr) {
        GotoDlgCtrl(pFocus);
        // FALSE tells Windows that the focus is already set; TRUE would let it go to the default
        // control.
        return FALSE;
    }
    return TRUE;
}

void CConnectDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_HOST, m_strHost);
    DDV_MaxChars(pDX, m_strHost, 256);
    DDX_Check(pDX, IDC_CLEAR_WINDOW, m_bClearWindow);
    DDX_Text(pDX, IDC_PORT, m_strPort);
    DDV_MaxChars(pDX, m_strPort, 5);
}

void CConnectDlg::OnConnectHelp()
{
    AfxGetApp()->WinHelp(HID_BASE_RESOURCE + IDD_CONNECT, HELP_CONTEXT);
}
