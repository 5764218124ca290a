// The script reader against a plain reading of the script format, byte by
// byte: the same lines with the same numbers, whether the file comes whole or
// in chunks, and none after the handler asks to stop; with a bound, a longer
// line comes as its first bytes and its whole length.
//
// Input: one byte for the chunk size, one for the line after which the
// handler stops (0: it never does, the low three bits) and the bound (the
// rest), then the file.

#include "FuzzCheck.h"

#include "exchange/ScriptReader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Line {
    std::string text;
    std::size_t length;
    long number;

    bool operator==(const Line&) const = default;
};

// A CR ends a line, an LF belongs to none, every other byte belongs to the
// line; a line whose first byte is ';' is a comment; what follows the last CR
// is dropped. Of a line longer than maxLine only its first maxLine bytes, and
// at least two, are handed on.
std::vector<Line> plainReading(std::string_view file, std::size_t maxLine)
{
    std::vector<Line> lines;
    std::string line;
    long number = 0;
    for (char byte : file) {
        if (byte == '\r') {
            ++number;
            if (line.empty() || line[0] != ';')
                lines.push_back({ line.substr(0, std::max<std::size_t>(maxLine, 2)), line.size(), number });
            line.clear();
        } else if (byte != '\n') {
            line += byte;
        }
    }
    return lines;
}

std::vector<Line> readInChunks(std::string_view file, std::size_t chunk, std::size_t stopAfter, std::size_t maxLine)
{
    std::vector<Line> lines;
    ScriptReader reader(maxLine);
    bool going = true;
    for (std::size_t at = 0; at < file.size(); at += chunk) {
        std::string_view piece = file.substr(at, chunk);
        bool fed = reader.Feed(piece.data(), piece.size(), [&](std::string_view line, long number) {
            REQUIRE(going);
            REQUIRE(line.size() <= std::max<std::size_t>(maxLine, 2));
            lines.push_back({ std::string(line), reader.LineLength(), number });
            return lines.size() != stopAfter;
        });
        REQUIRE(fed == (lines.size() != stopAfter || stopAfter == 0));
        going = fed;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t chunk = 1 + data[0] % 17;
    const std::size_t stopAfter = data[1] % 8;
    const std::size_t maxLine = data[1] / 8;
    const std::string_view file(reinterpret_cast<const char*>(data + 2), size - 2);

    for (std::size_t bound : { std::string_view::npos, maxLine }) {
        std::vector<Line> expected = plainReading(file, bound);
        REQUIRE(readInChunks(file, file.size() ? file.size() : 1, 0, bound) == expected);
        REQUIRE(readInChunks(file, chunk, 0, bound) == expected);
        if (stopAfter != 0 && expected.size() > stopAfter)
            expected.resize(stopAfter);
        REQUIRE(readInChunks(file, chunk, stopAfter, bound) == expected);
    }
    return 0;
}
