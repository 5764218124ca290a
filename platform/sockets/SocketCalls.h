#pragma once

// The one seam of the sockets library: every function of Sockets.h calls
// through this table, so a test can replace any of them, to make it fail or
// to count calls, and restore the real ones afterwards. A replacement that
// fails sets the last error (WSASetLastError) as the real call would; one
// that counts can hand on to DefaultSocketCalls().

#include "sockets/Sockets.h"

namespace winsock {

struct SocketCalls {
    int (*WSAStartup)(WORD wVersionRequested, WSADATA* lpWSAData);
    int (*WSACleanup)();
    SOCKET (*socket)(int af, int type, int protocol);
    int (*connect)(SOCKET s, const sockaddr* name, int namelen);
    int (*bind)(SOCKET s, const sockaddr* name, int namelen);
    int (*listen)(SOCKET s, int backlog);
    SOCKET (*accept)(SOCKET s, sockaddr* addr, int* addrlen);
    int (*getsockname)(SOCKET s, sockaddr* name, int* namelen);
    int (*getpeername)(SOCKET s, sockaddr* name, int* namelen);
    int (*send)(SOCKET s, const char* buf, int len, int flags);
    int (*recv)(SOCKET s, char* buf, int len, int flags);
    int (*sendto)(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
    int (*recvfrom)(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
    int (*shutdown)(SOCKET s, int how);
    int (*setsockopt)(SOCKET s, int level, int optname, const char* optval, int optlen);
    int (*closesocket)(SOCKET s);
    int (*ioctlsocket)(SOCKET s, long cmd, u_long* argp);
    int (*select)(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);
    int (*WSAAsyncSelect)(SOCKET s, HWND hWnd, UINT wMsg, long lEvent);
    hostent* (*gethostbyname)(const char* name);
    int (*getaddrinfo)(const char* pNodeName, const char* pServiceName, const addrinfo* pHints, addrinfo** ppResult);
    void (*freeaddrinfo)(addrinfo* pAddrInfo);
    HANDLE(*WSAAsyncGetAddrInfo)
    (HWND hWnd, UINT wMsg, const char* pNodeName, const char* pServiceName, const addrinfo* pHints,
        addrinfo** ppResult);
    int (*WSACancelAsyncRequest)(HANDLE hAsyncTaskHandle);
    int (*gethostname)(char* name, int namelen);
    u_long (*inet_addr)(const char* cp);
    char* (*inet_ntoa)(in_addr in);
    const char* (*inet_ntop)(int af, const void* pAddr, char* pStringBuf, std::size_t stringBufSize);
    int (*inet_pton)(int af, const char* pszAddrString, void* pAddrBuf);
    u_short (*htons)(u_short hostshort);
    u_long (*htonl)(u_long hostlong);
    u_short (*ntohs)(u_short netshort);
    u_long (*ntohl)(u_long netlong);
};

// The real library.
const SocketCalls& DefaultSocketCalls();
// The table the functions of Sockets.h call through now.
const SocketCalls& GetSocketCalls();
// Replaces the table; SetSocketCalls(DefaultSocketCalls()) restores it.
void SetSocketCalls(const SocketCalls& calls);

} // namespace winsock
