#pragma once

// Small helpers shared by the sockets library's tests.

#include "sockets/Sockets.h"

#include <string>

namespace winsock {

inline sockaddr_in LoopbackAddress(unsigned short port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    return address;
}

inline int ConnectTo(SOCKET s, unsigned short port)
{
    sockaddr_in address = LoopbackAddress(port);
    return connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// A socket bound to 127.0.0.1 at a port of the system's choosing.
inline SOCKET BoundSocket(int type, unsigned short* port)
{
    SOCKET s = socket(AF_INET, type, 0);
    sockaddr_in address = LoopbackAddress(0);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return INVALID_SOCKET;
    *port = ntohs(address.sin_port);
    return s;
}

// Bytes whose order shows: a lost or repeated piece changes the text.
inline std::string Pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

} // namespace winsock
