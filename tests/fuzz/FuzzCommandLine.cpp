// The value of --connect: it is split into a host and a port, or refused in
// one line that quotes it; a split gives back the text it came from, a port
// from 1 to 65535, a host left after the blanks with no stray bracket, and a
// target the connect accepts as it stands.

#include "FuzzCheck.h"

#include "engine/ConnectTarget.h"
#include "shell/TarnlinkCommandLineInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An argument of a command line ends at its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::min(text.size(), text.find('\0')));
    CString host;
    CString port;
    CString error;
    if (!SplitConnectArgument(text, host, port, error)) {
        const std::string said = error.str();
        REQUIRE(said.rfind("--connect \"", 0) == 0);
        REQUIRE(said.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        return 0;
    }
    const std::string h = host.str();
    const std::string p = port.str();
    const long number = std::strtol(p.c_str(), nullptr, 10);
    REQUIRE(!p.empty() && p.size() <= 5 && p.find_first_not_of("0123456789") == std::string::npos);
    REQUIRE(number >= 1 && number <= 65535);
    REQUIRE(h.find_first_not_of(' ') != std::string::npos);
    const std::size_t lead = text.find_first_not_of(' ');
    if (text[lead] == '[') {
        REQUIRE(h.find(']') == std::string::npos);
        REQUIRE(text == text.substr(0, lead) + "[" + h + "]:" + p);
    } else {
        REQUIRE(h.find_first_of("[]") == std::string::npos);
        REQUIRE(text == h + ":" + p);
    }
    ConnectTarget target;
    REQUIRE(ParseConnectTarget(host, port, target));
    REQUIRE(target.port == number);
    return 0;
}
