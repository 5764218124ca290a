/*
 * Finds out by trying: binds a throwaway stream socket to the IPv6 loopback address, with port 0
 * so that the system picks a free one.
 */
#include "testing/LoopbackTesting.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool AfxTestIpv6LoopbackAvailable()
{
    int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}
