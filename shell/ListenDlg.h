#pragma once

// CListenDlg: the dialog of Listen for a Connection. It collects where to
// listen (an address, loopback unless the user names another, and a port),
// whether to speak TLS as the server and with which certificate, and whether
// to go on listening once a client has left. It says under the address when
// other machines could connect, and checks what it collects on OK.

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

    // The choices kept in the profile, read and written.
    void ReadProfile();
    void WriteProfile() const;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnAddressChange();
    void OnChoiceChange();
    void OnListenHelp();

    DECLARE_MESSAGE_MAP()

private:
    // The note under the address, and the certificate's fields, as the
    // controls now say.
    void UpdateControls();
};
