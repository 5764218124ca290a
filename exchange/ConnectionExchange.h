#pragma once

// CConnectionExchange: what the connection does with the log, the same in
// the window and in a run without one. It shows received data in the
// transcript, logs the server's close, and runs scripts: a script without
// directives is sent whole within the one command; one with directives runs
// step by step from the event loop (received data keeps flowing into the
// log meanwhile), and ends at its last line, at a timeout, a failed send,
// the connection's end or when it is stopped.
//
// It is a hidden window, for the script's timers.

#include "exchange/EventBoxes.h"
#include "exchange/ExpectSearch.h"
#include "exchange/LineBatch.h"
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
        scriptTimedOut,
        scriptSendFailed,
        scriptConnectionClosed, // by the server or by the user
        scriptStopped, // by the user
        scriptTlsRefused, // ;!starttls met a certificate that was not accepted
        scriptTlsFailed, // ;!starttls could not start TLS
    };

    enum TlsStart { tlsStarted, tlsRefused, tlsFailed };

    // The connection's socket object; null when there is none.
    virtual CSocketWnd* GetSocket() = 0;
    // Appends to the transcript.
    virtual void LogBytes(const char* lpBytes, std::size_t nLength) = 0;
    // The most the transcript can take in one entry.
    virtual std::size_t LogLimit() = 0;
    // The server closed the connection; the close is logged already.
    virtual void OnServerClosed() = 0;
    // Starts TLS on the connection for ;!starttls, as Start TLS does: the
    // outcome is logged, and after a failure the connection is closed.
    virtual TlsStart StartTlsForScript() = 0;
    // A running script's progress; null once it has ended.
    virtual void ShowScriptProgress(LPCTSTR lpszText) = 0;
    // A script with directives has ended; its reason is logged already.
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

    enum ScriptStart {
        scriptNotRun, // it cannot be opened or its directives are wrong; a box said so
        scriptSent, // no directives: sent whole
        scriptNotSentWhole, // no directives: a line did not go out whole; a box said so
        scriptRunning, // directives: it runs, and OnScriptEnded tells its end
    };
    // Whether the script at the path can run, without sending anything: a
    // box says why not.
    static BOOL CheckScript(LPCTSTR lpszPath);
    ScriptStart RunScript(LPCTSTR lpszPath);

    BOOL IsScriptRunning() const { return m_pRun != nullptr; }
    // The line a running script is at, and the number of lines it has.
    long ScriptLine() const;
    long ScriptLineCount() const;
    // Ends a running script at the line it is at, with "The script stopped
    // at line N: " and lpszWhy in the log.
    void StopScript(LPCTSTR lpszWhy, CExchangeOwner::ScriptEnd nEnd);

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

    // The longest script line the log can hold with its prefix.
    std::size_t MaxLine();
    LineBatch MakeBatch(std::string& entries, std::size_t maxLine);
    void Advance();
    BOOL SendLines();
    BOOL StartTls();
    void BeginWaiting(std::uint64_t milliseconds);
    void StepDone();
    void ShowProgress();
    void End(CExchangeOwner::ScriptEnd nEnd, const CString& strWhy, BOOL bBox);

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
    std::unique_ptr<Run> m_pRun;
};
