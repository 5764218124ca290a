#pragma once

// CSaveLogDlg: "Save the log before closing it?", asked before a log that
// holds what no file does is closed. Save (IDYES), Don't Save (IDNO) or
// Cancel (IDCANCEL, the default, with the focus), and "Don't ask again".

#include "framework/Dialog.h"

class CSaveLogDlg : public CDialog {
public:
    explicit CSaveLogDlg(CWnd* pParent = nullptr);
    ~CSaveLogDlg() override;

    BOOL m_bDontAskAgain = FALSE;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnSave();
    void OnDontSave();

    DECLARE_MESSAGE_MAP()

private:
    void Answer(int nResult);
};
