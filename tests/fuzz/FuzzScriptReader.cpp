// The script reader against a plain reading of the script format, byte by
// byte, with either kind of line end: the same lines with the same numbers
// and the same bytes left without a line end, whether the file comes whole
// or in chunks, and the same again when every few lines a handler pauses the
// reading and it is taken up where it stopped; with a bound, a longer line
// comes as its first bytes and its whole length.
//
// Input: one byte for the chunk size and the line ends (its top bit), one
// for the lines after which a handler pauses (every Nth, the low three bits;
// 0: never) and the bound (the rest), then the file.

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
    bool comment;

    bool operator==(const Line&) const = default;
};

struct Reading {
    std::vector<Line> lines;
    std::size_t unended = 0;

    bool operator==(const Reading&) const = default;
};

// With CR line ends a CR ends a line and an LF belongs to none; with LF line
// ends an LF ends a line. Every other byte belongs to the line; a line whose
// first byte is ';' is a comment; what follows the last line end is left,
// LFs before its first byte aside. Of a line longer than maxLine only its
// first maxLine bytes, and at least two, are handed on.
Reading plainReading(std::string_view file, std::size_t maxLine, ScriptLineEnds ends)
{
    const char lineEnd = ends == ScriptLineEnds::cr ? '\r' : '\n';
    Reading reading;
    std::string line;
    std::size_t raw = 0;
    long number = 0;
    for (char byte : file) {
        if (byte == lineEnd) {
            ++number;
            reading.lines.push_back({ line.substr(0, std::max<std::size_t>(maxLine, 2)), line.size(), number,
                !line.empty() && line[0] == ';' });
            line.clear();
            raw = 0;
        } else if (ends == ScriptLineEnds::cr && byte == '\n') {
            raw += raw > 0;
        } else {
            line += byte;
            ++raw;
        }
    }
    reading.unended = raw;
    return reading;
}

Reading readInChunks(
    std::string_view file, std::size_t chunk, std::size_t pauseEvery, std::size_t maxLine, ScriptLineEnds ends)
{
    Reading reading;
    ScriptReader reader(ends, maxLine);
    auto handler = [&](bool comment) {
        return [&, comment](std::string_view line, long number) {
            REQUIRE(line.size() <= std::max<std::size_t>(maxLine, 2));
            REQUIRE(reader.LineCut() == (reader.LineLength() > std::max<std::size_t>(maxLine, 2)));
            reading.lines.push_back({ std::string(line), reader.LineLength(), number, comment });
            return pauseEvery == 0 || reading.lines.size() % pauseEvery != 0;
        };
    };
    for (std::size_t at = 0; at < file.size(); at += chunk) {
        std::string_view piece = file.substr(at, chunk);
        // A pause ends what is taken with a line end; the rest is fed again.
        while (!piece.empty()) {
            const std::size_t before = reading.lines.size();
            const std::size_t taken = reader.Feed(piece.data(), piece.size(), handler(false), handler(true));
            REQUIRE(taken <= piece.size());
            if (taken < piece.size()) {
                REQUIRE(reading.lines.size() > before && pauseEvery != 0);
                REQUIRE(piece[taken - 1] == (ends == ScriptLineEnds::cr ? '\r' : '\n'));
            }
            piece.remove_prefix(taken);
        }
    }
    reading.unended = reader.UnendedBytes();
    REQUIRE(reader.LineCount() == static_cast<long>(reading.lines.size()));
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t chunk = 1 + (data[0] & 0x7F) % 17;
    const ScriptLineEnds ends = data[0] & 0x80 ? ScriptLineEnds::lf : ScriptLineEnds::cr;
    const std::size_t pauseEvery = data[1] % 8;
    const std::size_t maxLine = data[1] / 8;
    const std::string_view file(reinterpret_cast<const char*>(data + 2), size - 2);

    for (std::size_t bound : { std::string_view::npos, maxLine }) {
        const Reading expected = plainReading(file, bound, ends);
        REQUIRE(readInChunks(file, file.size() ? file.size() : 1, 0, bound, ends) == expected);
        REQUIRE(readInChunks(file, chunk, 0, bound, ends) == expected);
        REQUIRE(readInChunks(file, chunk, pauseEvery, bound, ends) == expected);
    }
    return 0;
}
