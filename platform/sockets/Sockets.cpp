/*
 * Forwards the Winsock-style calls to the table that GetSocketCalls returns, passing arguments and
 * results through unchanged. The table is asked for again on each forwarded call, so a replaced
 * table takes effect from the next call on. Nothing is checked or converted here; a failure comes
 * back just as the table's function reports it. The last error is the exception: it is kept here,
 * one value per thread, and does not go through the table.
 */
#include "sockets/Sockets.h"

#include "sockets/SocketCalls.h"

// The functions of the contract: each one calls through the current table.

namespace winsock {

namespace {

// One value per thread: getaddrinfo also runs on a look-up thread of the library, and a failure
// there must not overwrite the error that the event loop's thread is about to read. A new thread
// starts at 0.
thread_local int t_nLastError = 0;

} // namespace

// Reading does not clear the value, and the forwarding functions here do not reset it on success,
// so it means something only right after a call that reported failure.
int WSAGetLastError()
{
    return t_nLastError;
}

void WSASetLastError(int iError)
{
    t_nLastError = iError;
}

int WSAStartup(WORD wVersionRequested, WSADATA* lpWSAData)
{
    return GetSocketCalls().WSAStartup(wVersionRequested, lpWSAData);
}

int WSACleanup()
{
    return GetSocketCalls().WSACleanup();
}

SOCKET socket(int af, int type, int protocol)
{
    return GetSocketCalls().socket(af, type, protocol);
}

int connect(SOCKET s, const sockaddr* name, int namelen)
{
    return GetSocketCalls().connect(s, name, namelen);
}

int bind(SOCKET s, const sockaddr* name, int namelen)
{
    return GetSocketCalls().bind(s, name, namelen);
}

int listen(SOCKET s, int backlog)
{
    return GetSocketCalls().listen(s, backlog);
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen)
{
    return GetSocketCalls().accept(s, addr, addrlen);
}

int getsockname(SOCKET s, sockaddr* name, int* namelen)
{
    return GetSocketCalls().getsockname(s, name, namelen);
}

int getpeername(SOCKET s, sockaddr* name, int* namelen)
{
    return GetSocketCalls().getpeername(s, name, namelen);
}

int send(SOCKET s, const char* buf, int len, int flags)
{
    return GetSocketCalls().send(s, buf, len, flags);
}

int recv(SOCKET s, char* buf, int len, int flags)
{
    return GetSocketCalls().recv(s, buf, len, flags);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen)
{
    return GetSocketCalls().sendto(s, buf, len, flags, to, tolen);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen)
{
    return GetSocketCalls().recvfrom(s, buf, len, flags, from, fromlen);
}

int shutdown(SOCKET s, int how)
{
    return GetSocketCalls().shutdown(s, how);
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    return GetSocketCalls().setsockopt(s, level, optname, optval, optlen);
}

int closesocket(SOCKET s)
{
    return GetSocketCalls().closesocket(s);
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp)
{
    return GetSocketCalls().ioctlsocket(s, cmd, argp);
}

int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout)
{
    return GetSocketCalls().select(nfds, readfds, writefds, exceptfds, timeout);
}

int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent)
{
    return GetSocketCalls().WSAAsyncSelect(s, hWnd, wMsg, lEvent);
}

hostent* gethostbyname(const char* name)
{
    return GetSocketCalls().gethostbyname(name);
}

int getaddrinfo(const char* pNodeName, const char* pServiceName, const addrinfo* pHints, addrinfo** ppResult)
{
    return GetSocketCalls().getaddrinfo(pNodeName, pServiceName, pHints, ppResult);
}

// The list goes to the table in force now, which has to be the one whose getaddrinfo built it.
// Swapping tables while a list is out would hand it to a function that did not allocate it.
void freeaddrinfo(addrinfo* pAddrInfo)
{
    GetSocketCalls().freeaddrinfo(pAddrInfo);
}

HANDLE WSAAsyncGetAddrInfo(
    HWND hWnd, UINT wMsg, const char* pNodeName, const char* pServiceName, const addrinfo* pHints, addrinfo** ppResult)
{
    return GetSocketCalls().WSAAsyncGetAddrInfo(hWnd, wMsg, pNodeName, pServiceName, pHints, ppResult);
}

int WSACancelAsyncRequest(HANDLE hAsyncTaskHandle)
{
    return GetSocketCalls().WSACancelAsyncRequest(hAsyncTaskHandle);
}

int gethostname(char* name, int namelen)
{
    return GetSocketCalls().gethostname(name, namelen);
}

u_long inet_addr(const char* cp)
{
    return GetSocketCalls().inet_addr(cp);
}

char* inet_ntoa(in_addr in)
{
    return GetSocketCalls().inet_ntoa(in);
}

const char* inet_ntop(int af, const void* pAddr, char* pStringBuf, std::size_t stringBufSize)
{
    return GetSocketCalls().inet_ntop(af, pAddr, pStringBuf, stringBufSize);
}

int inet_pton(int af, const char* pszAddrString, void* pAddrBuf)
{
    return GetSocketCalls().inet_pton(af, pszAddrString, pAddrBuf);
}

u_short htons(u_short hostshort)
{
    return GetSocketCalls().htons(hostshort);
}

// For INADDR_LOOPBACK, 0x7F000001, a little-endian host gets 0x0100007F, whose low four bytes lie
// in memory as 7F 00 00 01.
u_long htonl(u_long hostlong)
{
    return GetSocketCalls().htonl(hostlong);
}

u_short ntohs(u_short netshort)
{
    return GetSocketCalls().ntohs(netshort);
}

u_long ntohl(u_long netlong)
{
    return GetSocketCalls().ntohl(netlong);
}

} // namespace winsock
