#pragma once

// CAskLineDlg: the box that asks for the line a script's ;!ask stands for (a
// password, say). What is typed shows as marks; OK sends it, Cancel stops the
// script.

#include "framework/Dialog.h"

class CAskLineDlg : public CDialog {
public:
    explicit CAskLineDlg(CWnd* pParent = nullptr);
    ~CAskLineDlg() override;

    // Shown above the box: which script line asks, and its prompt.
    CString m_strPrompt;
    // The line typed, once the box ended with OK.
    CString m_strLine;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
};
