#pragma once

// The real asynchronous look-up of the sockets library (Sockets.h,
// WSAAsyncGetAddrInfo and WSACancelAsyncRequest).

#include "sockets/Sockets.h"

namespace winsock {

HANDLE RealAsyncGetAddrInfo(
    HWND hWnd, UINT wMsg, const char* pNodeName, const char* pServiceName, const addrinfo* pHints, addrinfo** ppResult);
int RealCancelAsyncRequest(HANDLE hAsyncTaskHandle);

} // namespace winsock
