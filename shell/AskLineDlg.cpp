/*
 * Shows a script's prompt above a masked edit box and carries the typed line back to the caller
 * through m_strLine.
 */
#include "shell/AskLineDlg.h"

#include "framework/DataExchange.h"
#include "resources/Resource.h"

CAskLineDlg::CAskLineDlg(CWnd* pParent)
    : CDialog(IDD_ASK_LINE, pParent)
{
}

CAskLineDlg::~CAskLineDlg() = default;

BOOL CAskLineDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_ASK_PROMPT, m_strPrompt);
    GotoDlgCtrl(GetDlgItem(IDC_ASK_LINE));
    // FALSE keeps the focus set above; TRUE would let the dialog choose it.
    return FALSE;
}

void CAskLineDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ASK_LINE, m_strLine);
}
