/*
 * Asks for a key's passphrase under a text fixed at construction, and hands what was typed to the
 * caller in m_strPassphrase.
 */
#include "shell/KeyPassphraseDlg.h"

#include "framework/DataExchange.h"
#include "resources/Resource.h"

CKeyPassphraseDlg::CKeyPassphraseDlg(const CString& strKeyFile, const CString& strWhy, CWnd* pParent)
    : CDialog(IDD_KEY_PASSPHRASE, pParent)
{
    // strWhy decides only which of the two texts is shown; its own words do not appear in the box.
    if (strWhy.IsEmpty())
        m_strText.Format("The key %s is encrypted. Its passphrase unlocks it until TarnLink ends; the passphrase "
                         "is kept nowhere.",
            strKeyFile.GetString());
    else
        m_strText.Format("The passphrase did not unlock the key %s. Try again.", strKeyFile.GetString());
}

CKeyPassphraseDlg::~CKeyPassphraseDlg() = default;

BOOL CKeyPassphraseDlg::OnInitDialog()
{
    SetDlgItemText(IDC_PASSPHRASE_TEXT, m_strText);
    return CDialog::OnInitDialog();
}

void CKeyPassphraseDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_PASSPHRASE, m_strPassphrase);
}
