#pragma once

// CListenSocket: the socket object of a listener, TarnLink as the server
// end. It binds a stream socket to the address and port the user named, and
// nowhere else, listens, and hands the clients that connect to its owner one
// at a time: after each it takes no other until the owner asks for the next,
// and those that come meanwhile wait in the backlog.
//
// Its notifications stay with it: a listening socket's FD_ACCEPT accepts and
// goes no further, so that the connection's chain (socket object, frame, log
// pane) only ever hears of a connection.

#include "engine/ListenAddress.h"
#include "engine/SocketWnd.h"

class CListenSocket : public CSocketWnd {
public:
    class Owner {
    public:
        // A client has connected: hClient, blocking and unwatched, is the
        // owner's now; strAddress and nPort say where it came from. The
        // owner may destroy the listener meanwhile.
        virtual void OnClientAccepted(winsock::SOCKET hClient, const CString& strAddress, UINT nPort) = 0;

    protected:
        ~Owner() = default;
    };

    // The backlog, where clients wait while one is connected.
    static constexpr int kBacklog = 16;

    CListenSocket(CWnd* pParent, Owner* pOwner);
    ~CListenSocket() override;

    // Listens at the address and port (0: one the system picks). FALSE, with
    // the reason in words ("the port is in use"), when it cannot; nothing is
    // then left open.
    BOOL Listen(const ListenAddress& address, UINT nPort, CString& strReason);

    // Where it listens: the address's text and the port, the one the system
    // picked when asked for 0.
    const CString& GetAddress() const { return m_strAddress; }
    UINT GetPort() const { return m_nPort; }

    // Takes the next client, one already waiting first; from the event loop,
    // never inside the caller's handler.
    void TakeNextClient();

protected:
    LRESULT OnAcceptNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnTakeNext(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    // Accepts a client if one waits and the owner wants one.
    void AcceptWaiting();

    Owner* m_pOwner;
    BOOL m_bTaking = TRUE;
    CString m_strAddress;
    UINT m_nPort = 0;
};

// Why a listen failed, from the library's error, as a message's second half
// says it ("the port is in use").
CString ListenFailureReason(int nError);
