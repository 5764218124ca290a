#pragma once

// CConnectionExchange: what the connection does with the log, the same in
// the window and in a run without one. It shows received data in the
// transcript, logs the server's close, and runs scripts, reading them from
// their file as they go. A script without directives is sent within the one
// command while the system takes its bytes at once; one with directives, and
// the rest of one that had to wait for room to send, runs step by step from
// the event loop (received data keeps flowing into the log meanwhile). A
// script ends at its last line, at a timeout, a ;!fail text, a failed send,
// the connection's end or when it is stopped.
//
// It is a hidden window, for the script's timers.

#include "exchange/EventBoxes.h"
#include "exchange/ExpectSearch.h"
#include "exchange/FailSearch.h"
#include "exchange/LineBatch.h"
#include "exchange/LineEnd.h"
#include "exchange/ReceivedPieces.h"
#include "exchange/SecretLines.h"
#include "framework/Wnd.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CSocketWnd;

// What the exchange asks of whoever holds the connection and the log.
class CExchangeOwner {
public:
    enum ScriptEnd {
        scriptCompleted, // every line sent, every expect met
        scriptIncomplete, // run to its end, but with bytes after its last line end, or nothing to send
        scriptTimedOut,
        scriptFailText, // a ;!fail text arrived
        scriptSendFailed,
        scriptConnectionClosed, // by the server or by the user
        scriptStopped, // by the user
        scriptTlsRefused, // ;!starttls met a certificate that was not accepted
        scriptTlsFailed, // ;!starttls could not start TLS
    };

    enum TlsStart { tlsStarted, tlsRefused, tlsFailed };

    // Who wrote an entry of the transcript.
    enum LogKind { logStatus, logEcho, logScript, logReceived };

    // The connection's socket object; null when there is none.
    virtual CSocketWnd* GetSocket() = 0;
    // Appends to the transcript an entry that nKind wrote.
    virtual void LogBytes(const char* lpBytes, std::size_t nLength, LogKind nKind) = 0;
    // Appends received pieces whose LF bytes are at these offsets (there are
    // no others among them); by default as LogBytes does.
    virtual void LogReceived(const char* lpBytes, std::size_t nLength, const std::vector<std::uint32_t>& lineFeeds)
    {
        (void)lineFeeds;
        LogBytes(lpBytes, nLength, logReceived);
    }
    // The most the transcript can take in one entry, and what it holds now.
    virtual std::size_t LogLimit() = 0;
    virtual std::size_t LogLength() = 0;
    // The server closed the connection; the close is logged already.
    virtual void OnServerClosed() = 0;
    // Closes the connection at once and lets its socket object go, as Close
    // Connection does.
    virtual void CloseConnection() = 0;
    // Starts TLS on the connection for ;!starttls, as Start TLS does: the
    // outcome is logged, and after a failure the connection is closed.
    virtual TlsStart StartTlsForScript() = 0;
    // A script's ;!ask: the line to send for it, the nAsk-th of the script
    // (from 1), at its line nLine, asked for with strPrompt. FALSE when no
    // line is given: the script stops. The line is never logged.
    virtual BOOL AskLine(long nAsk, long nLine, const std::string& strPrompt, std::string& strLine) = 0;
    // A running script's progress; null once it has ended.
    virtual void ShowScriptProgress(LPCTSTR lpszText) = 0;
    // A script has ended, maybe before RunScript returned; its reason is
    // logged already. scriptFailText may come once more after a script that
    // completed, while its fail texts are kept.
    virtual void OnScriptEnded(ScriptEnd nEnd) = 0;

protected:
    ~CExchangeOwner() = default;
};

class CConnectionExchange : public CWnd {
public:
    explicit CConnectionExchange(CExchangeOwner* pOwner);
    ~CConnectionExchange() override;

    // Makes the hidden window, a child of pParent (which may be null).
    BOOL Create(CWnd* pParent);

    // A new connection: nothing has been received on it yet. An accepted
    // one (TarnLink the server end) has a client at its far end.
    void OnConnected(BOOL bAccepted = FALSE);
    // A socket notification of the connection.
    LRESULT OnSocketEvent(WPARAM wParam, LPARAM lParam);
    // The last line the server sent, as far as a challenge can be told.
    std::string_view LastServerLine() const { return m_serverLine.Line(); }
    // The last bytes the server sent on the connection, as they came.
    static constexpr std::size_t kReceivedTailBytes = 256;
    std::string_view ReceivedTail() const { return m_receivedTail; }
    // What follows each line sent, typed or from a script.
    LineEnd GetLineEnd() const { return m_nLineEnd; }
    // Who is at the other end, in words: "server", or "client" on a
    // connection taken while listening.
    const char* GetPeerName() const { return m_pszPeer; }
    void SetLineEnd(LineEnd nLineEnd) { m_nLineEnd = nLineEnd; }
    // Whether each read's last piece ends its line, as by default, or the
    // reads are joined into the server's lines (ReceivedPieces). Joining
    // stops with the line that is open ended.
    BOOL GetJoinReads() const { return m_bJoinReads; }
    void SetJoinReads(BOOL bJoin);
    // A received line still open gets its CR LF now: the owner asks before
    // an entry of another writer, and at the connection's end. Nothing when
    // the transcript has changed since otherwise (cleared, replaced).
    void CloseReceivedLine();

    // A script's ;!ask line: where it stands and what it asks.
    struct ScriptAsk {
        long nLine = 0;
        std::string strPrompt;
    };
    // Whether the script at the path can run, without sending anything: a
    // box says why not. pAsks, when given, gets its ;!ask lines in order.
    static BOOL CheckScript(LPCTSTR lpszPath, std::vector<ScriptAsk>* pAsks = nullptr);
    // Starts the script: FALSE when it cannot run (it cannot be opened or a
    // directive is wrong; a box said so). Otherwise OnScriptEnded tells its
    // end, before this returns for a script sent within the command.
    BOOL RunScript(LPCTSTR lpszPath);

