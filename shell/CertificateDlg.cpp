/*
 * Turns one failed TLS check into the texts of a warning and shows them in a dialog that asks
 * whether to trust the certificate. The constructor composes the texts, OnInitDialog puts them in
 * the controls, and the tick box comes back in m_bAlwaysTrust. Whether check.strRemembered is
 * empty decides the template, the wording and the two fingerprint columns, so these must keep
 * testing the same thing.
 */
#include "shell/CertificateDlg.h"

#include "framework/DataExchange.h"
#include "framework/WinApp.h"
#include "resources/Resource.h"
#include "shell/CertificateViewDlg.h"

BEGIN_MESSAGE_MAP(CCertificateDlg, CDialog)
ON_BN_CLICKED(IDC_CERTIFICATE_HELP, OnCertificateHelp)
ON_BN_CLICKED(IDC_CERTIFICATE_VIEW, OnViewCertificate)
END_MESSAGE_MAP()

CCertificateDlg::CCertificateDlg(const TlsCheck& check, CWnd* pParent)
    : CDialog(check.strRemembered.IsEmpty() ? IDD_CERTIFICATE : IDD_CERTIFICATE_CHANGED, pParent)
    , m_check(check)
    , m_strText(Describe(check))
{
    m_strAlways.Format("Always trust this certificate for %s", check.strHostPort.GetString());
    if (!check.strRemembered.IsEmpty()) {
        m_strRemembered = FingerprintColumn("Always trusted until now:", check.strRemembered);
        m_strNew = FingerprintColumn("This certificate:", check.state.certificate.fingerprint.c_str());
    }
}

CCertificateDlg::~CCertificateDlg() = default;

CString CCertificateDlg::Describe(const TlsCheck& check)
{
    const winsock::TlsCertificate& certificate = check.state.certificate;
    CString text;
    text.Format(
        "The certificate of %s is not trusted: %s.\r\n", check.strHostPort.GetString(), check.strFailure.GetString());
    CString what;
    what.Format("\r\nSubject: %s\r\nIssuer: %s\r\nValid from %s to %s\r\n", certificate.subject.c_str(),
        certificate.issuer.c_str(), certificate.notBefore.c_str(), certificate.notAfter.c_str());
    // With a remembered certificate the new fingerprint is left out here, because m_strNew shows
    // it in a column of its own next to the old one.
    if (check.strRemembered.IsEmpty()) {
        what += "SHA-256 fingerprint:\r\n" + CString(certificate.fingerprint.c_str()) + "\r\n";
    } else {
        CString changed;
        changed.Format("It is not the certificate always trusted for %s: their SHA-256 fingerprints are below.\r\n",
            check.strHostPort.GetString());
        text += changed;
    }
    return text + what + "\r\nNothing has been sent over TLS yet.";
}

CString CCertificateDlg::FingerprintColumn(LPCTSTR lpszHeading, const CString& strFingerprint)
{
    // "AA:BB:..." has three characters a pair; eight pairs make a row.
    constexpr int kRow = 8 * 3;
    CString column = lpszHeading;
    // The 32 pairs of a SHA-256 fingerprint make 95 characters, so at takes 0, 24, 48 and 72 and
    // gives four rows of 23 characters. An empty fingerprint leaves the heading alone.
    for (int at = 0; at < strFingerprint.GetLength(); at += kRow) {
        // Without the colon that joins it to the next row.
        column += "\r\n" + strFingerprint.Mid(at, kRow - 1);
    }
    return column;
}

BOOL CCertificateDlg::OnInitDialog()
{
    BOOL result = CDialog::OnInitDialog();
    SetDlgItemText(IDC_CERTIFICATE_TEXT, m_strText);
    SetDlgItemText(IDC_CERTIFICATE_ALWAYS, m_strAlways);
    // The heading makes m_strRemembered non-empty whenever the constructor chose
    // IDD_CERTIFICATE_CHANGED, so this test tells which template is open.
    if (!m_strRemembered.IsEmpty()) {
        SetDlgItemText(IDC_CERTIFICATE_REMEMBERED, m_strRemembered);
        SetDlgItemText(IDC_CERTIFICATE_NEW, m_strNew);
    }
    return result;
}

void CCertificateDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_CERTIFICATE_ALWAYS, m_bAlwaysTrust);
}

void CCertificateDlg::OnViewCertificate()
{
    CCertificateViewDlg view(m_check.state, m_check.strHostPort, this);
    view.DoModal();
}

void CCertificateDlg::OnCertificateHelp()
{
    // Both templates open the help topic of IDD_CERTIFICATE.
    AfxGetApp()->WinHelp(HID_BASE_RESOURCE + IDD_CERTIFICATE, HELP_CONTEXT);
}
