/*
 * Declares a modal-style dialog class with its own data exchange and message map.
 */
#pragma once

// CAboutDlg: the About box.

#include "framework/Dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
