#include "engine/SocketWnd.h"

#include "engine/ConnectAttempt.h"
#include "engine/ConnectTarget.h"
#include "framework/MessageBox.h"

using namespace winsock;

int g_nSocketWndCount = 0;
WSADATA g_wsaData;

BEGIN_MESSAGE_MAP(CSocketWnd, CWnd)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
END_MESSAGE_MAP()

CSocketWnd::CSocketWnd(CWnd* pParent)
{
    Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), pParent, 0, nullptr);
    // The count is tested before it goes up, so just the object that takes it from 0 to 1 starts
    // the library.
    if (g_nSocketWndCount == 0 && winsock::WSAStartup(MAKEWORD(1, 1), &g_wsaData) != 0)
        AfxMessageBox("WSAStartup failed", MB_OK, 0);
    ++g_nSocketWndCount;
    m_hSocket = INVALID_SOCKET;
}

CSocketWnd::~CSocketWnd()
{
    --g_nSocketWndCount;
    // The object owns its handle, whether or not other socket objects live.
    if (m_hSocket != INVALID_SOCKET)
        Close();
    // This has to follow the close above, which still needs the library running.
    if (g_nSocketWndCount == 0)
        winsock::WSACleanup();
}

SOCKET CSocketWnd::Connect(LPCTSTR lpszHost, LPCTSTR lpszPort)
{
    ConnectTarget target;
    if (!ParseConnectTarget(lpszHost, lpszPort, target))
        return INVALID_SOCKET;

    CConnectAttempt attempt(target, lpszPort);
    SOCKET hSocket = attempt.Run(this);
    CString message;
    switch (attempt.GetOutcome()) {
    case CConnectAttempt::Outcome::Connected:
        m_hSocket = hSocket;
        return hSocket;
    case CConnectAttempt::Outcome::Cancelled:
        // The user ended it: nothing to say.
        return INVALID_SOCKET;
    case CConnectAttempt::Outcome::LookupFailed:
        message.Format("Error: Connecting to %s: %s.", target.shownHost.c_str(),
            ConnectFailureReason(attempt.GetError()).GetString());
        break;
    case CConnectAttempt::Outcome::SocketFailed:
        message = "Error opening stream socket";
        break;
    case CConnectAttempt::Outcome::ConnectFailed:
        message.Format("Cannot connect to %s on port %s: %s.", target.shownHost.c_str(), lpszPort,
            ConnectFailureReason(attempt.GetError()).GetString());
        break;
    }
    AfxMessageBox(message, MB_ICONHAND, 0);
    return INVALID_SOCKET;
}

BOOL CSocketWnd::GetPeerName(CString& rPeerAddress, UINT& rPeerPort)
{
    sockaddr_in6 peer {};
    int length = sizeof peer;
    if (m_hSocket == INVALID_SOCKET
        || winsock::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&peer), &length) == SOCKET_ERROR)
        return FALSE;
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.sin6_family == AF_INET6) {
        winsock::inet_ntop(AF_INET6, &peer.sin6_addr, text, sizeof text);
        rPeerPort = winsock::ntohs(peer.sin6_port);
    } else {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        winsock::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        rPeerPort = winsock::ntohs(v4->sin_port);
    }
    rPeerAddress = text;
    return TRUE;
}

CString ConnectionMadeLines(CSocketWnd* pSocket)
{
    CString lines;
    lines.Format("TarnLink Status>Connection made OK (code %d)\r\n", pSocket->m_hSocket);
    CString address;
    UINT port = 0;
    if (pSocket->GetPeerName(address, port)) {
        CString reached;
        reached.Format("TarnLink Status>Connected to %s port %u\r\n", address.GetString(), port);
        lines += reached;
    }
    return lines;
}

int CSocketWnd::AsyncSelect(long lEvent)
{
    // The library also returns 0 for success, so this result does not tell a caller whether a
    // socket was held.
    return m_hSocket == INVALID_SOCKET ? 0 : winsock::WSAAsyncSelect(m_hSocket, m_hWnd, WM_SOCKET_NOTIFY, lEvent);
}

int CSocketWnd::Send(const char* lpBuf, int nBufLen, int nFlags)
{
    return m_hSocket == INVALID_SOCKET ? 0 : winsock::send(m_hSocket, lpBuf, nBufLen, nFlags);
}

int CSocketWnd::Receive(char* lpBuf, int nBufLen, int nFlags)
{
    // From recv, 0 means that the peer ended the stream; with no socket held the library's error
    // comes back instead.
    return winsock::recv(m_hSocket, lpBuf, nBufLen, nFlags);
}

int CSocketWnd::Close()
{
    int result = winsock::closesocket(m_hSocket);
    // Cleared even when closesocket fails, so the destructor and Attach do not close the same
    // handle again.
    m_hSocket = INVALID_SOCKET;
    return result;
}

int CSocketWnd::Close(SOCKET* pSocket)
{
    // Works on the caller's variable and leaves m_hSocket alone; a copy of the held handle must
    // not be closed this way, or the member would go on naming a closed socket.
    int result = winsock::closesocket(*pSocket);
    *pSocket = INVALID_SOCKET;
    return result;
}

