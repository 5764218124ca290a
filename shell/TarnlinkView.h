#pragma once

// CTarnlinkView: the log pane. It holds the transcript of the connection,
// drives the connection from the user's side and shows what the peer sends.

#include "engine/ListenSocket.h"
#include "engine/TlsServerStart.h"
#include "engine/TlsStart.h"
#include "exchange/ConnectionExchange.h"
#include "exchange/SessionNotes.h"
#include "framework/EditView.h"
#include "shell/LineAnnouncer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CTarnlinkDoc;

class CListenDlg;

class CTarnlinkView : public CEditView, public CExchangeOwner, public CListenSocket::Owner {
    DECLARE_DYNCREATE(CTarnlinkView)

public:
    ~CTarnlinkView() override;

    CTarnlinkDoc* GetDocument() const;

    // Appends text at the very end of the log, which then holds something not
    // saved: the system's own texts end at their NUL; received data and
    // script lines are appended with their length, NUL bytes included. The
    // log keeps nKind, who wrote the text, beside it: its lines show as that
    // kind whatever they hold. Without a kind, the text's lines are told by
    // their prefixes, as those of a log opened from a file are.
    void AppendText(LPCTSTR lpszText, LogKind nKind);
    void AppendText(LPCTSTR lpBytes, std::size_t nLength, LogKind nKind);
    void AppendText(LPCTSTR lpszText);
    void AppendText(LPCTSTR lpBytes, std::size_t nLength);

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnDraw(CDC* pDC) override;

    // What the connection does with this log: received data, the server's
    // close, scripts.
    CConnectionExchange* GetExchange();

    // Logs a line typed and sent, as the user typed it; bEscapes: its
    // escapes went out as the bytes they stand for.
    void LogTypedLine(const CString& strText, BOOL bEscapes);
    // The log's text was set anew (a new log, one opened): the notes of its
    // connections go with the old text.
    void ForgetSession();

protected:
    CTarnlinkView();

    void OnMakeConnection();
    void OnCloseConnection();
    void OnMakeTlsConnection();
    void OnStartTls();
    void OnListen();
    void OnTrustedCertificates();
    void OnTlsOptions();
    void OnViewCertificate();
    void OnClearLog();
    // Ctrl+Z (Edit > Undo) in the log: the text the last clear took, back in
    // front of what has been logged since.
    void OnUndoClear();
    void OnUpdateUndoClear(CCmdUI* pCmdUI);
    void OnOpenScript();
    // File > Save Session as Script: the latest connection that holds a
    // line typed, as a script that replays it.
    void OnSaveSessionScript();
    void OnUpdateSaveSessionScript(CCmdUI* pCmdUI);
    void OnStopScript();
    void OnUpdateStopScript(CCmdUI* pCmdUI);
    LRESULT OnSocketEvent(WPARAM wParam, LPARAM lParam);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnEditPaste();
    void OnUpdateEditPaste(CCmdUI* pCmdUI);
    void OnUpdateEditCut(CCmdUI* pCmdUI);

private:
    // Makes the input pane the active view, with the focus, and returns it.
    CView* MoveToInputPane();

    // Display choices, each kept in the profile.
    void OnViewControlChars();
    void OnUpdateViewControlChars(CCmdUI* pCmdUI);
    void OnViewFont();
    void OnViewArrivalTimes();
    void OnUpdateViewArrivalTimes(CCmdUI* pCmdUI);
    void OnViewBreakAtReads();
    void OnUpdateViewBreakAtReads(CCmdUI* pCmdUI);
    void OnViewSpeakReceived();
    void OnUpdateViewSpeakReceived(CCmdUI* pCmdUI);

public:
    // Opens the find bar under the log.
    void OnEditFind();

protected:
    DECLARE_MESSAGE_MAP()

private:
    // What the exchange asks of the log pane.
    CSocketWnd* GetSocket() override;
    void LogBytes(const char* lpBytes, std::size_t nLength, LogKind nKind) override;
    void LogReceived(const char* lpBytes, std::size_t nLength, const std::vector<std::uint32_t>& lineFeeds) override;
    // The one way into the log.
    void Append(const AFX_EDITBYTES& bytes);
    std::size_t LogLimit() override;
    std::size_t LogLength() override;
    void OnServerClosed() override;
    void CloseConnection() override;
    TlsStart StartTlsForScript() override;
    BOOL AskLine(long nAsk, long nLine, const std::string& strPrompt, std::string& strLine) override;
    void ShowScriptProgress(LPCTSTR lpszText) override;
    void OnScriptEnded(ScriptEnd nEnd) override;

    std::unique_ptr<CConnectionExchange> m_pExchange;
    // What a screen reader says of the lines that arrive.
    CLineAnnouncer m_announcer;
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

    // What the log's bytes cannot tell of its connections, noted as they go
    // on, and those of the text a clear kept.
    SessionNotes m_session;
    SessionNotes m_clearedSession;
    // A script's start is noted, and its end not yet.
    BOOL m_bScriptNoted = FALSE;
    void NoteConnection(SessionNotes::Connection connection);

    // What the listener does with a client.
    void OnClientAccepted(winsock::SOCKET hClient, const CString& strAddress, UINT nPort) override;
    void StartListening(const CListenDlg& dialog);
    // Starts TLS as the server on the accepted connection, with the
    // certificate chosen, or one made now when none was. TRUE: strLine is the
    // status line to log. FALSE: strLine says why it failed, after a box that
    // says so when bBox is set.
    BOOL StartTlsAsServer(CString& strLine, BOOL bBox, TlsStartResult* pResult = nullptr);

    // What the current connection was made to, or where its client came
    // from.
    CString m_strConnectedHost;
    CString m_strConnectedPort;
    // What the connect dialog was last given.
    CString m_strTypedHost;
    CString m_strTypedPort;
    // The current connection was accepted: TarnLink is the server end. Where
    // it listened, and whether it goes on listening once a client leaves.
    BOOL m_bAccepted = FALSE;
    ListenAddress m_listenAddress;
    CString m_strListenAddress;
    UINT m_nListenPort = 0;
    BOOL m_bKeepListening = FALSE;
    // TLS as the server: from the first byte or not, and with what.
    BOOL m_bListenTls = FALSE;
    TlsIdentityPtr m_pTlsIdentity;
    // Where the certificate came from: its files, or made for the run.
    CString m_strListenCertificate;
    CString m_strListenKey;
    BOOL m_bListenMadeCertificate = FALSE;
};
