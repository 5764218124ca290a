#pragma once

// CKeyPassphraseDlg: asks the passphrase of an encrypted key in a password
// box, when the key is first used. The passphrase unlocks the key for the
// rest of the run and is kept nowhere.

#include "framework/Dialog.h"

class CKeyPassphraseDlg : public CDialog {
public:
    // strWhy: empty the first time; after a passphrase that did not unlock
    // the key, what was wrong.
    CKeyPassphraseDlg(const CString& strKeyFile, const CString& strWhy, CWnd* pParent = nullptr);
    ~CKeyPassphraseDlg() override;

    CString m_strPassphrase;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CString m_strText;
};
