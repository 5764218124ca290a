#pragma once

// One attempt to reach a target: the host's addresses (looked up unless the
// host is an address), then a stream socket connected to each address in
// the resolver's order until one connects. Nothing of a losing address is
// left open. The attempt is a step of its own, so that what follows the
// connect (the socket object taking the handle, a handshake) stays apart.

#include "engine/ConnectTarget.h"
#include "framework/String.h"
#include "sockets/Sockets.h"

#include <vector>

class CConnectAttempt {
public:
    enum class Outcome { Connected, LookupFailed, SocketFailed, ConnectFailed };

    explicit CConnectAttempt(const ConnectTarget& target);
    ~CConnectAttempt();
    CConnectAttempt(const CConnectAttempt&) = delete;
    CConnectAttempt& operator=(const CConnectAttempt&) = delete;

    // Runs the attempt to its end. The connected handle, which the caller
    // then owns, or INVALID_SOCKET.
    winsock::SOCKET Run();

    Outcome GetOutcome() const { return m_outcome; }
    // The library's error of the failure: the resolver's, or the last
    // address's.
    int GetError() const { return m_nError; }

private:
    // An address to try, with the target's port in it.
    struct Address {
        int nFamily = 0;
        int nLength = 0;
        union {
            winsock::sockaddr_in v4;
            winsock::sockaddr_in6 v6;
        } record {};
    };

    bool FindAddresses();
    winsock::SOCKET TryAddress(const Address& address);

    const ConnectTarget& m_target;
    std::vector<Address> m_addresses;
    Outcome m_outcome = Outcome::ConnectFailed;
    int m_nError = 0;
};

// Why an attempt failed, from the library's error, as a message's second
// half says it ("the connection was refused").
CString ConnectFailureReason(int nError);
