#include "engine/ConnectAttempt.h"

#include "engine/ConnectingDlg.h"
#include "framework/Messages.h"
#include "framework/WinApp.h"

#include <cstring>

using namespace winsock;

namespace {

// What the library posts to the attempt's window.
constexpr UINT WM_CONNECT_LOOKUP = WM_USER + 5;
constexpr UINT WM_CONNECT_NOTIFY = WM_USER + 6;

constexpr UINT_PTR kBoxTimer = 1;
// One timer serves the look-up and each connect in turn, since they never overlap.
constexpr UINT_PTR kAnswerTimer = 2;

// RunModalLoop's results: the attempt ended, or the box is due.
constexpr int kEnded = 0;
constexpr int kBoxDue = 1;

CConnectAttempt::Limits g_limits;

// Whether a non-blocking connect has succeeded already, without waiting.
bool HasConnected(SOCKET hSocket)
{
    winsock::fd_set writable {};
    writable.fd_count = 1;
    writable.fd_array[0] = hSocket;
    // A zero timeout makes select poll. Only a result of 1 counts, so a connect still pending (0)
    // and a select error both read as not connected.
    const winsock::timeval now {};
    return winsock::select(0, nullptr, &writable, nullptr, &now) == 1;
}

} // namespace

BEGIN_MESSAGE_MAP(CConnectAttempt, CWnd)
ON_MESSAGE(WM_CONNECT_LOOKUP, OnLookupDone)
ON_MESSAGE(WM_CONNECT_NOTIFY, OnConnectNotify)
ON_WM_TIMER()
END_MESSAGE_MAP()

const CConnectAttempt::Limits& CConnectAttempt::GetLimits()
{
    return g_limits;
}

void CConnectAttempt::SetLimits(const Limits& limits)
{
    g_limits = limits;
}

CConnectAttempt::CConnectAttempt(const ConnectTarget& target, LPCTSTR lpszPort)
    : m_target(target)
    , m_strPort(lpszPort)
{
}

CConnectAttempt::~CConnectAttempt()
{
    // The look-up holds the address of m_pFound, so it is cancelled before that member is freed
    // and goes away.
    if (m_hLookup)
        WSACancelAsyncRequest(m_hLookup);
    // A list whose message never came to be handled.
    freeaddrinfo(m_pFound);
    CloseCurrent();
    if (m_hConnected != INVALID_SOCKET)
        closesocket(m_hConnected);
}

SOCKET CConnectAttempt::Run(CWnd* pParent)
{
    if (!Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), pParent, 0)) {
        m_nError = WSAENOBUFS;
        Finish(Outcome::SocketFailed);
        return INVALID_SOCKET;
    }
    Start();
    if (!m_bFinished) {
        SetTimer(kBoxTimer, g_limits.nBoxDelayMs);
        RunModalLoop(MLF_HOLDINPUT);
    }
    // Without windows (a run from the command line) nobody sees a box: the
    // limit alone ends a long attempt.
    if (!m_bFinished && m_hWnd && !AfxHasWindows())
        RunModalLoop();
    if (!m_bFinished && m_hWnd) {
        CConnectingDlg box(m_target.shownHost.c_str(), m_strPort);
        m_pBox = &box;
        const int nResult = box.DoModal();
        m_pBox = nullptr;
        // A box that cannot show leaves the attempt to go on without one.
        if (!m_bFinished && nResult == -1 && m_hWnd)
            RunModalLoop(MLF_HOLDINPUT);
    }
    // Cancel, Esc, the close box, or the windows going away.
    if (!m_bFinished)
        Cancel();
    DestroyWindow();
    SOCKET hSocket = m_hConnected;
    m_hConnected = INVALID_SOCKET;
    return hSocket;
}

void CConnectAttempt::Start()
{
    if (m_target.dotted) {
        Address address;
        address.nFamily = AF_INET;
        address.nLength = sizeof address.record.v4;
        address.record.v4.sin_family = AF_INET;
        // Stored as it is, so m_target.address must already be in network byte order, whereas the
        // port is converted here.
        address.record.v4.sin_addr.s_addr = static_cast<std::uint32_t>(m_target.address);
        address.record.v4.sin_port = htons(static_cast<u_short>(m_target.port));
        m_addresses.push_back(address);
        TryNextAddress();
        return;
    }
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list an address once per type, and each copy would be
    // tried.
    hints.ai_socktype = SOCK_STREAM;
    if (m_target.numeric) {
        // An address is read, not looked up: that never waits.
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo* pFound = nullptr;
        m_nError = getaddrinfo(m_target.node.c_str(), nullptr, &hints, &pFound);
        if (m_nError != 0)
            Finish(Outcome::LookupFailed);
        else
            TakeAddresses(pFound);
        return;
    }
    m_hLookup = WSAAsyncGetAddrInfo(m_hWnd, WM_CONNECT_LOOKUP, m_target.node.c_str(), nullptr, &hints, &m_pFound);
    if (!m_hLookup) {
        m_nError = WSAGetLastError();
        Finish(Outcome::LookupFailed);
        return;
    }
    SetTimer(kAnswerTimer, g_limits.nAnswerLimitMs);
}

