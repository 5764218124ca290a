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

#include "engine/SocketWnd.h"

// Where to listen: a numeric address, never a name, so that the listener is
// where the user said.
struct ListenAddress {
    int nFamily = winsock::AF_INET;
    union {
        winsock::in_addr v4;
        winsock::in6_addr v6;
    } address {};
    // Its usual text: "127.0.0.1", "::1", "::".
    CString strText;
    // 127.0.0.0/8, ::1, or an IPv4-mapped loopback address: nobody but this
    // machine can connect.
    BOOL bLoopback = FALSE;
};

// An IPv4 address a.b.c.d or an IPv6 address, bare or in brackets, with
// blanks around it; FALSE for anything else.
BOOL ParseListenAddress(LPCTSTR lpszText, ListenAddress& address);

// The address and port of an address record (sockaddr_in or sockaddr_in6),
// an IPv4-mapped IPv6 address as the IPv4 address it stands for; FALSE for
// a record of neither family.
BOOL AddressAndPort(const winsock::sockaddr* pName, int nLength, CString& strAddress, UINT& nPort);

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
