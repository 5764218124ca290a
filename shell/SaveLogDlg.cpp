/*
 * Turns the buttons of a prompt into a result: Save and Don't Save both go through Answer, which
 * copies the check box into m_bDontAskAgain and closes the dialog with the button's ID.
 */
#include "shell/SaveLogDlg.h"

#include "framework/DataExchange.h"
#include "resources/Resource.h"

BEGIN_MESSAGE_MAP(CSaveLogDlg, CDialog)
ON_BN_CLICKED(IDYES, OnSave)
ON_BN_CLICKED(IDNO, OnDontSave)
END_MESSAGE_MAP()

CSaveLogDlg::CSaveLogDlg(CWnd* pParent)
    : CDialog(IDD_SAVE_LOG, pParent)
{
}

CSaveLogDlg::~CSaveLogDlg() = default;

BOOL CSaveLogDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Enter, or a hasty key, keeps the log.
    GotoDlgCtrl(GetDlgItem(IDCANCEL));
    // FALSE keeps the focus just set; TRUE would let the dialog choose its own.
    return FALSE;
}

void CSaveLogDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_SAVE_LOG_DONT_ASK, m_bDontAskAgain);
}

void CSaveLogDlg::OnSave()
{
    Answer(IDYES);
}

void CSaveLogDlg::OnDontSave()
{
    Answer(IDNO);
}

void CSaveLogDlg::Answer(int nResult)
{
    if (UpdateData(TRUE))
        EndDialog(nResult);
}
