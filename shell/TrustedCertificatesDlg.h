#pragma once

// CTrustedCertificatesDlg: Connection > Trusted Certificates...: the
// certificates always trusted for a host and port, though they do not
// verify, each with its subject, fingerprint and when it was trusted, and
// Forget for the one chosen.

#include "engine/TlsStart.h"
#include "framework/Dialog.h"

#include <vector>

class CTrustedCertificatesDlg : public CDialog {
public:
    explicit CTrustedCertificatesDlg(CWnd* pParent = nullptr);
    ~CTrustedCertificatesDlg() override;

    // A list entry's text for the certificate.
    static CString Describe(const TrustedCertificate& certificate);

protected:
    BOOL OnInitDialog() override;
    void OnForget();
    void OnSelectionChanged();
    void OnTrustedHelp();

    DECLARE_MESSAGE_MAP()

private:
    // Fills the list from the profile, the entry at nSelect chosen.
    void Fill(int nSelect);

    std::vector<TrustedCertificate> m_certificates;
};
