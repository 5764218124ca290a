#pragma once

// CListenDlg: the dialog of Listen for a Connection. It collects where to
// listen (an address, loopback unless the user names another, and a port),
// whether to speak TLS as the server from the first byte, the certificate
// for TLS (files, or one made for the run; a later Start TLS uses it too),
// and whether to go on listening once a client has left. It says under the
// address when other machines could connect, and checks what it collects on
// OK, the certificate's files included.

#include "engine/TlsServerStart.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "resources/Resource.h"

class CListenDlg : public CDialog {
public:
    explicit CListenDlg(CWnd* pParent = nullptr);
    ~CListenDlg() override;

    CString m_strAddress;
    CString m_strPort;
    BOOL m_bTls = FALSE;
    CString m_strCertificate;
    CString m_strKey;
    BOOL m_bMakeCertificate = FALSE;
    BOOL m_bKeepListening = FALSE;
    // On OK, the certificate and key of the files named, read and found to
    // fit; null when none is named.
    TlsIdentityPtr m_pIdentity;

    // The choices kept in the profile, read and written.
    void ReadProfile();
    void WriteProfile() const;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnAddressChange();
    void OnMakeCertificateChange();
    void OnListenHelp();

    DECLARE_MESSAGE_MAP()

private:
    // The note under the address, and the certificate's fields, as the
    // controls now say.
    void UpdateControls();
};
