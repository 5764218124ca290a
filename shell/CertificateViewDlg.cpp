/*
 * Lays out the state of a TLS connection as one plain text and shows it in a dialog, from which
 * the server's chain can be copied to the clipboard as PEM. Describe joins the parts that Details,
 * Verification, Chain and ClientCertificate build from the same TlsState. The dialog works on its
 * own copy of the state, so the text shown and the PEM copied come from the same moment.
 */
#include "shell/CertificateViewDlg.h"

#include "framework/Clipboard.h"
#include "framework/MessageBox.h"
#include "framework/WinApp.h"
#include "resources/Resource.h"

BEGIN_MESSAGE_MAP(CCertificateViewDlg, CDialog)
ON_BN_CLICKED(IDC_CERTIFICATE_VIEW_COPY, OnCopyPem)
ON_BN_CLICKED(IDC_CERTIFICATE_VIEW_HELP, OnViewHelp)
END_MESSAGE_MAP()

namespace {

CString Text(const std::string& text)
{
    return CString(text.c_str());
}

CString Joined(const std::vector<std::string>& parts)
{
    CString joined;
    // The comma goes before a part once something has been joined: "a" and "b" give "a, b", and
    // one name alone gets none.
    for (const std::string& part : parts)
        joined += (joined.IsEmpty() ? "" : ", ") + Text(part);
    return joined;
}

// One certificate in full.
CString Details(const winsock::TlsCertificate& certificate)
{
    CString text;
    // The fingerprint's 32 pairs on two lines of their own, the break after
    // the colon of the sixteenth, so that the box needs no scrolling sideways.
    constexpr int kHalf = 16 * 3;
    CString fingerprint = certificate.fingerprint.c_str();
    // A SHA-256 fingerprint has 95 characters, of which 48 stay on the first line and 47 go to the
    // second, indented by four blanks like the first. A text of up to 48 characters, an empty one
    // included, is not split.
    if (fingerprint.GetLength() > kHalf)
        fingerprint = fingerprint.Mid(0, kHalf) + "\r\n    " + fingerprint.Mid(kHalf);
    text.Format("Subject: %s\r\nIssuer: %s\r\nValid from %s to %s\r\nSHA-256 fingerprint:\r\n    %s\r\n",
        certificate.subject.c_str(), certificate.issuer.c_str(), certificate.notBefore.c_str(),
        certificate.notAfter.c_str(), fingerprint.GetString());
    const CString names = certificate.altNames.empty() ? CString("(none)") : Joined(certificate.altNames);
    CString more;
    more.Format("Subject alternative names: %s\r\nKey: %s, %d bits\r\nSignature algorithm: %s\r\n", names.GetString(),
        certificate.keyType.c_str(), certificate.keyBits, certificate.signatureAlgorithm.c_str());
    return text + more;
}

CString Verification(const winsock::TlsState& state)
{
    if (state.verified)
        return "Verified.\r\n";
    CString text = "Not verified:\r\n";
    // With no single errors listed, the overall failure takes their place, so that a line still
    // follows the heading.
    if (state.verifyErrors.empty())
        text += "  " + Text(state.verifyFailure) + "\r\n";
    for (const winsock::TlsVerifyError& error : state.verifyErrors) {
        CString line;
        // Without a subject the bracket holds the depth alone, so that no comma is left hanging.
        if (error.subject.empty())
            line.Format("  %s (certificate %d)\r\n", error.failure.c_str(), error.depth);
        else
            line.Format("  %s (certificate %d, %s)\r\n", error.failure.c_str(), error.depth, error.subject.c_str());
        text += line;
    }
    if (state.intermediateMissing)
        text += "The server may not have sent an intermediate certificate.\r\n";
    return text;
}

CString Chain(const winsock::TlsState& state)
{
    CString text;
    text.Format("The chain the server sent (%zu %s):\r\n", state.chain.size(),
        state.chain.size() == 1 ? "certificate" : "certificates");
    // Numbered from 0 in the order of state.chain: a chain of two is listed as 0 and 1.
    for (std::size_t i = 0; i < state.chain.size(); ++i) {
        CString entry;
        entry.Format(
            "%zu. %s\r\n    issued by %s\r\n", i, state.chain[i].subject.c_str(), state.chain[i].issuer.c_str());
        text += entry;
    }
    return text;
}

CString ClientCertificate(const winsock::TlsState& state)
{
    const winsock::TlsCertificate& client = state.clientCertificate;
    // An empty fingerprint means that no client certificate is set. The server's request is then
    // still reported; without one the result is empty and adds nothing to Describe's text.
    if (client.fingerprint.empty())
        return state.clientCertificateAsked ? "The server asked for a client certificate; none is set.\r\n" : CString();
    CString text;
    // Sending is tested first, so the request matters to the wording only for a certificate that
    // was not sent.
    text.Format("Client certificate: %s, %s\r\n", client.subject.c_str(),
        state.clientCertificateSent        ? "sent"
            : state.clientCertificateAsked ? "asked for but not sent"
                                           : "not asked for");
    return text;
}

} // namespace

CCertificateViewDlg::CCertificateViewDlg(const winsock::TlsState& state, const CString& strHostPort, CWnd* pParent)
    : CDialog(IDD_CERTIFICATE_VIEW, pParent)
    , m_state(state)
    , m_strHostPort(strHostPort)
{
}

CCertificateViewDlg::~CCertificateViewDlg() = default;

CString CCertificateViewDlg::Describe(const winsock::TlsState& state, const CString& strHostPort)
{
    CString heading;
    heading.Format("The certificate of %s, checked as %s\r\n%s, %s\r\n\r\n", strHostPort.GetString(),
        state.checkedName.c_str(), state.protocol.c_str(), state.cipher.c_str());
    return heading + Details(state.certificate) + "\r\n" + Verification(state) + "\r\n" + Chain(state)
        + ClientCertificate(state);
}

CString CCertificateViewDlg::ChainPem(const winsock::TlsState& state)
{
    CString pem;
    // The PEM texts are joined in chain order with nothing put between them; an empty chain gives
    // an empty string.
    for (const winsock::TlsCertificate& certificate : state.chain)
        pem += Text(certificate.pem);
    return pem;
}

BOOL CCertificateViewDlg::OnInitDialog()
{
    SetDlgItemText(IDC_CERTIFICATE_VIEW_TEXT, Describe(m_state, m_strHostPort));
    return CDialog::OnInitDialog();
}

void CCertificateViewDlg::OnCopyPem()
{
    if (!AfxSetClipboardText(ChainPem(m_state)))
        AfxMessageBox("The clipboard cannot be reached.", MB_ICONHAND, 0);
}

void CCertificateViewDlg::OnViewHelp()
{
    AfxGetApp()->WinHelp(HID_BASE_RESOURCE + IDD_CERTIFICATE_VIEW, HELP_CONTEXT);
}