    BOOL IsScriptRunning() const { return m_pRun != nullptr; }
    // Whether a script line waits for room to go out: a line typed now
    // would land in the middle of it.
    BOOL IsScriptSending() const;
    // The line a running script is at, and the number of lines it has.
    long ScriptLine() const;
    long ScriptLineCount() const;
    // Ends a running script at the line it is at, with "The script stopped
    // at line N: " and lpszWhy in the log. A script stopped in the middle
    // of a line that waits for room ends the connection too, at once, what
    // the server has not taken dropped (a reset); for Close Connection the
    // caller's close does.
    void StopScript(LPCTSTR lpszWhy, CExchangeOwner::ScriptEnd nEnd);
    // The ;!fail texts of a script that completes stay active until the
    // connection ends (a run without a window watches its linger with them).
    void KeepFailTextsAfterScript() { m_bKeepFailTexts = TRUE; }
    // For a script that ended as scriptIncomplete: what was not sent, in
    // words ("the last 3 bytes have no line end and were not sent").
    const CString& ScriptNote() const { return m_strNote; }
    // The line the last script ended at, once it has ended.
    long ScriptEndLine() const { return m_endLine; }

    // Held while TLS starts on the connection and until its certificate is
    // decided (a box may be open): a running script takes no step, and the
    // time its expect or its wait has left stands still. What was received
    // before is forgotten by the expect: only bytes that come over TLS meet
    // an expect after it.
    class TlsHold {
    public:
        explicit TlsHold(CConnectionExchange& exchange);
        ~TlsHold();
        TlsHold(const TlsHold&) = delete;
        TlsHold& operator=(const TlsHold&) = delete;

    private:
        CConnectionExchange& m_exchange;
    };

protected:
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnAdvance(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    struct Step;
    struct Run;

    // More than the sockets library reads ahead: a bound on one
    // notification's reads should a library keep saying more is there.
    static constexpr std::size_t kMaxReadAhead = 1024 * 1024;

    // The reads of one notification, one after another, and their pieces.
    struct ReceiveBuffers {
        std::unique_ptr<char[]> raw;
        std::size_t capacity = 0;
        ReceivedPieces pieces;
        // Room for nCapacity bytes in all.
        char* Room(std::size_t nCapacity);
    };

    // FD_READ: the reads of what the sockets library has read ahead.
    void ReceiveReadAhead();
    // Logs the pieces of this notification's reads not logged yet.
    void LogReceivedSoFar();
    static BOOL ReadAheadLeft(CSocketWnd* pSocket);
    void KeepTail(const char* lpBytes, std::size_t nLength);

    // The longest script line the log can hold with its prefix.
    std::size_t MaxLine();
    // Runs the script on until it has to wait or ends. bSliced: from the
    // event loop, which it gives back now and then.
    void Advance(BOOL bSliced);
    // Reads on from the file, queuing lines to send; FALSE when the script
    // waits for room or ended.
    BOOL ReadLines();
    BOOL FlushLines();
    // The lines queued did not all go out: a send that failed ends the
    // script, one that found no room waits for it.
    void LinesHeldBack();
    BOOL RunDirective();
    BOOL StartTls();
    BOOL AskLine();
    void ReachedEnd();
    void BeginWaiting(std::uint64_t milliseconds);
    void BeginBlocked();
    void StepDone();
    void ShowProgress();
    // One read's bytes as the script sees them: its expect and its fail
    // texts. TRUE when they met the expect or a fail text, so that the
    // script moved on or ended: what is read next comes after that.
    BOOL ScriptReceived(const char* lpBytes, std::size_t nLength);
    void ServerSentFailure(const std::string& text);
    void SendFailed(long nLine, const CString& strReason);
    // Ends the script: the log says why, in strEntry when given (bLog FALSE:
    // nothing), and a box too when bBox is set.
    void End(CExchangeOwner::ScriptEnd nEnd, const CString& strWhy, BOOL bBox, const CString& strEntry = CString(),
        BOOL bLog = TRUE);

    void BeginTlsHold();
    void EndTlsHold();

    CExchangeOwner* m_pOwner;
    // Who is at the far end: "server", or "client" for an accepted connection.
    const char* m_pszPeer = "server";
    EventBoxes m_eventBoxes;
    // While TLS starts: since when, and whether a step was due meanwhile.
    int m_nTlsHolds = 0;
    std::chrono::steady_clock::time_point m_heldSince;
    bool m_bStepDeferred = false;
    ExpectSearch m_expect;
    FailSearch m_fail;
    BOOL m_bKeepFailTexts = FALSE;
    // The line a script that completed ended at, for a fail text after it.
    long m_endLine = 0;
    CString m_strNote;
    // The owner shows a script's progress.
    BOOL m_bProgressShown = FALSE;
    ServerLineWatch m_serverLine;
    std::string m_receivedTail;
    LineEnd m_nLineEnd = LineEnd::crlf;
    BOOL m_bJoinReads = FALSE;
    // Joined: a received line is open, and the transcript's length when its
    // last bytes went in.
    bool m_bLineOpen = false;
    std::size_t m_nOpenLineEnd = 0;
    std::unique_ptr<Run> m_pRun;
    // The buffers of the notification being handled, and kept for the next.
    ReceivedPieces* m_pReceiving = nullptr;
    std::unique_ptr<ReceiveBuffers> m_pSpareBuffers;
};
