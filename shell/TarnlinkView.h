#pragma once

// CTarnlinkView: the log pane. It holds the transcript of the connection,
// drives the connection from the user's side and shows what the peer sends.

#include "engine/TlsStart.h"
#include "exchange/ConnectionExchange.h"
#include "framework/EditView.h"

#include <cstddef>
#include <memory>

class CTarnlinkDoc;

class CTarnlinkView : public CEditView, public CExchangeOwner {
    DECLARE_DYNCREATE(CTarnlinkView)

public:
    ~CTarnlinkView() override;

    CTarnlinkDoc* GetDocument() const;

    // Appends text at the very end of the log, which then holds something not
    // saved: the system's own texts end at their NUL; received data and
    // script lines are appended with their length, NUL bytes included.
    void AppendText(LPCTSTR lpszText);
    void AppendText(LPCTSTR lpBytes, std::size_t nLength);

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnDraw(CDC* pDC) override;

    // What the connection does with this log: received data, the server's
    // close, scripts.
    CConnectionExchange* GetExchange();

protected:
    CTarnlinkView();

    void OnMakeConnection();
    void OnCloseConnection();
    void OnMakeTlsConnection();
    void OnStartTls();
    void OnTrustedCertificates();
    void OnTlsOptions();
    void OnViewCertificate();
    void OnClearLog();
    // Ctrl+Z (Edit > Undo) in the log: the text the last clear took, back in
    // front of what has been logged since.
    void OnUndoClear();
    void OnUpdateUndoClear(CCmdUI* pCmdUI);
    void OnOpenScript();
    void OnStopScript();
    void OnUpdateStopScript(CCmdUI* pCmdUI);
    LRESULT OnSocketEvent(WPARAM wParam, LPARAM lParam);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnEditPaste();
    void OnUpdateEditPaste(CCmdUI* pCmdUI);

private:
    // Makes the input pane the active view, with the focus, and returns it.
    CView* MoveToInputPane();

    // Display choices, each kept in the profile.
    void OnViewControlChars();
    void OnUpdateViewControlChars(CCmdUI* pCmdUI);
    void OnViewFont();
    void OnViewArrivalTimes();
    void OnUpdateViewArrivalTimes(CCmdUI* pCmdUI);

public:
    // Opens the find bar under the log.
    void OnEditFind();

protected:
    DECLARE_MESSAGE_MAP()

private:
    // What the exchange asks of the log pane.
    CSocketWnd* GetSocket() override;
    void LogBytes(const char* lpBytes, std::size_t nLength) override;
    std::size_t LogLimit() override;
    void OnServerClosed() override;
    TlsStart StartTlsForScript() override;
    void ShowScriptProgress(LPCTSTR lpszText) override;
    void OnScriptEnded(ScriptEnd nEnd) override;

    std::unique_ptr<CConnectionExchange> m_pExchange;
    void MakeConnection(BOOL bTls);
    // Starts TLS on the frame's connection, asking about a certificate that
    // did not pass; a running script stands still meanwhile. TRUE: strLines
    // are the status lines to log. FALSE: a failure was shown in a box;
    // strLines is the status line that says why the connection closes when
    // bLogFailure is set, else empty.
    // The target's options are the profile's unless pOptions gives them.
    BOOL StartTlsOnConnection(const CString& strHost, const CString& strPort, CString& strLines, BOOL bLogFailure,
        TlsStartResult* pResult = nullptr, const TlsStartOptions* pOptions = nullptr);
    // Loads what TLS with the target's options needs, asking an encrypted
    // key's passphrase, the options read into options; FALSE after a box
    // said why not, or when no passphrase was given.
    BOOL PrepareTlsFor(const CString& strHost, const CString& strPort, TlsStartOptions& options);

    // Clear Log Window and the connect dialog's "Clear window": at once, the
    // text kept to be brought back once.
    void ClearLog();
    // Whether the cleared text held what no file holds, and the document's
    // saves by then.
    BOOL m_bClearedUnsaved = FALSE;
    unsigned m_nClearedSaveCount = 0;

    // What the current connection was made to, and what the connect dialog
    // was last given.
    CString m_strConnectedHost;
    CString m_strConnectedPort;
    CString m_strTypedHost;
    CString m_strTypedPort;
};
