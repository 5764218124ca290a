#pragma once

// CSocketWnd: the socket object. It owns the system's one TCP socket and
// gives it a hidden window, to which the sockets library posts its
// notifications; it starts the library with the first live socket object and
// ends it with the last.

#include "framework/Wnd.h"
#include "sockets/Sockets.h"

// The socket notification: wParam the socket, the low word of lParam the
// event, the high word the error.
constexpr UINT WM_SOCKET_NOTIFY = WM_USER + 4;

// Socket objects constructed and not yet destroyed.
extern int g_nSocketWndCount;
// What the library reported when it started; nothing reads it.
extern winsock::WSADATA g_wsaData;

class CSocketWnd : public CWnd {
public:
    // Creates the hidden child window of pParent and starts the library when
    // this is the first live socket object.
    explicit CSocketWnd(CWnd* pParent);
    ~CSocketWnd() override;

    // Resolves the host and connects a stream socket to the port at each of
    // its addresses in turn, until one connects.
    // Returns the connected handle, also kept in m_hSocket, or -1 after
    // showing what failed (nothing is shown for an empty host or a port
    // that is no number from 1 to 65535).
    winsock::SOCKET Connect(LPCTSTR lpszHost, LPCTSTR lpszPort);

    // The library's operations on the held socket. Unless noted, each
    // returns 0 at once, calling nothing, when the object holds no socket.
    int AsyncSelect(long lEvent);
    int Send(const char* lpBuf, int nBufLen, int nFlags);
    int Receive(char* lpBuf, int nBufLen, int nFlags); // calls the library even without a socket
    int Close(); // calls the library even without a socket
    int Close(winsock::SOCKET* pSocket); // closes the given handle and clears it
    int Connect(const winsock::sockaddr* lpSockAddr, int nSockAddrLen, winsock::SOCKET hSocket); // on hSocket
    int Connect(const winsock::sockaddr* lpSockAddr, int nSockAddrLen);
    winsock::SOCKET Socket(int nAddressFormat, int nSocketType, int nProtocol);
    int SetSockOpt(int nLevel, int nOptionName, const char* lpOptionValue, int nOptionLen);
    int IOCtl(long lCommand, winsock::u_long* lpArgument);
    winsock::hostent* GetHostByName(const char* lpszName);
    winsock::u_long InetAddr(const char* lpszText);
    winsock::u_short Htons(winsock::u_short nValue);
    winsock::SOCKET Accept(winsock::sockaddr* lpSockAddr, int* lpSockAddrLen); // INVALID_SOCKET without one
    int Bind(const winsock::sockaddr* lpSockAddr, int nSockAddrLen);
    int Listen(int nConnectionBacklog);
    int ShutDown(int nHow);
    int SendTo(const char* lpBuf, int nBufLen, int nFlags, const winsock::sockaddr* lpSockAddr, int nSockAddrLen);
    int ReceiveFrom(char* lpBuf, int nBufLen, int nFlags, winsock::sockaddr* lpSockAddr, int* lpSockAddrLen);
    int Select(int nfds, winsock::fd_set* readfds, winsock::fd_set* writefds, winsock::fd_set* exceptfds,
        const winsock::timeval* timeout);
    int GetHostName(char* lpszName, int nNameLen);
    char* InetNtoa(winsock::in_addr address);
    winsock::u_long Htonl(winsock::u_long nValue);
    winsock::u_short Ntohs(winsock::u_short nValue);
    winsock::u_long Ntohl(winsock::u_long nValue);
    // The address the connection reached, in its usual form ("127.0.0.1",
    // "::1"), and its port; FALSE without a connection.
    BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort);
    // Adopts a handle, closing a held one first.
    void Attach(winsock::SOCKET hSocket);
    // Gives up the handle without closing it.
    winsock::SOCKET Detach();

    winsock::SOCKET m_hSocket = winsock::INVALID_SOCKET;

protected:
    // Sends the notification on to the parent window, unchanged.
    LRESULT OnSocketNotify(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

// The status lines of a connection just made: "Connection made OK (code
// N)", then which address answered ("Connected to ::1 port 25").
CString ConnectionMadeLines(CSocketWnd* pSocket);