LRESULT CConnectAttempt::OnLookupDone(WPARAM wParam, LPARAM lParam)
{
    // OnTimer clears m_hLookup when the time limit passes, so a message already queued by then is
    // dropped here.
    if (!m_hLookup || reinterpret_cast<HANDLE>(wParam) != m_hLookup)
        return 0;
    m_hLookup = nullptr;
    KillTimer(kAnswerTimer);
    // The list leaves the member before it is used: TakeAddresses frees it, and the destructor
    // would otherwise free it again.
    addrinfo* pFound = m_pFound;
    m_pFound = nullptr;
    m_nError = WSAGETASYNCERROR(lParam);
    if (m_nError != 0) {
        freeaddrinfo(pFound);
        Finish(Outcome::LookupFailed);
        return 0;
    }
    TakeAddresses(pFound);
    return 0;
}

void CConnectAttempt::TakeAddresses(addrinfo* pFound)
{
    // The look-ups name no service, so their entries carry no useful port and it is filled in
    // here.
    const u_short port = htons(static_cast<u_short>(m_target.port));
    for (const addrinfo* pEntry = pFound; pEntry; pEntry = pEntry->ai_next) {
        Address address;
        // The length test keeps the copy from reading past a short entry. Copying whole records
        // lets the list be freed before any connect starts.
        if (pEntry->ai_family == AF_INET && pEntry->ai_addrlen >= sizeof address.record.v4) {
            address.nLength = sizeof address.record.v4;
            std::memcpy(&address.record.v4, pEntry->ai_addr, sizeof address.record.v4);
            address.record.v4.sin_port = port;
        } else if (pEntry->ai_family == AF_INET6 && pEntry->ai_addrlen >= sizeof address.record.v6) {
            address.nLength = sizeof address.record.v6;
            std::memcpy(&address.record.v6, pEntry->ai_addr, sizeof address.record.v6);
            address.record.v6.sin6_port = port;
        } else {
            continue;
        }
        address.nFamily = pEntry->ai_family;
        m_addresses.push_back(address);
    }
    freeaddrinfo(pFound);
    if (m_addresses.empty()) {
        m_nError = WSANO_DATA;
        Finish(Outcome::LookupFailed);
        return;
    }
    TryNextAddress();
}

void CConnectAttempt::TryNextAddress()
{
    while (m_nNext < m_addresses.size()) {
        // The index moves on before the try, so a later call resumes after this address. If the
        // second of three is pending, m_nNext is 2 and its failure leads to the third.
        const Address& address = m_addresses[m_nNext++];
        SOCKET hSocket = socket(address.nFamily, SOCK_STREAM, 0);
        if (hSocket == INVALID_SOCKET) {
            // Another family may still work; the error of a connect that
            // was tried says more than this one.
            if (!m_bConnectTried)
                m_nError = WSAGetLastError();
            continue;
        }
        m_bConnectTried = true;
        u_long nonBlocking = 1;
        if (ioctlsocket(hSocket, FIONBIO, &nonBlocking) == 0
            && (connect(hSocket, reinterpret_cast<const sockaddr*>(&address.record), address.nLength) == 0
                || WSAGetLastError() == WSAEWOULDBLOCK)) {
            // A near peer has often answered by now; else FD_CONNECT tells
            // when it does, or how it failed.
            if (HasConnected(hSocket)) {
                nonBlocking = 0;
                ioctlsocket(hSocket, FIONBIO, &nonBlocking);
                m_hConnected = hSocket;
                Finish(Outcome::Connected);
                return;
            }
            if (WSAAsyncSelect(hSocket, m_hWnd, WM_CONNECT_NOTIFY, FD_CONNECT) == 0) {
                m_hCurrent = hSocket;
                // Each address gets the full limit afresh: with 30000 ms, two silent addresses
                // take about 60 seconds after the look-up.
                SetTimer(kAnswerTimer, g_limits.nAnswerLimitMs);
                return;
            }
        }
        // Read before closesocket, which may replace the last error.
        m_nError = WSAGetLastError();
        closesocket(hSocket);
    }
    Finish(m_bConnectTried ? Outcome::ConnectFailed : Outcome::SocketFailed);
}

