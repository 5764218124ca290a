#include "engine/ConnectTarget.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

} // namespace

BOOL IsHostGiven(LPCTSTR lpszHost)
{
    for (const char* at = lpszHost; *at; ++at) {
        if (!IsBlank(*at))
            return TRUE;
    }
    return FALSE;
}

BOOL IsPortNumber(LPCTSTR lpszPort)
{
    const char* at = lpszPort;
    while (IsBlank(*at))
        ++at;
    long number = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9'; ++at, ++digits) {
        number = number * 10 + (*at - '0');
        if (number > 65535)
            return FALSE;
    }
    while (IsBlank(*at))
        ++at;
    return *at == '\0' && digits > 0 && number >= 1;
}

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
