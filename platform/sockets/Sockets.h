#pragma once

// The sockets library: a Winsock-1.1-style interface over POSIX sockets.
//
// Everything lives in namespace winsock so that it never collides with the
// POSIX functions of the same names. NOTE: the POSIX socket headers define
// AF_INET, SOL_SOCKET, SO_LINGER, MSG_OOB and friends as macros, so a
// translation unit must not include this header together with
// <sys/socket.h>, <netinet/in.h> or <netdb.h>.
//
// The library keeps a started state (WSAStartup, WSACleanup) and the set of
// sockets it opened; every call that takes a socket accepts only those.
// Every call is made on the thread that runs the event loop, the one that
// receives the notifications of WSAAsyncSelect.

#include "framework/Types.h"
#include "sockets/SocketErrors.h"

#ifdef AF_INET
#error "sockets/Sockets.h cannot share a translation unit with the POSIX socket headers"
#endif

#include <cstddef>
#include <cstdint>

namespace winsock {

// The C library declares these same names, for the same types, outside any
// namespace; being the same types, they do not clash under
// `using namespace winsock`. u_long is therefore as wide as long: 64 bits
// here, of which an address uses the low 32.
// NOTE: fd_set, timeval and select do clash with the C library's under
// `using namespace winsock`; name them winsock::fd_set and so on.
using u_char = unsigned char;
using u_short = unsigned short;
using u_int = unsigned int;
using u_long = unsigned long;

// A socket is the POSIX descriptor.
using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// The version this library implements, 1.1, as WSAStartup takes it: the
// major number in the low byte, the minor number in the high byte.
constexpr WORD WINSOCK_VERSION = 0x0101;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

// Addresses and ports in these records are in network byte order.
struct in_addr {
    std::uint32_t s_addr;
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    u_short sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

struct in6_addr {
    u_char s6_addr[16];
};

// The flow information and the scope (the interface of a link-local
// address) are in host byte order.
struct sockaddr_in6 {
    short sin6_family;
    u_short sin6_port;
    std::uint32_t sin6_flowinfo;
    in6_addr sin6_addr;
    std::uint32_t sin6_scope_id;
};
static_assert(sizeof(sockaddr_in6) == 28);

// The entry gethostbyname returns. It belongs to the library and stays valid
// until the calling thread's next gethostbyname.
struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list; // null-terminated; each address h_length bytes, network order
};

// One address that getaddrinfo found, in a list that belongs to the library
// until freeaddrinfo gives it back. Each entry is a block of its own, so a
// list may be cut or joined with another of the library's before it is
// freed.
struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    std::size_t ai_addrlen;
    char* ai_canonname; // the first entry's, when AI_CANONNAME asked for it
    sockaddr* ai_addr; // a sockaddr_in or a sockaddr_in6, ai_addrlen bytes
    addrinfo* ai_next;
};

struct linger {
    u_short l_onoff;
    u_short l_linger; // seconds
};

// The sets of select: a count and that many sockets. select leaves in each
// set only the sockets that are ready.
struct fd_set {
    static constexpr u_int capacity = 64;
    u_int fd_count;
    SOCKET fd_array[capacity];
};

struct timeval {
    long tv_sec;
    long tv_usec;
};

// Address families, socket types and protocols.
constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int PF_INET = AF_INET;
constexpr int AF_INET6 = 23;
constexpr int PF_INET6 = AF_INET6;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;
constexpr int IPPROTO_IPV6 = 41;

constexpr u_long INADDR_ANY = 0x00000000;
constexpr u_long INADDR_LOOPBACK = 0x7F000001;
// What inet_addr returns for a text that is no address.
constexpr u_long INADDR_NONE = 0xFFFFFFFF;

// What getaddrinfo is asked for (ai_flags of its hints).
constexpr int AI_PASSIVE = 0x0001; // no node: the address to bind to
constexpr int AI_CANONNAME = 0x0002;
constexpr int AI_NUMERICHOST = 0x0004; // the node is an address; no name is looked up
constexpr int AI_NUMERICSERV = 0x0008; // the service is a port number
constexpr int AI_ADDRCONFIG = 0x0400; // only families the host has an address of

// What getaddrinfo returns when it fails; each is also the last error.
constexpr int EAI_AGAIN = WSATRY_AGAIN;
constexpr int EAI_BADFLAGS = WSAEINVAL;
constexpr int EAI_FAIL = WSANO_RECOVERY;
constexpr int EAI_FAMILY = WSAEAFNOSUPPORT;
constexpr int EAI_MEMORY = WSAENOBUFS;
constexpr int EAI_NONAME = WSAHOST_NOT_FOUND;
constexpr int EAI_NODATA = WSANO_DATA;
constexpr int EAI_SERVICE = WSATYPE_NOT_FOUND;
constexpr int EAI_SOCKTYPE = WSAESOCKTNOSUPPORT;

