// The secret rules and the server's last line. The last line, fed in any
// reads, is the last line that is not empty, as a plain reading of all the
// bytes finds it (the start of a long one); a typed text carries a secret
// when one of its lines does on its own.

#include "FuzzCheck.h"

#include "exchange/SecretLines.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string_view WithoutCr(std::string_view line)
{
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte cuts the rest into reads of that many bytes at most.
    const std::size_t readSize = data[0] % 16 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    ServerLineWatch watch;
    for (std::size_t at = 0; at < bytes.size(); at += readSize)
        watch.Received(bytes.data() + at, std::min(readSize, bytes.size() - at));
    std::string_view expected;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            const std::string_view line = WithoutCr(bytes.substr(lineStart, i - lineStart));
            if (!line.empty())
                expected = line;
            lineStart = i + 1;
        }
    }
    // A line longer than is kept is known by its start alone.
    if (expected.size() <= ServerLineWatch::kKeptBytes)
        REQUIRE(watch.Line() == expected);
    REQUIRE(watch.Line().size() <= ServerLineWatch::kKeptBytes);

    const std::string_view typed = bytes.substr(0, bytes.size() / 2);
    const std::string_view said = bytes.substr(bytes.size() / 2);
    const bool secret = FindSecret(typed, said).has_value();
    bool anyLine = FindSecret("", said).has_value();
    for (std::size_t start = 0; start <= typed.size() && !anyLine;) {
        const std::size_t end = std::min(typed.find('\n', start), typed.size());
        anyLine = FindSecret(typed.substr(start, end - start), "").has_value();
        start = end + 1;
    }
    REQUIRE(secret == anyLine);
    return 0;
}
