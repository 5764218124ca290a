// Where to listen, from the texts the user typed: the command line's
// [ADDRESS:]PORT and the address itself. A target names a port from 0 to
// 65535 and an address with no colon unless it was in brackets; an address
// taken is numeric, its text taken again as the same address, and loopback
// only for 127.0.0.0/8 and ::1 (or their IPv4-mapped form).

#include "FuzzCheck.h"

#include "engine/ListenAddress.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.substr(0, input.find('\0'));

    CString address;
    CString port;
    if (ParseListenTarget(text.c_str(), address, port)) {
        const std::string digits = port.str();
        REQUIRE(!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos);
        REQUIRE(std::stol(digits) <= 65535);
        REQUIRE(!address.IsEmpty());
        REQUIRE(text.find('[') != std::string::npos || address.str().find(':') == std::string::npos);
    }

    ListenAddress parsed;
    if (!ParseListenAddress(text.c_str(), parsed))
        return 0;
    REQUIRE(parsed.nFamily == winsock::AF_INET || parsed.nFamily == winsock::AF_INET6);
    ListenAddress again;
    REQUIRE(ParseListenAddress(parsed.strText, again));
    REQUIRE(again.nFamily == parsed.nFamily && again.strText == parsed.strText && again.bLoopback == parsed.bLoopback);
    REQUIRE(std::memcmp(&again.address, &parsed.address, sizeof parsed.address) == 0);
    const unsigned char* bytes = parsed.nFamily == winsock::AF_INET
        ? reinterpret_cast<const unsigned char*>(&parsed.address.v4.s_addr)
        : parsed.address.v6.s6_addr;
    static const unsigned char mapped[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
    static const unsigned char one[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    const bool loopback = parsed.nFamily == winsock::AF_INET
        ? bytes[0] == 127
        : std::memcmp(bytes, one, 16) == 0 || (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127);
    REQUIRE((parsed.bLoopback != FALSE) == loopback);
    return 0;
}
