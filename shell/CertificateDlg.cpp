/*
 * Builds two texts from a TLS check when the dialog is constructed and puts them into its controls
 * once the window is set up. The user's tick comes back through DoDataExchange into
 * m_bAlwaysTrust, for the caller to read. The strings are the dialog's own, so nothing here reads
 * the TlsCheck after construction.
 */
#include "shell/CertificateDlg.h"

#include "framework/DataExchange.h"
#include "framework/WinApp.h"
#include "resources/Resource.h"

BEGIN_MESSAGE_MAP(CCertificateDlg, CDialog)
ON_BN_CLICKED(IDC_CERTIFICATE_HELP, OnCertificateHelp)
END_MESSAGE_MAP()

CCertificateDlg::CCertificateDlg(const TlsCheck& check, CWnd* pParent)
    : CDialog(IDD_CERTIFICATE, pParent)
    , m_strText(Describe(check))
{
    m_strAlways.Format("Always trust this certificate for %s", check.strHostPort.GetString());
}

CCertificateDlg::~CCertificateDlg() = default;

CString CCertificateDlg::Describe(const TlsCheck& check)
{
    const winsock::TlsCertificate& certificate = check.state.certificate;
    CString text;
    // Format takes variable arguments, so each string goes in as a C pointer to match its %s.
    text.Format("The certificate of %s is not trusted: %s.\r\n\r\n"
                "Subject: %s\r\nIssuer: %s\r\nValid from %s to %s\r\nSHA-256 fingerprint:\r\n%s\r\n\r\n"
                "Nothing has been sent over TLS yet.",
        check.strHostPort.GetString(), check.strFailure.GetString(), certificate.subject.c_str(),
        certificate.issuer.c_str(), certificate.notBefore.c_str(), certificate.notAfter.c_str(),
        certificate.fingerprint.c_str());
    return text;
}

BOOL CCertificateDlg::OnInitDialog()
{
    // The base class sets up the dialog before the texts go in, and its result is returned
    // unchanged.
    BOOL result = CDialog::OnInitDialog();
    SetDlgItemText(IDC_CERTIFICATE_TEXT, m_strText);
    SetDlgItemText(IDC_CERTIFICATE_ALWAYS, m_strAlways);
    return result;
}

void CCertificateDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_CERTIFICATE_ALWAYS, m_bAlwaysTrust);
}

void CCertificateDlg::OnCertificateHelp()
{
    AfxGetApp()->WinHelp(HID_BASE_RESOURCE + IDD_CERTIFICATE, HELP_CONTEXT);
}