// Socket options: level SOL_SOCKET. The three switches take an int, nonzero
// for on; SO_LINGER takes a linger record. With SO_LINGER on and no time,
// closesocket resets the connection at once, TLS or not: what the peer has
// not taken is dropped, and no close_notify is sent.
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_OOBINLINE = 0x0100;
// Level IPPROTO_IPV6, an int: nonzero, the IPv6 socket takes IPv6 alone;
// 0, an IPv6 socket bound to an address of every interface (::) takes
// IPv4 as well, its peers named by IPv4-mapped addresses (::ffff:a.b.c.d).
constexpr int IPV6_V6ONLY = 27;

// Commands of ioctlsocket. FIONBIO sets (nonzero) or clears (0) non-blocking
// mode. FIONREAD reads how many bytes recv can take at once without asking
// the system: on a stream given to WSAAsyncSelect, those the library has read
// ahead (decrypted ones, once TLS has started), which the system's own
// follow, announced by FD_READ once these are gone; on any other socket,
// those the system holds. FIONWRITE reads the bytes the socket holds to send
// that the peer has not taken yet: those not sent, and on a stream those sent
// that the peer's system has not acknowledged.
constexpr long FIONBIO = 0x8004667E;
constexpr long FIONREAD = 0x4004667F;
constexpr long FIONWRITE = 0x40046677;

// Flags of send and recv.
constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;
constexpr int MSG_DONTROUTE = 0x4;

// How shutdown ends a connection.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// The events of WSAAsyncSelect. These numbers travel inside window messages
// and are fixed.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// A notification's lParam: the event in the low word, the error in the high.
constexpr WORD WSAGETSELECTEVENT(LPARAM lParam)
{
    return LOWORD(static_cast<std::uintptr_t>(lParam));
}
constexpr WORD WSAGETSELECTERROR(LPARAM lParam)
{
    return HIWORD(static_cast<std::uintptr_t>(lParam));
}
constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error)
{
    return MAKELPARAM(event, error);
}

// The lParam of an asynchronous request's message: the length of what it
// filled in the low word, its error (0 for none) in the high.
constexpr WORD WSAGETASYNCBUFLEN(LPARAM lParam)
{
    return LOWORD(static_cast<std::uintptr_t>(lParam));
}
constexpr WORD WSAGETASYNCERROR(LPARAM lParam)
{
    return HIWORD(static_cast<std::uintptr_t>(lParam));
}
constexpr LPARAM WSAMAKEASYNCREPLY(WORD buflen, WORD error)
{
    return MAKELPARAM(buflen, error);
}

// Starting and ending the library. WSAStartup returns 0 or an error code (it
// does not set the last error). Until it has succeeded, every call that takes
// a socket or a name fails with WSANOTINITIALISED. Each successful WSAStartup
// is matched by a WSACleanup; the last one closes every socket still open.
int WSAStartup(WORD wVersionRequested, WSADATA* lpWSAData);
int WSACleanup();

// Sockets. Failures return INVALID_SOCKET or SOCKET_ERROR and set the last
// error. Sockets are IPv4 or IPv6, close-on-exec, and never raise SIGPIPE; a
// call interrupted by a signal is resumed.
SOCKET socket(int af, int type, int protocol);
// On a blocking socket, returns when the attempt has ended. On a socket
// given to WSAAsyncSelect, fails with WSAEWOULDBLOCK at once and reports
// the outcome as FD_CONNECT.
int connect(SOCKET s, const sockaddr* name, int namelen);
// The address a sockaddr_in or a sockaddr_in6, of the socket's family.
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
// The addresses these two fill are of the socket's family: a record of
// 16 bytes for IPv4, 28 for IPv6; a shorter one fails with WSAEFAULT, and
// accept then takes no connection.
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
// The address the connected socket reached, of the socket's family: a
// sockaddr_in (16 bytes) or a sockaddr_in6 (28); a shorter record fails
// with WSAEFAULT, a socket without a peer with WSAENOTCONN.
int getpeername(SOCKET s, sockaddr* name, int* namelen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int shutdown(SOCKET s, int how);
// A null value, or one shorter than the option needs, fails with WSAEFAULT
// and changes nothing.
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int closesocket(SOCKET s);
// Carries out a command on the socket, *argp its argument or its result.
// An unknown command fails with WSAEINVAL, a null argp with WSAEFAULT.
// FIONBIO with 0 fails with WSAEINVAL while WSAAsyncSelect watches the
// socket: a mask of 0 ends the watching first.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
// nfds is ignored. A null timeout waits without limit.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);

// Asks for event notifications: makes the socket non-blocking and posts
// wMsg to hWnd for each event of lEvent that occurs, wParam the socket and
// lParam WSAMAKESELECTREPLY(event, error). A mask of 0 ends the
// notifications; a new call replaces the previous one. Each event is posted
// once and then waits for the call that re-enables it:
//   FD_READ    data waiting; re-enabled by recv and recvfrom. One whose
//              bytes were all read before it came (recv called again while
//              FIONREAD says more is there) is not delivered.
//   FD_OOB     an urgent byte arrived; the library takes it out of the
//              stream at once and keeps it for recv with MSG_OOB, so every
//              urgent byte gives one FD_OOB. A new urgent byte replaces a
//              kept one that was not read. With SO_OOBINLINE on, the byte
//              stays in the stream instead, and FD_OOB comes again after each
//              recv until the stream has been read past it.
//   FD_ACCEPT  a connection waits on a listening socket; re-enabled by
//              accept. An accepted socket inherits the request.
//   FD_CONNECT a connect has ended, the error telling how.
//   FD_WRITE   sending is possible: once when connected, then after a send
//              that failed with WSAEWOULDBLOCK.
//   FD_CLOSE   the connection ended, posted once and only when no unread
//              data remains; the error is 0 for a close by the peer and the
//              error of the connection (WSAECONNRESET for a reset) if it
//              broke.
int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent);

