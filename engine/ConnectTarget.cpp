#include "engine/ConnectTarget.h"

#include <cstdlib>
#include <cstring>

BOOL ParseConnectTarget(LPCTSTR lpszHost, LPCTSTR lpszPort, ConnectTarget& target)
{
    target = ConnectTarget();
    target.port = std::atoi(lpszPort);
    target.host = lpszHost;
    while (*target.host == ' ')
        ++target.host;
    // A port number must name a port: neither 0 nor one that only its low
    // 16 bits would turn into another port.
    if (*target.host == '\0' || target.port < 1 || target.port > 65535)
        return FALSE;
    target.shownHost = target.host;
    while (target.shownHost.size() > 1 && target.shownHost.back() == '.')
        target.shownHost.pop_back();
    if (*target.host >= '0' && *target.host <= '9') {
        // A text that begins with a digit but is no dotted address is a host
        // name like any other (as "1e100.net"), or an IPv6 address.
        target.address = winsock::inet_addr(target.host);
        target.dotted = target.address != winsock::INADDR_NONE || std::strcmp(target.host, "255.255.255.255") == 0;
        if (target.dotted)
            return TRUE;
    }
    target.node = target.host;
    const std::size_t length = target.node.size();
    // Brackets hold an address; no host name holds a colon.
    if (length >= 2 && target.node.front() == '[' && target.node.back() == ']') {
        target.node = target.node.substr(1, length - 2);
        target.numeric = true;
    } else {
        target.numeric = target.node.find(':') != std::string::npos;
    }
    return TRUE;
}
