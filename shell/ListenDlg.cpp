/*
 * Collects the settings for listening, keeps them in the profile's Listen section and checks them
 * on OK. ReadProfile and WriteProfile move the members from and to the profile, while
 * DoDataExchange moves them to and from the controls and, when saving, refuses a bad address, port
 * or certificate with a message. UpdateControls follows the controls as the user changes them,
 * before the members hold anything new.
 */
#include "shell/ListenDlg.h"

#include "engine/ListenSocket.h"
#include "framework/MessageBox.h"
#include "framework/WinApp.h"

#include <string>

namespace {

constexpr char kListenSection[] = "Listen";

// A port from 0 to 65535 in decimal digits, blanks around it allowed.
bool IsPortText(const CString& strPort)
{
    std::string text = strPort.GetString();
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos)
        return false;
    text = text.substr(first, last - first + 1);
    // Length and digits are tested first, so that std::stol gets one to five digits and cannot
    // throw. A blank on either side of 80 still gives 80, while 70000 passes both tests and fails
    // on its value.
    return text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos && std::stol(text) <= 65535;
}

} // namespace

BEGIN_MESSAGE_MAP(CListenDlg, CDialog)
ON_EN_CHANGE(IDC_LISTEN_ADDRESS, OnAddressChange)
ON_BN_CLICKED(IDC_LISTEN_MAKE_CERTIFICATE, OnMakeCertificateChange)
ON_BN_CLICKED(IDC_LISTEN_HELP, OnListenHelp)
END_MESSAGE_MAP()

CListenDlg::CListenDlg(CWnd* pParent)
    : CDialog(IDD_LISTEN, pParent)
{
}

CListenDlg::~CListenDlg() = default;

void CListenDlg::ReadProfile()
{
    CWinApp* pApp = AfxGetApp();
    m_strAddress = pApp->GetProfileString(kListenSection, "Address", "127.0.0.1");
    m_strPort = pApp->GetProfileString(kListenSection, "Port", "");
    // A flag not yet in the profile reads as 0, and a number other than 0 counts as set.
    m_bTls = pApp->GetProfileInt(kListenSection, "TLS", 0) != 0;
    m_strCertificate = pApp->GetProfileString(kListenSection, "Certificate", "");
    m_strKey = pApp->GetProfileString(kListenSection, "Key", "");
    m_bMakeCertificate = pApp->GetProfileInt(kListenSection, "MakeCertificate", 0) != 0;
    m_bKeepListening = pApp->GetProfileInt(kListenSection, "KeepListening", 0) != 0;
}

void CListenDlg::WriteProfile() const
{
    // Together, so that another instance never mixes them with its own.
    AfxGetApp()->WriteProfileStrings(kListenSection,
        {
            { "Address", m_strAddress },
            { "Port", m_strPort },
            { "TLS", m_bTls ? "1" : "0" },
            { "Certificate", m_strCertificate },
            { "Key", m_strKey },
            { "MakeCertificate", m_bMakeCertificate ? "1" : "0" },
            { "KeepListening", m_bKeepListening ? "1" : "0" },
        });
}

BOOL CListenDlg::OnInitDialog()
{
    BOOL result = CDialog::OnInitDialog();
    // This follows the base class's set-up of the dialog, because UpdateControls reads the
    // controls and not the members.
    UpdateControls();
    return result;
}

void CListenDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LISTEN_ADDRESS, m_strAddress);
    DDV_MaxChars(pDX, m_strAddress, 256);
    ListenAddress address;
    if (pDX->m_bSaveAndValidate && !ParseListenAddress(m_strAddress, address)) {
        AfxMessageBox("Enter an address to listen on: 127.0.0.1 or ::1 for this machine alone, 0.0.0.0 or :: "
                      "for every address it has.",
            MB_ICONHAND, 0);
        pDX->Fail();
    }
    DDX_Text(pDX, IDC_LISTEN_PORT, m_strPort);
    DDV_MaxChars(pDX, m_strPort, 5);
    if (pDX->m_bSaveAndValidate && !IsPortText(m_strPort)) {
        AfxMessageBox("Enter a port from 1 to 65535, or 0 for one the system picks.", MB_ICONHAND, 0);
        pDX->Fail();
    }
    DDX_Check(pDX, IDC_LISTEN_TLS, m_bTls);
    DDX_Text(pDX, IDC_LISTEN_CERTIFICATE, m_strCertificate);
    DDX_Text(pDX, IDC_LISTEN_KEY, m_strKey);
    DDX_Check(pDX, IDC_LISTEN_MAKE_CERTIFICATE, m_bMakeCertificate);
    if (pDX->m_bSaveAndValidate) {
        // Drops the identity of an earlier attempt, so that m_pIdentity stays null unless the
        // files now named have been loaded.
        m_pIdentity.reset();
        // This can be true with Accept TLS unticked, so that files meant for a later Start TLS are
        // checked now as well.
        const BOOL bFiles = !m_bMakeCertificate && (!m_strCertificate.IsEmpty() || !m_strKey.IsEmpty());
        CString reason;
        // With TLS ticked, no certificate to be made and both boxes empty, the first case applies.
        // A key alone gives the second, and a certificate, with or without a key, is loaded by the
        // third. Without TLS, two empty boxes are accepted.
        if (m_bTls && !m_bMakeCertificate && m_strCertificate.IsEmpty() && m_strKey.IsEmpty())
            reason = "Enter the certificate's file (PEM), or tick Make one for this run.";
        else if (bFiles && m_strCertificate.IsEmpty())
            reason = "Enter the certificate's file (PEM) too.";
        else if (bFiles && !(m_pIdentity = LoadTlsIdentity(m_strCertificate, m_strKey, reason)))
            reason = "The certificate cannot be used: " + reason + ".";
        if (!reason.IsEmpty()) {
            // The key and the tick box were exchanged since, so the certificate's box is named
            // again as the field that failed.
            pDX->PrepareEditCtrl(IDC_LISTEN_CERTIFICATE);
            AfxMessageBox(reason, MB_ICONHAND, 0);
            pDX->Fail();
        }
    }
    DDX_Check(pDX, IDC_LISTEN_KEEP, m_bKeepListening);
}

void CListenDlg::OnAddressChange()
{
    UpdateControls();
}

void CListenDlg::OnMakeCertificateChange()
{
    UpdateControls();
}

void CListenDlg::UpdateControls()
{
    CString text;
    GetDlgItemText(IDC_LISTEN_ADDRESS, text);
    ListenAddress address;
    // An address that does not parse, such as one half typed, hides the note just as a loopback
    // one does.
    if (CWnd* pNote = GetDlgItem(IDC_LISTEN_ADDRESS_NOTE))
        pNote->ShowWindow(ParseListenAddress(text, address) && !address.bLoopback ? SW_SHOW : SW_HIDE);
    // The files count unless a certificate is to be made, with Accept TLS
    // or for a Start TLS later.
    const BOOL bFiles = IsDlgButtonChecked(IDC_LISTEN_MAKE_CERTIFICATE) != BST_CHECKED;
    for (int nID : { IDC_LISTEN_CERTIFICATE_LABEL, IDC_LISTEN_CERTIFICATE, IDC_LISTEN_KEY_LABEL, IDC_LISTEN_KEY }) {
        if (CWnd* pControl = GetDlgItem(nID))
            pControl->EnableWindow(bFiles);
    }
}

void CListenDlg::OnListenHelp()
{
    AfxGetApp()->WinHelp(HID_BASE_RESOURCE + IDD_LISTEN, HELP_CONTEXT);
}
