#pragma once

// Where a listener listens, from the texts the user typed: a numeric
// address, never a name, so that TarnLink listens where the user said; and
// the texts of addresses it meets.

#include "framework/String.h"
#include "sockets/Sockets.h"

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

// [ADDRESS:]PORT, as the command line gives it: the address 127.0.0.1 when
// none is given, an IPv6 address in brackets, a port from 0 to 65535 in
// decimal digits. FALSE for anything else. The address is not yet checked.
BOOL ParseListenTarget(LPCTSTR lpszText, CString& strAddress, CString& strPort);
