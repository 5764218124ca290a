#pragma once

// CCertificateViewDlg: what a connection's certificates are, for Connection >
// View Certificate... and the certificate box's View Certificate...: the
// server's certificate in full (subject, issuer, validity, fingerprint,
// alternative names, key, signature), every error its check found, the
// chain the server sent, and the client certificate. Copy as PEM puts the
// chain on the clipboard.

#include "framework/Dialog.h"
#include "sockets/Tls.h"

class CCertificateViewDlg : public CDialog {
public:
    CCertificateViewDlg(const winsock::TlsState& state, const CString& strHostPort, CWnd* pParent = nullptr);
    ~CCertificateViewDlg() override;

    // The text the box shows, and the chain as PEM.
    static CString Describe(const winsock::TlsState& state, const CString& strHostPort);
    static CString ChainPem(const winsock::TlsState& state);

protected:
    BOOL OnInitDialog() override;
    void OnCopyPem();
    void OnViewHelp();

    DECLARE_MESSAGE_MAP()

private:
    winsock::TlsState m_state;
    CString m_strHostPort;
};
