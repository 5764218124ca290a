// The script reader: a file read in any chunks gives the same lines as read
// whole; no line holds a CR or an LF, none is a comment, and none comes from
// bytes after the last CR.

#include "exchange/ScriptReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> readInChunks(const char* bytes, std::size_t size, std::size_t chunk)
{
    std::vector<std::string> lines;
    ScriptReader reader;
    for (std::size_t at = 0; at < size; at += chunk) {
        std::size_t count = size - at < chunk ? size - at : chunk;
        reader.Feed(bytes + at, count, [&](std::string_view line, long number) {
            if (number < static_cast<long>(lines.size()) + 1)
                std::abort();
            lines.emplace_back(line);
            return true;
        });
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    const std::size_t chunk = 1 + data[0] % 17;
    std::vector<std::string> whole = readInChunks(bytes, length, length ? length : 1);
    if (readInChunks(bytes, length, chunk) != whole)
        std::abort();
    std::size_t total = 0;
    for (const std::string& line : whole) {
        if (line.find_first_of("\r\n") != std::string::npos || (!line.empty() && line[0] == ';'))
            std::abort();
        total += line.size();
    }
    std::string text(bytes, length);
    std::size_t lastCr = text.rfind('\r');
    if (whole.empty() ? false : (lastCr == std::string::npos || total > lastCr))
        std::abort();
    return 0;
}
