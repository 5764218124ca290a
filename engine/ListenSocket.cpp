#include "engine/ListenSocket.h"

#include <cstring>
#include <string>

using namespace winsock;

namespace {

// The listener asks itself for the next client through the event loop.
constexpr UINT WM_LISTEN_TAKE_NEXT = WM_USER + 8;

} // namespace

BEGIN_MESSAGE_MAP(CListenSocket, CSocketWnd)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnAcceptNotify)
ON_MESSAGE(WM_LISTEN_TAKE_NEXT, OnTakeNext)
END_MESSAGE_MAP()

CListenSocket::CListenSocket(CWnd* pParent, Owner* pOwner)
    : CSocketWnd(pParent)
    , m_pOwner(pOwner)
{
}

CListenSocket::~CListenSocket() = default;

BOOL CListenSocket::Listen(const ListenAddress& address, UINT nPort, CString& strReason)
{
    union {
        sockaddr_in v4;
        sockaddr_in6 v6;
    } record {};
    int nLength;
    if (address.nFamily == AF_INET6) {
        record.v6.sin6_family = AF_INET6;
        record.v6.sin6_port = htons(static_cast<u_short>(nPort));
        record.v6.sin6_addr = address.address.v6;
        nLength = sizeof record.v6;
    } else {
        record.v4.sin_family = AF_INET;
        record.v4.sin_port = htons(static_cast<u_short>(nPort));
        record.v4.sin_addr = address.address.v4;
        nLength = sizeof record.v4;
    }
    SOCKET hSocket = Socket(address.nFamily, SOCK_STREAM, 0);
    if (hSocket == INVALID_SOCKET) {
        strReason = ListenFailureReason(WSAGetLastError());
        return FALSE;
    }
    Attach(hSocket);
    const int on = 1;
    const int off = 0;
    // A port whose last connection is still in TIME_WAIT can be listened on
    // again at once; on this system that never lets two listeners share it.
    SetSockOpt(SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    // "::" takes clients of IPv4 too, whatever the system's default.
    if (address.nFamily == AF_INET6)
        SetSockOpt(IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
    sockaddr_in6 bound {};
    int nBoundLength = sizeof bound;
    if (Bind(reinterpret_cast<const sockaddr*>(&record), nLength) == SOCKET_ERROR
        || CSocketWnd::Listen(kBacklog) == SOCKET_ERROR
        || getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&bound), &nBoundLength) == SOCKET_ERROR
        || AsyncSelect(FD_ACCEPT) == SOCKET_ERROR) {
        strReason = ListenFailureReason(WSAGetLastError());
        Close();
        return FALSE;
    }
    CString ignored;
    AddressAndPort(reinterpret_cast<const sockaddr*>(&bound), nBoundLength, ignored, m_nPort);
    m_strAddress = address.strText;
    return TRUE;
}

void CListenSocket::TakeNextClient()
{
    m_bTaking = TRUE;
    PostMessage(WM_LISTEN_TAKE_NEXT);
}

LRESULT CListenSocket::OnAcceptNotify(WPARAM, LPARAM lParam)
{
    if (WSAGETSELECTEVENT(lParam) == FD_ACCEPT)
        AcceptWaiting();
    return 0;
}

LRESULT CListenSocket::OnTakeNext(WPARAM, LPARAM)
{
    AcceptWaiting();
    return 0;
}

void CListenSocket::AcceptWaiting()
{
    // While a client is connected the next one waits in the backlog: its
    // notification comes again once accept has been called.
    if (!m_bTaking || m_hSocket == INVALID_SOCKET)
        return;
    sockaddr_in6 from {};
    int nFromLength = sizeof from;
    SOCKET hClient = Accept(reinterpret_cast<sockaddr*>(&from), &nFromLength);
    if (hClient == INVALID_SOCKET)
        return;
    // The client comes as a connect's socket does: blocking, and not watched
    // until its owner asks.
    WSAAsyncSelect(hClient, nullptr, 0, 0);
    u_long blocking = 0;
    ioctlsocket(hClient, FIONBIO, &blocking);
    CString strAddress;
    UINT nPort = 0;
    AddressAndPort(reinterpret_cast<const sockaddr*>(&from), nFromLength, strAddress, nPort);
    m_bTaking = FALSE;
    // NOTE: the owner may destroy this object: nothing of it is touched
    // afterwards.
    m_pOwner->OnClientAccepted(hClient, strAddress, nPort);
}

CString ListenFailureReason(int nError)
{
    switch (nError) {
    case WSAEADDRINUSE:
        return "the port is in use";
    case WSAEADDRNOTAVAIL:
        return "the address is none of this machine's";
    case WSAEACCES:
        return "the system does not permit it (a port below 1024 needs privileges)";
    case WSAEAFNOSUPPORT:
        return "this system has no address of that kind";
    case WSAEMFILE:
        return "too many sockets are open";
    case WSAENOBUFS:
        return "the system is out of buffer space";
    default: {
        CString reason;
        reason.Format("error %d", nError);
        return reason;
    }
    }
}
