// The host and port texts of a connection attempt, up to the library call:
// a target is accepted only with a host left after the blanks and a port
// from 1 to 65535, and a host that begins with a digit but is no dotted
// address is looked up by name, unless it is an IPv6 address; the resolver
// is given the host itself, or what its brackets hold, as an address.

#include "engine/ConnectTarget.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The host and the port, separated by the first NUL byte.
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    std::string host = input.substr(0, split);
    std::string port = split == std::string::npos ? std::string() : input.substr(split + 1);
    port = port.substr(0, port.find('\0'));

    ConnectTarget target;
    BOOL accepted = ParseConnectTarget(host.c_str(), port.c_str(), target);
    if (!accepted)
        return 0;
    if (target.port < 1 || target.port > 65535 || *target.host == '\0' || *target.host == ' ')
        std::abort();
    if (target.host < host.c_str() || target.host > host.c_str() + host.size())
        std::abort();
    // A message names the host without the dots it ends in, and only those.
    std::string shown = target.host;
    while (shown.size() > 1 && shown.back() == '.')
        shown.pop_back();
    if (target.shownHost != shown)
        std::abort();
    if (target.dotted && !(target.host[0] >= '0' && target.host[0] <= '9'))
        std::abort();
    if (target.dotted && target.address == winsock::INADDR_NONE && std::strcmp(target.host, "255.255.255.255") != 0)
        std::abort();
    if (target.dotted)
        return 0;
    std::string typed(target.host);
    bool bracketed = typed.size() >= 2 && typed.front() == '[' && typed.back() == ']';
    if (target.node != (bracketed ? typed.substr(1, typed.size() - 2) : typed))
        std::abort();
    if (target.numeric != (bracketed || typed.find(':') != std::string::npos))
        std::abort();
    return 0;
}