LRESULT CConnectAttempt::OnConnectNotify(WPARAM wParam, LPARAM lParam)
{
    // A notice of an address given up already is stale.
    if (m_hCurrent == INVALID_SOCKET || static_cast<SOCKET>(wParam) != m_hCurrent
        || WSAGETSELECTEVENT(lParam) != FD_CONNECT)
        return 0;
    KillTimer(kAnswerTimer);
    m_nError = WSAGETSELECTERROR(lParam);
    if (m_nError != 0) {
        CloseCurrent();
        TryNextAddress();
        return 0;
    }
    // The socket leaves as Connect always left it: unwatched and blocking.
    m_hConnected = m_hCurrent;
    m_hCurrent = INVALID_SOCKET;
    // The watch must end first: Winsock refuses to make a socket blocking while WSAAsyncSelect is
    // active on it.
    WSAAsyncSelect(m_hConnected, m_hWnd, 0, 0);
    u_long nonBlocking = 0;
    ioctlsocket(m_hConnected, FIONBIO, &nonBlocking);
    Finish(Outcome::Connected);
    return 0;
}

void CConnectAttempt::OnTimer(UINT_PTR nIDEvent)
{
    // Timers repeat until killed, and both are meant to fire once.
    KillTimer(nIDEvent);
    if (m_bFinished)
        return;
    if (nIDEvent == kBoxTimer) {
        EndModalLoop(kBoxDue);
        return;
    }
    // Whichever handle is set shows what ran out of time. A late look-up ends the attempt, while a
    // late connect only moves on to the next address.
    if (m_hLookup) {
        WSACancelAsyncRequest(m_hLookup);
        m_hLookup = nullptr;
        m_nError = WSATRY_AGAIN;
        Finish(Outcome::LookupFailed);
    } else if (m_hCurrent != INVALID_SOCKET) {
        CloseCurrent();
        // Set before the next try, so that it stands as the reported error if no address is left.
        m_nError = WSAETIMEDOUT;
        TryNextAddress();
    }
}

void CConnectAttempt::CloseCurrent()
{
    if (m_hCurrent != INVALID_SOCKET) {
        closesocket(m_hCurrent);
        m_hCurrent = INVALID_SOCKET;
    }
}

void CConnectAttempt::Finish(Outcome outcome)
{
    // Set before the loop or box is ended, because Run tests it as soon as either returns.
    m_bFinished = true;
    m_outcome = outcome;
    KillTimer(kBoxTimer);
    KillTimer(kAnswerTimer);
    if (m_pBox)
        m_pBox->EndDialog(IDOK);
    else
        EndModalLoop(kEnded);
}

void CConnectAttempt::Cancel()
{
    // No loop is ended here, since Run calls this only after its waiting is over. m_nError keeps
    // whatever an earlier address left.
    if (m_hLookup) {
        WSACancelAsyncRequest(m_hLookup);
        m_hLookup = nullptr;
    }
    CloseCurrent();
    m_bFinished = true;
    m_outcome = Outcome::Cancelled;
    KillTimer(kBoxTimer);
    KillTimer(kAnswerTimer);
}

CString ConnectFailureReason(int nError)
{
    switch (nError) {
    case WSAECONNREFUSED:
        return "the connection was refused";
    case WSAETIMEDOUT: {
        // The limit is read when the text is made, not when the time ran out. 30000 gives "30
        // seconds", 1000 gives "1 second" and 1500 gives "1.5 seconds".
        const UINT nLimitMs = CConnectAttempt::GetLimits().nAnswerLimitMs;
        CString reason;
        if (nLimitMs % 1000 != 0)
            reason.Format("no answer within %.1f seconds", nLimitMs / 1000.0);
        else
            reason.Format("no answer within %u second%s", nLimitMs / 1000, nLimitMs == 1000 ? "" : "s");
        return reason;
    }
    case WSAEHOSTUNREACH:
        return "no route to the host";
    case WSAENETUNREACH:
        return "the network is unreachable";
    case WSAENETDOWN:
        return "the network is down";
    case WSAEHOSTDOWN:
        return "the host is down";
    case WSAECONNRESET:
        return "the connection was reset";
    case WSAECONNABORTED:
        return "the connection was aborted";
    case WSAEADDRNOTAVAIL:
        return "no local address could be used for it";
    case WSAEAFNOSUPPORT:
        return "this system cannot reach that kind of address";
    case WSAEACCES:
        return "the system does not permit it";
    case WSAEMFILE:
        return "too many sockets are open";
    case WSAENOBUFS:
        return "the system is out of buffer space";
    case WSAHOST_NOT_FOUND:
        return "no such host is known";
    // OnTimer also sets this code when the look-up passes its limit.
    case WSATRY_AGAIN:
        return "the name server did not answer";
    case WSANO_RECOVERY:
        return "the name server failed";
    case WSANO_DATA:
        return "the name has no address";
    default: {
        CString reason;
        reason.Format("error %d", nError);
        return reason;
    }
    }
}
