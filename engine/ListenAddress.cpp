#include "engine/ListenAddress.h"

#include <cstring>
#include <string>

using namespace winsock;

namespace {

bool IsMappedV4(const in6_addr& address)
{
    static const unsigned char prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
    return std::memcmp(address.s6_addr, prefix, sizeof prefix) == 0;
}

} // namespace

BOOL ParseListenAddress(LPCTSTR lpszText, ListenAddress& address)
{
    std::string text = lpszText ? lpszText : "";
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    const bool bBracketed = text.size() >= 2 && text.front() == '[' && text.back() == ']';
    if (bBracketed)
        text = text.substr(1, text.size() - 2);
    ListenAddress parsed;
    char shown[INET6_ADDRSTRLEN] = {};
    if (!bBracketed && inet_pton(AF_INET, text.c_str(), &parsed.address.v4) == 1) {
        parsed.nFamily = AF_INET;
        parsed.bLoopback = (ntohl(parsed.address.v4.s_addr) >> 24) == 127;
        inet_ntop(AF_INET, &parsed.address.v4, shown, sizeof shown);
    } else if (inet_pton(AF_INET6, text.c_str(), &parsed.address.v6) == 1) {
        parsed.nFamily = AF_INET6;
        const unsigned char* bytes = parsed.address.v6.s6_addr;
        static const unsigned char loopback[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
        parsed.bLoopback
            = std::memcmp(bytes, loopback, sizeof loopback) == 0 || (IsMappedV4(parsed.address.v6) && bytes[12] == 127);
        inet_ntop(AF_INET6, &parsed.address.v6, shown, sizeof shown);
    } else {
        return FALSE;
    }
    parsed.strText = shown;
    address = parsed;
    return TRUE;
}

BOOL AddressAndPort(const sockaddr* pName, int nLength, CString& strAddress, UINT& nPort)
{
    char shown[INET6_ADDRSTRLEN] = {};
    if (pName && pName->sa_family == AF_INET && nLength >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in v4;
        std::memcpy(&v4, pName, sizeof v4);
        inet_ntop(AF_INET, &v4.sin_addr, shown, sizeof shown);
        nPort = ntohs(v4.sin_port);
    } else if (pName && pName->sa_family == AF_INET6 && nLength >= static_cast<int>(sizeof(sockaddr_in6))) {
        sockaddr_in6 v6;
        std::memcpy(&v6, pName, sizeof v6);
        // A client of IPv4 that an IPv6 listener took is an IPv4 client.
        if (IsMappedV4(v6.sin6_addr))
            inet_ntop(AF_INET, v6.sin6_addr.s6_addr + 12, shown, sizeof shown);
        else
            inet_ntop(AF_INET6, &v6.sin6_addr, shown, sizeof shown);
        nPort = ntohs(v6.sin6_port);
    } else {
        return FALSE;
    }
    strAddress = shown;
    return TRUE;
}

BOOL ParseListenTarget(LPCTSTR lpszText, CString& strAddress, CString& strPort)
{
    const std::string text = lpszText ? lpszText : "";
    std::string address = "127.0.0.1";
    std::string port = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
        const bool bracketed = address.size() >= 2 && address.front() == '[' && address.back() == ']';
        if (bracketed)
            address = address.substr(1, address.size() - 2);
        if (address.empty() || (!bracketed && address.find(':') != std::string::npos))
            return FALSE;
    }
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos
        || std::stol(port) > 65535)
        return FALSE;
    strAddress = address.c_str();
    strPort = port.c_str();
    return TRUE;
}
