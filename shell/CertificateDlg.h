#pragma once

// CCertificateDlg: the box that shows a certificate that did not pass its
// check, why, and what it is, and lets the user connect anyway (this time, or
// always for the host and port) or cancel. Cancel is the default. Where
// another certificate is always trusted for the host and port, the box says
// so and shows the two fingerprints side by side. View Certificate... shows
// the certificate and its chain in full.

#include "engine/TlsStart.h"
#include "framework/Dialog.h"

class CCertificateDlg : public CDialog {
public:
    explicit CCertificateDlg(const TlsCheck& check, CWnd* pParent = nullptr);
    ~CCertificateDlg() override;

    BOOL m_bAlwaysTrust = FALSE;

    // The box's text for the check.
    static CString Describe(const TlsCheck& check);
    // A fingerprint in rows of eight pairs, under its heading.
    static CString FingerprintColumn(LPCTSTR lpszHeading, const CString& strFingerprint);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCertificateHelp();
    void OnViewCertificate();

    DECLARE_MESSAGE_MAP()

private:
    TlsCheck m_check;
    CString m_strText;
    CString m_strAlways;
    CString m_strRemembered;
    CString m_strNew;
};
