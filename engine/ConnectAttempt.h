#pragma once

// One attempt to reach a target: the host's addresses (looked up unless the
// host is an address), then a stream socket connected to each address in
// the resolver's order until one connects. Nothing of a losing address is
// left open.
//
// The look-up and each connect run without blocking: the attempt is a hidden
// window that the library tells when a look-up or a connect has ended, and
// Run waits for the end in a nested event loop, the user's input held back,
// so that the windows keep painting. Once the attempt has taken a moment
// the Connecting box shows (modal over the main window), and its Cancel ends
// the attempt at once. The look-up and each address have a time limit.
//
// The attempt is a step of its own, so that what follows the connect (the
// socket object taking the handle, a handshake) stays apart.

#include "engine/ConnectTarget.h"
#include "framework/Wnd.h"
#include "sockets/Sockets.h"

#include <vector>

class CConnectingDlg;

class CConnectAttempt : public CWnd {
public:
    enum class Outcome { Connected, LookupFailed, SocketFailed, ConnectFailed, Cancelled };

    // How long the attempt waits before it shows the Connecting box, and how
    // long the look-up and each address's connect may take.
    struct Limits {
        UINT nBoxDelayMs = 300;
        UINT nAnswerLimitMs = 30000;
    };
    static const Limits& GetLimits();
    // For tests: shorter limits than a person would wait for.
    static void SetLimits(const Limits& limits);

    // lpszPort is the port as typed, for the box.
    CConnectAttempt(const ConnectTarget& target, LPCTSTR lpszPort);
    ~CConnectAttempt() override;

    // Runs the attempt to its end, its window a hidden child of pParent. The
    // connected handle, blocking and unwatched, which the caller then owns;
    // or INVALID_SOCKET.
    winsock::SOCKET Run(CWnd* pParent);

    Outcome GetOutcome() const { return m_outcome; }
    // The library's error of the failure: the resolver's, or the last
    // address's (WSAETIMEDOUT for one that did not answer in time).
    int GetError() const { return m_nError; }

protected:
    LRESULT OnLookupDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnConnectNotify(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    // An address to try, with the target's port in it.
    struct Address {
        int nFamily = 0;
        int nLength = 0;
        union {
            winsock::sockaddr_in v4;
            winsock::sockaddr_in6 v6;
        } record {};
    };

    void Start();
    void TakeAddresses(winsock::addrinfo* pFound);
    void TryNextAddress();
    void CloseCurrent();
    void Finish(Outcome outcome);
    void Cancel();

    const ConnectTarget& m_target;
    CString m_strPort;
    std::vector<Address> m_addresses;
    std::size_t m_nNext = 0;
    bool m_bConnectTried = false;
    // The look-up under way, and where it leaves its list.
    HANDLE m_hLookup = nullptr;
    winsock::addrinfo* m_pFound = nullptr;
    // The socket connecting now, and the one that connected.
    winsock::SOCKET m_hCurrent = winsock::INVALID_SOCKET;
    winsock::SOCKET m_hConnected = winsock::INVALID_SOCKET;
    CConnectingDlg* m_pBox = nullptr;
    bool m_bFinished = false;
    Outcome m_outcome = Outcome::ConnectFailed;
    int m_nError = 0;
};

// Why an attempt failed, from the library's error, as a message's second
// half says it ("the connection was refused").
CString ConnectFailureReason(int nError);
