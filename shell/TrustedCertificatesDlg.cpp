/*
 * Shows the remembered certificates and lets the user forget them one at a time. m_certificates is
 * a copy of the store in the same order as the list box, so a list index is also a vector index;
 * the list must not sort. Each change goes to the store first, then Fill reads the store anew,
 * rebuilds both and sets the state of the Forget button.
 */
#include "shell/TrustedCertificatesDlg.h"

#include "framework/WinApp.h"
#include "resources/Resource.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CTrustedCertificatesDlg, CDialog)
ON_BN_CLICKED(IDC_TRUSTED_FORGET, OnForget)
ON_LBN_SELCHANGE(IDC_TRUSTED_LIST, OnSelectionChanged)
ON_BN_CLICKED(IDC_TRUSTED_HELP, OnTrustedHelp)
END_MESSAGE_MAP()

CTrustedCertificatesDlg::CTrustedCertificatesDlg(CWnd* pParent)
    : CDialog(IDD_TRUSTED_CERTIFICATES, pParent)
{
}

CTrustedCertificatesDlg::~CTrustedCertificatesDlg() = default;

CString CTrustedCertificatesDlg::Describe(const TrustedCertificate& certificate)
{
    const CString subject = certificate.strSubject.IsEmpty() ? CString("(not known)") : certificate.strSubject;
    const CString trusted = certificate.strTrusted.IsEmpty() ? CString("(not known)") : certificate.strTrusted;
    // A fingerprint of 32 pairs on two lines, the break after the colon of
    // the sixteenth, so that the list needs no scrolling sideways.
    constexpr int kHalf = 16 * 3;
    // 32 pairs with colons take 32 * 3 - 1 = 95 characters: 48 go on the first line and 47 on the
    // second. One of 48 or fewer stays on one line.
    CString fingerprint = certificate.strFingerprint;
    if (fingerprint.GetLength() > kHalf)
        fingerprint = fingerprint.Mid(0, kHalf) + "\r\n" + fingerprint.Mid(kHalf);
    CString text;
    text.Format("%s\r\nSubject: %s\r\nSHA-256: %s\r\nTrusted since %s", certificate.strHostPort.GetString(),
        subject.GetString(), fingerprint.GetString(), trusted.GetString());
    return text;
}

BOOL CTrustedCertificatesDlg::OnInitDialog()
{
    BOOL result = CDialog::OnInitDialog();
    Fill(0);
    return result;
}

void CTrustedCertificatesDlg::Fill(int nSelect)
{
    m_certificates = GetTrustedCertificates();
    CWnd* pList = GetDlgItem(IDC_TRUSTED_LIST);
    pList->SendMessage(LB_RESETCONTENT);
    for (const TrustedCertificate& certificate : m_certificates)
        pList->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Describe(certificate).GetString()));
    const int count = static_cast<int>(m_certificates.size());
    SetDlgItemText(IDC_TRUSTED_LABEL,
        count == 0 ? "No certificate is always trusted. A certificate that does not verify is remembered here when "
                     "you choose Always trust in its box."
                   : "&Certificates always trusted for a host and port, though they do not verify:");
    // The index is held to the last entry: after the last of three is forgotten, nSelect is 2 and
    // count is 2, so entry 1 is chosen. An empty list has nothing to select.
    if (count > 0)
        pList->SendMessage(LB_SETCURSEL, static_cast<WPARAM>(std::min(nSelect, count - 1)));
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the button's state is brought up to date by hand.
    OnSelectionChanged();
}

void CTrustedCertificatesDlg::OnSelectionChanged()
{
    const LRESULT selected = GetDlgItem(IDC_TRUSTED_LIST)->SendMessage(LB_GETCURSEL);
    CWnd* pForget = GetDlgItem(IDC_TRUSTED_FORGET);
    // The focus does not stay on a button that goes grey.
    if (selected == LB_ERR && GetFocus() == pForget)
        GotoDlgCtrl(GetDlgItem(IDCANCEL));
    pForget->EnableWindow(selected != LB_ERR);
}

void CTrustedCertificatesDlg::OnForget()
{
    const LRESULT selected = GetDlgItem(IDC_TRUSTED_LIST)->SendMessage(LB_GETCURSEL);
    // LB_ERR is -1 and would become a huge index in the cast below.
    if (selected == LB_ERR || selected >= static_cast<LRESULT>(m_certificates.size()))
        return;
    // The store is told the host and port, not the index. Filling again at the same index then
    // chooses the entry that moved up into the gap.
    ForgetTrustedCertificate(m_certificates[static_cast<std::size_t>(selected)].strHostPort);
    Fill(static_cast<int>(selected));
}

void CTrustedCertificatesDlg::OnTrustedHelp()
{
    AfxGetApp()->WinHelp(HID_BASE_RESOURCE + IDD_TRUSTED_CERTIFICATES, HELP_CONTEXT);
}