int CSocketWnd::Connect(const sockaddr* lpSockAddr, int nSockAddrLen, SOCKET hSocket)
{
    return hSocket == INVALID_SOCKET ? 0 : winsock::connect(hSocket, lpSockAddr, nSockAddrLen);
}

int CSocketWnd::Connect(const sockaddr* lpSockAddr, int nSockAddrLen)
{
    return m_hSocket == INVALID_SOCKET ? 0 : winsock::connect(m_hSocket, lpSockAddr, nSockAddrLen);
}

SOCKET CSocketWnd::Socket(int nAddressFormat, int nSocketType, int nProtocol)
{
    // The new handle goes to the caller and is not held here until Attach is given it.
    return winsock::socket(nAddressFormat, nSocketType, nProtocol);
}

int CSocketWnd::SetSockOpt(int nLevel, int nOptionName, const char* lpOptionValue, int nOptionLen)
{
    return m_hSocket == INVALID_SOCKET ? 0
                                       : winsock::setsockopt(m_hSocket, nLevel, nOptionName, lpOptionValue, nOptionLen);
}

int CSocketWnd::IOCtl(long lCommand, winsock::u_long* lpArgument)
{
    return m_hSocket == INVALID_SOCKET ? 0 : winsock::ioctlsocket(m_hSocket, lCommand, lpArgument);
}

hostent* CSocketWnd::GetHostByName(const char* lpszName)
{
    return winsock::gethostbyname(lpszName);
}

winsock::u_long CSocketWnd::InetAddr(const char* lpszText)
{
    return winsock::inet_addr(lpszText);
}

winsock::u_short CSocketWnd::Htons(winsock::u_short nValue)
{
    return winsock::htons(nValue);
}

SOCKET CSocketWnd::Accept(sockaddr* lpSockAddr, int* lpSockAddrLen)
{
    // The accepted connection is a separate handle that the caller owns; m_hSocket goes on
    // listening.
    return m_hSocket == INVALID_SOCKET ? INVALID_SOCKET : winsock::accept(m_hSocket, lpSockAddr, lpSockAddrLen);
}

int CSocketWnd::Bind(const sockaddr* lpSockAddr, int nSockAddrLen)
{
    return m_hSocket == INVALID_SOCKET ? 0 : winsock::bind(m_hSocket, lpSockAddr, nSockAddrLen);
}

int CSocketWnd::Listen(int nConnectionBacklog)
{
    return m_hSocket == INVALID_SOCKET ? 0 : winsock::listen(m_hSocket, nConnectionBacklog);
}

int CSocketWnd::ShutDown(int nHow)
{
    return m_hSocket == INVALID_SOCKET ? 0 : winsock::shutdown(m_hSocket, nHow);
}

int CSocketWnd::SendTo(const char* lpBuf, int nBufLen, int nFlags, const sockaddr* lpSockAddr, int nSockAddrLen)
{
    return m_hSocket == INVALID_SOCKET ? 0
                                       : winsock::sendto(m_hSocket, lpBuf, nBufLen, nFlags, lpSockAddr, nSockAddrLen);
}

int CSocketWnd::ReceiveFrom(char* lpBuf, int nBufLen, int nFlags, sockaddr* lpSockAddr, int* lpSockAddrLen)
{
    return winsock::recvfrom(m_hSocket, lpBuf, nBufLen, nFlags, lpSockAddr, lpSockAddrLen);
}

int CSocketWnd::Select(int nfds, winsock::fd_set* readfds, winsock::fd_set* writefds, winsock::fd_set* exceptfds,
    const winsock::timeval* timeout)
{
    // The test is on the held socket, whatever the sets contain; a 0 can thus mean a timeout or no
    // socket.
    return m_hSocket == INVALID_SOCKET ? 0 : winsock::select(nfds, readfds, writefds, exceptfds, timeout);
}

int CSocketWnd::GetHostName(char* lpszName, int nNameLen)
{
    return winsock::gethostname(lpszName, nNameLen);
}

char* CSocketWnd::InetNtoa(in_addr address)
{
    // The text lies in the library's own buffer, which a later call may overwrite: copy it to keep
    // it.
    return winsock::inet_ntoa(address);
}

winsock::u_long CSocketWnd::Htonl(winsock::u_long nValue)
{
    return winsock::htonl(nValue);
}

winsock::u_short CSocketWnd::Ntohs(winsock::u_short nValue)
{
    return winsock::ntohs(nValue);
}

winsock::u_long CSocketWnd::Ntohl(winsock::u_long nValue)
{
    return winsock::ntohl(nValue);
}

void CSocketWnd::Attach(SOCKET hSocket)
{
    // The handle passed in must not be the one already held, which would be closed here and then
    // kept.
    if (m_hSocket != INVALID_SOCKET)
        Close();
    m_hSocket = hSocket;
}

SOCKET CSocketWnd::Detach()
{
    SOCKET hSocket = m_hSocket;
    // With the member cleared, the destructor no longer closes the handle; that falls to the
    // caller.
    m_hSocket = INVALID_SOCKET;
    return hSocket;
}

LRESULT CSocketWnd::OnSocketNotify(WPARAM wParam, LPARAM lParam)
{
    // NOTE: the receiver may destroy and delete this object (a close by the
    // peer ends the connection): nothing of it is touched afterwards.
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(WM_SOCKET_NOTIFY, wParam, lParam);
    return 0;
}
