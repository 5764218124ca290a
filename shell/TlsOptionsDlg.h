#pragma once

// CTlsOptionsDlg: the TLS options of one target, HOST:PORT, as Connection >
// TLS Options... shows them: the client certificate and its key, the name
// to check in place of the host, a file of authorities trusted beside the
// system's, and the lowest version. OK checks that the files can be used
// and the name is one; it stays open, the box at fault chosen, when not.

#include "engine/TlsStart.h"
#include "framework/Dialog.h"

class CTlsOptionsDlg : public CDialog {
public:
    // For the target typed as strHost and strPort.
    CTlsOptionsDlg(const CString& strHost, const CString& strPort, CWnd* pParent = nullptr);
    ~CTlsOptionsDlg() override;

    // Shown when it opens, and chosen on OK. Only the files, the name and the
    // version count.
    TlsStartOptions m_options;

    // The lowest versions in the order the list offers them.
    static winsock::TlsVersion VersionAt(int nIndex);
    static int IndexOf(winsock::TlsVersion version);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnBrowseCertificate();
    void OnBrowseKey();
    void OnBrowseTrust();
    void OnTlsHelp();

    DECLARE_MESSAGE_MAP()

private:
    // Puts the file chosen in a file dialog into the box nID.
    void Browse(int nID, LPCTSTR lpszFilter);

    CString m_strTarget;
    CString m_strCaption;
    int m_nLowest = 0;
};
