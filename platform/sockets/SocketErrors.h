#pragma once

// The sockets library's error codes and the calling thread's last error.
//
// Kept apart from Sockets.h on purpose: these names clash with nothing in the
// system's own headers, so the library's POSIX side can report in these codes
// without seeing the contract's address-family and option names.

namespace winsock {

constexpr int WSABASEERR = 10000;

constexpr int WSAEINTR = WSABASEERR + 4;
constexpr int WSAEBADF = WSABASEERR + 9;
constexpr int WSAEACCES = WSABASEERR + 13;
constexpr int WSAEFAULT = WSABASEERR + 14;
constexpr int WSAEINVAL = WSABASEERR + 22;
constexpr int WSAEMFILE = WSABASEERR + 24;
constexpr int WSAEWOULDBLOCK = WSABASEERR + 35;
constexpr int WSAEINPROGRESS = WSABASEERR + 36;
constexpr int WSAEALREADY = WSABASEERR + 37;
constexpr int WSAENOTSOCK = WSABASEERR + 38;
constexpr int WSAEDESTADDRREQ = WSABASEERR + 39;
constexpr int WSAEMSGSIZE = WSABASEERR + 40;
constexpr int WSAEPROTOTYPE = WSABASEERR + 41;
constexpr int WSAENOPROTOOPT = WSABASEERR + 42;
constexpr int WSAEPROTONOSUPPORT = WSABASEERR + 43;
constexpr int WSAESOCKTNOSUPPORT = WSABASEERR + 44;
constexpr int WSAEOPNOTSUPP = WSABASEERR + 45;
constexpr int WSAEPFNOSUPPORT = WSABASEERR + 46;
constexpr int WSAEAFNOSUPPORT = WSABASEERR + 47;
constexpr int WSAEADDRINUSE = WSABASEERR + 48;
constexpr int WSAEADDRNOTAVAIL = WSABASEERR + 49;
constexpr int WSAENETDOWN = WSABASEERR + 50;
constexpr int WSAENETUNREACH = WSABASEERR + 51;
constexpr int WSAENETRESET = WSABASEERR + 52;
constexpr int WSAECONNABORTED = WSABASEERR + 53;
constexpr int WSAECONNRESET = WSABASEERR + 54;
constexpr int WSAENOBUFS = WSABASEERR + 55;
constexpr int WSAEISCONN = WSABASEERR + 56;
constexpr int WSAENOTCONN = WSABASEERR + 57;
constexpr int WSAESHUTDOWN = WSABASEERR + 58;
constexpr int WSAETOOMANYREFS = WSABASEERR + 59;
constexpr int WSAETIMEDOUT = WSABASEERR + 60;
constexpr int WSAECONNREFUSED = WSABASEERR + 61;
constexpr int WSAELOOP = WSABASEERR + 62;
constexpr int WSAENAMETOOLONG = WSABASEERR + 63;
constexpr int WSAEHOSTDOWN = WSABASEERR + 64;
constexpr int WSAEHOSTUNREACH = WSABASEERR + 65;
constexpr int WSASYSNOTREADY = WSABASEERR + 91;
constexpr int WSAVERNOTSUPPORTED = WSABASEERR + 92;
constexpr int WSANOTINITIALISED = WSABASEERR + 93;
constexpr int WSATYPE_NOT_FOUND = WSABASEERR + 109;

// Name lookup failures.
constexpr int WSAHOST_NOT_FOUND = WSABASEERR + 1001;
constexpr int WSATRY_AGAIN = WSABASEERR + 1002;
constexpr int WSANO_RECOVERY = WSABASEERR + 1003;
constexpr int WSANO_DATA = WSABASEERR + 1004;

// The error of the calling thread's last failed call. A call that succeeds
// leaves it as it was.
int WSAGetLastError();
void WSASetLastError(int iError);

} // namespace winsock
