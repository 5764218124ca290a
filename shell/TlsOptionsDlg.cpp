/*
 * Edits a set of TLS options in place: the caller fills m_options before the box opens and reads
 * it after OK. On opening, the lowest version becomes a list index and DoDataExchange carries the
 * values to the controls. On OK the same exchange brings them back and the index becomes a version
 * again; the box closes only if no check finds a fault. The exchange writes m_options before those
 * checks, so its values count only when the box ended with IDOK.
 */
#include "shell/TlsOptionsDlg.h"

#include "framework/DataExchange.h"
#include "framework/FileDialog.h"
#include "framework/MessageBox.h"
#include "framework/WinApp.h"
#include "resources/Resource.h"

#include <cctype>
#include <iterator>

BEGIN_MESSAGE_MAP(CTlsOptionsDlg, CDialog)
ON_BN_CLICKED(IDC_TLS_CERTIFICATE_BROWSE, OnBrowseCertificate)
ON_BN_CLICKED(IDC_TLS_KEY_BROWSE, OnBrowseKey)
ON_BN_CLICKED(IDC_TLS_TRUST_BROWSE, OnBrowseTrust)
ON_BN_CLICKED(IDC_TLS_HELP, OnTlsHelp)
END_MESSAGE_MAP()

namespace {

// The default first, then the one stricter choice, then the legacy ones.
constexpr winsock::TlsVersion kOffered[] = { winsock::TlsVersion::Tls12, winsock::TlsVersion::Tls13,
    winsock::TlsVersion::Tls10, winsock::TlsVersion::Tls11 };

constexpr char kPemFilter[] = "PEM Files (*.pem;*.crt;*.key)|*.pem;*.crt;*.key|All Files (*.*)|*.*||";

// Cuts spaces only, not tabs, from both ends; text of nothing but spaces gives an empty string. In
// "  a b " the first other character is at 2 and the last at 4, so 4 - 2 + 1 = 3 characters stay:
// "a b".
CString Trimmed(const CString& strText)
{
    const std::string& text = strText.str();
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? CString() : CString(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

} // namespace

CTlsOptionsDlg::CTlsOptionsDlg(const CString& strHost, const CString& strPort, CWnd* pParent)
    : CDialog(IDD_TLS_OPTIONS, pParent)
{
    m_strTarget.Format("For %s port %s", Trimmed(strHost).GetString(), Trimmed(strPort).GetString());
    m_strCaption.Format("TLS Options for %s port %s", Trimmed(strHost).GetString(), Trimmed(strPort).GetString());
}

CTlsOptionsDlg::~CTlsOptionsDlg() = default;

// An index outside the list, such as the -1 of a combo box with nothing chosen, falls back to the
// default version.
winsock::TlsVersion CTlsOptionsDlg::VersionAt(int nIndex)
{
    return nIndex >= 0 && nIndex < static_cast<int>(std::size(kOffered)) ? kOffered[nIndex]
                                                                         : winsock::TlsVersion::Tls12;
}

// The inverse of VersionAt for the versions offered: Tls10 gives 2, and 2 gives Tls10. One not
// offered gives 0, the default's place.
int CTlsOptionsDlg::IndexOf(winsock::TlsVersion version)
{
    for (int i = 0; i < static_cast<int>(std::size(kOffered)); ++i) {
        if (kOffered[i] == version)
            return i;
    }
    return 0;
}

BOOL CTlsOptionsDlg::OnInitDialog()
{
    CWnd* pList = GetDlgItem(IDC_TLS_LOWEST);
    for (winsock::TlsVersion version : kOffered) {
        // Entries go in by array order and the chosen index is read back as an index into
        // kOffered, so the list must not sort them.
        const CString name = version == winsock::TlsVersion::Tls12 ? TlsVersionName(version) + " (the default)"
                                                                   : TlsVersionName(version);
        pList->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
    m_nLowest = IndexOf(m_options.nLowestVersion);
    SetDlgItemText(IDC_TLS_TARGET, m_strTarget);
    // The caption names the target too, as a screen reader announces the
    // box: the line above the boxes labels none of them.
    SetWindowText(m_strCaption);
    // The base call comes last: it moves the data into the controls, and an index can be selected
    // only once the entries and m_nLowest are set.
    return CDialog::OnInitDialog();
}

void CTlsOptionsDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_TLS_CERTIFICATE, m_options.strCertificate);
    DDX_Text(pDX, IDC_TLS_KEY, m_options.strKey);
    DDX_Text(pDX, IDC_TLS_SERVER_NAME, m_options.strServerName);
    DDX_Text(pDX, IDC_TLS_TRUST, m_options.strCaFile);
    DDX_CBIndex(pDX, IDC_TLS_LOWEST, m_nLowest);
}

void CTlsOptionsDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    m_options.strServerName = Trimmed(m_options.strServerName);
    m_options.nLowestVersion = VersionAt(m_nLowest);
    int nFault = 0;
    CString reason;
    // The fault is put on the empty certificate box, not on the key box, since the certificate is
    // what is lacking.
    if (m_options.strCertificate.IsEmpty() && !m_options.strKey.IsEmpty()) {
        reason = "A key goes with its certificate: choose the client certificate too, or leave the key blank.";
        nFault = IDC_TLS_CERTIFICATE;
    } else {
        switch (CheckTlsTargetOptions(m_options, reason)) {
        case TlsOptionFault::None:
            break;
        case TlsOptionFault::Certificate:
            nFault = IDC_TLS_CERTIFICATE;
            break;
        case TlsOptionFault::Key:
            nFault = IDC_TLS_KEY;
            break;
        case TlsOptionFault::ServerName:
            nFault = IDC_TLS_SERVER_NAME;
            break;
        case TlsOptionFault::AlsoTrust:
            nFault = IDC_TLS_TRUST;
            break;
        }
        // The reason in words of its own, as a sentence.
        if (nFault != 0 && !reason.IsEmpty())
            reason
                = CString(static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])))) + reason.Mid(1) + ".";
    }
    if (nFault != 0) {
        AfxMessageBox(reason, MB_ICONHAND, 0);
        GotoDlgCtrl(GetDlgItem(nFault));
        return;
    }
    EndDialog(IDOK);
}

// Reads and writes the control, not m_options, so a file chosen here counts only after OK.
// Cancelling the file dialog leaves the box as it was; the focus returns to it either way.
void CTlsOptionsDlg::Browse(int nID, LPCTSTR lpszFilter)
{
    CString current;
    GetDlgItemText(nID, current);
    CFileDialog dialog(TRUE, nullptr, current.IsEmpty() ? nullptr : current.GetString(),
        OFN_FILEMUSTEXIST | OFN_LONGNAMES, lpszFilter, this);
    if (dialog.DoModal() == IDOK)
        SetDlgItemText(nID, dialog.GetPathName());
    GotoDlgCtrl(GetDlgItem(nID));
}

void CTlsOptionsDlg::OnBrowseCertificate()
{
    Browse(IDC_TLS_CERTIFICATE, kPemFilter);
}

void CTlsOptionsDlg::OnBrowseKey()
{
    Browse(IDC_TLS_KEY, kPemFilter);
}

void CTlsOptionsDlg::OnBrowseTrust()
{
    Browse(IDC_TLS_TRUST, kPemFilter);
}

void CTlsOptionsDlg::OnTlsHelp()
{
    AfxGetApp()->WinHelp(HID_BASE_RESOURCE + IDD_TLS_OPTIONS, HELP_CONTEXT);
}
