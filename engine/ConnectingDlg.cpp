/*
 * Formats the sentence for the chosen stage when the box is constructed, and puts it into the text
 * control in OnInitDialog, once that control exists.
 */
#include "engine/ConnectingDlg.h"

#include "resources/Resource.h"

CConnectingDlg::CConnectingDlg(LPCTSTR lpszHost, LPCTSTR lpszPort, Stage stage)
    : CDialog(IDD_CONNECTING)
{
    m_strText.Format(
        stage == Stage::Connecting ? "Connecting to %s, port %s..." : "Starting TLS with %s, port %s...", lpszHost,
        lpszPort);
}

CConnectingDlg::~CConnectingDlg() = default;

BOOL CConnectingDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_CONNECTING_TEXT, m_strText);
    return TRUE;
}
