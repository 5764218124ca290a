#pragma once

// CWindowlessRun: a script run without any window: the connection, the
// exchange and the transcript the window would have, the transcript on
// standard output as it grows or in a log file put in place at the end (the
// file is touched only once there is a transcript). SIGINT, SIGTERM and
// SIGHUP stop the run as a stopped script ends, the transcript written. It is
// a hidden window of its own, parent of the socket object.

#include "engine/ListenSocket.h"
#include "engine/TlsServerStart.h"
#include "engine/TlsStart.h"
#include "exchange/ConnectionExchange.h"
#include "framework/Archive.h"
#include "framework/Wnd.h"

#include <memory>
#include <string>
#include <vector>

class CTarnlinkCommandLineInfo;

class CWindowlessRun : public CWnd, public CExchangeOwner, public CListenSocket::Owner {
public:
    // How the run ended: the process's exit status.
    enum Status {
        statusCompleted = 0,
        statusScriptFailed
        = 1, // an expect timed out, a fail text came, a send failed, the server closed too soon, bytes were not sent
        statusBadArguments = 2,
        statusNoConnection = 3, // with --listen: no client came, or the port could not be listened on
        statusUntrusted = 4, // the server's certificate was not trusted
        statusStoppedBySignal = 128, // plus the signal's number, as a shell reports it
    };

    CWindowlessRun();
    ~CWindowlessRun() override;

    // Connects, or listens, and starts the script. FALSE when the run ended
    // already: then m_nStatus says how. Otherwise the event loop carries it
    // on and the run ends the loop with its status.
    BOOL Start(const CTarnlinkCommandLineInfo& info);

    // A Status, or statusStoppedBySignal plus the signal's number.
    int m_nStatus = statusCompleted;

protected:
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnSocketNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnFinish(WPARAM wParam, LPARAM lParam);
    LRESULT OnStopSignal(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    CSocketWnd* GetSocket() override;
    void LogBytes(const char* lpBytes, std::size_t nLength, LogKind nKind) override;
    std::size_t LogLimit() override;
    std::size_t LogLength() override;
    void OnServerClosed() override;
    void CloseConnection() override;
    TlsStart StartTlsForScript() override;
    BOOL AskLine(long nAsk, long nLine, const std::string& strPrompt, std::string& strLine) override;
    void ShowScriptProgress(LPCTSTR lpszText) override;
    void OnScriptEnded(ScriptEnd nEnd) override;

    // Loads what TLS needs for the command line's options, the key unlocked
    // with the passphrase of --key-passphrase-file; FALSE after saying why
    // not on standard error.
    BOOL PrepareTlsHere(const CTarnlinkCommandLineInfo& info);
    void OnClientAccepted(winsock::SOCKET hClient, const CString& strAddress, UINT nPort) override;

    // The line for each of the script's ;!ask lines, from --answers or the
    // environment; FALSE after saying which has none.
    BOOL FindAnswers(const CTarnlinkCommandLineInfo& info, const std::vector<CConnectionExchange::ScriptAsk>& asks);
    // Listens where the command line says; FALSE after saying why it cannot.
    BOOL Listen(const CTarnlinkCommandLineInfo& info);
    // The connection is up, with TLS if asked: the exchange and the script
    // begin; statusLines go into the transcript first.
    void BeginExchange(const CString& strStatusLines);
    // Starts TLS on the connection, a running script standing still
    // meanwhile; on failure says why on standard error, and strLines is the
    // status line that says why the connection closes.
    TlsStart StartTlsHere(CString& strLines);
    // After the last line: reading on for the linger time, or until the
    // server closes.
    void Linger();
    // Ends the run with this status, from the event loop.
    void Finish(int nStatus);
    void DestroySocket();
    void DestroyListener();
    // Puts the log file in place; FALSE after saying why it could not, or
    // why the transcript could not go to standard output.
    BOOL CloseLog();
    void WriteLog(const char* lpBytes, std::size_t nLength);

    CSocketWnd* m_pSocket = nullptr;
    // While it waits for its client.
    CListenSocket* m_pListener = nullptr;
    BOOL m_bAccepted = FALSE;
    // The server's certificate, and where it listens (for one made later).
    TlsIdentityPtr m_pTlsIdentity;
    ListenAddress m_listenAddress;
    BOOL m_bTls = FALSE;
    CString m_strScript;
    // The lines for the script's ;!ask lines, in order.
    std::vector<std::string> m_answers;
    CConnectionExchange m_exchange;
    // The transcript's bytes so far.
    std::size_t m_nLogged = 0;
    // The log file, opened with the transcript's first bytes; the first
    // failure to write the transcript, if any.
    std::unique_ptr<CFile> m_pLog;
    CString m_strLogPath;
    CString m_strLogFailure;
    CString m_strHost;
    CString m_strPort;
    // Only the command line's TLS options: a run never takes the window's
    // options for a server.
    TlsStartOptions m_tls;
    std::uint64_t m_nLingerMs = 0;
    std::uint64_t m_nAcceptTimeoutMs = 0;
    BOOL m_bLingering = FALSE;
    // The script ran to its end but left bytes unsent: the run fails once
    // its linger is over.
    BOOL m_bIncomplete = FALSE;
    BOOL m_bFinishing = FALSE;
    // Connecting, or starting TLS from the start: what waits there ends
    // with the socket object's window.
    BOOL m_bConnecting = FALSE;
    int m_nStopSignal = 0;
};
