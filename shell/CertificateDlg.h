#pragma once

// CCertificateDlg: the box that shows a certificate that did not pass its
// check, why, and what it is, and lets the user connect anyway (this time, or
// always for the host and port) or cancel. Cancel is the default.

#include "engine/TlsStart.h"
#include "framework/Dialog.h"

class CCertificateDlg : public CDialog {
public:
    explicit CCertificateDlg(const TlsCheck& check, CWnd* pParent = nullptr);
    ~CCertificateDlg() override;

    BOOL m_bAlwaysTrust = FALSE;

    // The box's text for the check.
    static CString Describe(const TlsCheck& check);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCertificateHelp();

    DECLARE_MESSAGE_MAP()

private:
    CString m_strText;
    CString m_strAlways;
};