// Names and addresses. Names under the reserved domain "invalid" fail at
// once and never reach a name server.
//
// gethostbyname finds IPv4 addresses only; null on failure.
hostent* gethostbyname(const char* name);
// The addresses of a node (a name, a dotted IPv4 address or an IPv6
// address, "fe80::1%lo" naming its interface) and a service (a port number
// or a service name), in the order the system's resolver prefers, each
// address once for each socket type. Hints (null for none) choose the
// family (AF_UNSPEC for both), the socket type, the protocol and the flags
// AI_*; the other fields must be 0. Returns 0 and the list in *ppResult, or
// an EAI_ code, which is also the last error. A node or a service may be
// null, not both.
int getaddrinfo(const char* pNodeName, const char* pServiceName, const addrinfo* pHints, addrinfo** ppResult);
// Gives a list of getaddrinfo back; null does nothing.
void freeaddrinfo(addrinfo* pAddrInfo);
// getaddrinfo without blocking the caller, in the manner of the classic
// asynchronous host look-up: a thread of the library's calls getaddrinfo
// (through the table of calls) with copies of the texts and the hints, and
// once it is done the library posts wMsg to hWnd, wParam the request's
// handle and lParam WSAMAKEASYNCREPLY(0, error). With error 0, *ppResult
// holds the list, which the caller then owns; it is filled only as the
// message is posted, and never for a window that is gone by then. Returns
// the request's handle, or null with the last error set.
HANDLE WSAAsyncGetAddrInfo(
    HWND hWnd, UINT wMsg, const char* pNodeName, const char* pServiceName, const addrinfo* pHints, addrinfo** ppResult);
// Withdraws a request whose message is not yet posted: it never is, and what
// the look-up finds is freed. SOCKET_ERROR with WSAEINVAL for a request that
// is no longer pending.
int WSACancelAsyncRequest(HANDLE hAsyncTaskHandle);
int gethostname(char* name, int namelen);
// The classic dotted forms a.b.c.d, a.b.c, a.b and a, each part decimal,
// octal (leading 0) or hexadecimal (leading 0x), ending at the end of the
// text or at white space; INADDR_NONE for any other text.
u_long inet_addr(const char* cp);
// The dotted text of an address, in a buffer of the calling thread that the
// next call overwrites.
char* inet_ntoa(in_addr in);
// The text of an address in its usual form (a.b.c.d, or "::1" for AF_INET6,
// an in6_addr) into the caller's buffer, which INET6_ADDRSTRLEN bytes
// always hold; null with WSAEAFNOSUPPORT for another family, WSAEFAULT
// for a null address, WSAEINVAL for a buffer too small.
constexpr std::size_t INET_ADDRSTRLEN = 22;
constexpr std::size_t INET6_ADDRSTRLEN = 65;
const char* inet_ntop(int af, const void* pAddr, char* pStringBuf, std::size_t stringBufSize);
// The address a text gives (a.b.c.d only, for AF_INET; an IPv6 address for
// AF_INET6), in network order: 1, or 0 for a text that is none; -1 with
// WSAEAFNOSUPPORT for another family, WSAEFAULT for a null pointer.
int inet_pton(int af, const char* pszAddrString, void* pAddrBuf);

// htonl and ntohl convert the low 32 bits.
u_short htons(u_short hostshort);
u_long htonl(u_long hostlong);
u_short ntohs(u_short netshort);
u_long ntohl(u_long netlong);

} // namespace winsock
