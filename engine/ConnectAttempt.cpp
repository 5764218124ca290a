#include "engine/ConnectAttempt.h"

#include <cstring>

using namespace winsock;

CConnectAttempt::CConnectAttempt(const ConnectTarget& target)
    : m_target(target)
{
}

CConnectAttempt::~CConnectAttempt() = default;

SOCKET CConnectAttempt::Run()
{
    if (!FindAddresses()) {
        m_outcome = Outcome::LookupFailed;
        return INVALID_SOCKET;
    }
    bool bConnectTried = false;
    for (const Address& address : m_addresses) {
        SOCKET hSocket = socket(address.nFamily, SOCK_STREAM, 0);
        if (hSocket == INVALID_SOCKET) {
            // Another family may still work; the error of a connect that
            // was tried says more than this one.
            if (!bConnectTried)
                m_nError = WSAGetLastError();
            continue;
        }
        bConnectTried = true;
        if (connect(hSocket, reinterpret_cast<const sockaddr*>(&address.record), address.nLength) == 0) {
            m_outcome = Outcome::Connected;
            return hSocket;
        }
        m_nError = WSAGetLastError();
        closesocket(hSocket);
    }
    m_outcome = bConnectTried ? Outcome::ConnectFailed : Outcome::SocketFailed;
    return INVALID_SOCKET;
}

bool CConnectAttempt::FindAddresses()
{
    const u_short port = htons(static_cast<u_short>(m_target.port));
    if (m_target.dotted) {
        Address address;
        address.nFamily = AF_INET;
        address.nLength = sizeof address.record.v4;
        address.record.v4.sin_family = AF_INET;
        address.record.v4.sin_addr.s_addr = static_cast<std::uint32_t>(m_target.address);
        address.record.v4.sin_port = port;
        m_addresses.push_back(address);
        return true;
    }
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = m_target.numeric ? AI_NUMERICHOST : 0;
    addrinfo* pFound = nullptr;
    m_nError = getaddrinfo(m_target.node.c_str(), nullptr, &hints, &pFound);
    if (m_nError != 0)
        return false;
    for (const addrinfo* pEntry = pFound; pEntry; pEntry = pEntry->ai_next) {
        Address address;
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
        return false;
    }
    return true;
}

CString ConnectFailureReason(int nError)
{
    switch (nError) {
    case WSAECONNREFUSED:
        return "the connection was refused";
    case WSAETIMEDOUT:
        return "no answer within 30 seconds";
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
