// The script reader: either kind of line end, the bytes left without one, a
// reading paused and taken up again, and a bound on the line it keeps (a
// longer line is handed on as its first bytes and its whole length), however
// the file's reads cut it.

#include "exchange/ScriptReader.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;

namespace {

struct Line {
    std::string kept;
    std::size_t length;
    long number;
    bool comment;

    bool operator==(const Line&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Line& line)
    {
        return os << (line.comment ? "comment " : "line ") << line.number << " \"" << line.kept << "\" of "
                  << line.length;
    }
};

// The file fed in reads of the given size, every line collected, and the
// bytes left without a line end.
struct Reading {
    std::vector<Line> lines;
    std::size_t unended;
};

Reading Read(std::string_view file, std::size_t maxLine, std::size_t piece, ScriptLineEnds ends = ScriptLineEnds::cr)
{
    Reading reading;
    ScriptReader reader(ends, maxLine);
    auto collect = [&](bool comment) {
        return [&reading, &reader, comment](std::string_view line, long number) {
            reading.lines.push_back({ std::string(line), reader.LineLength(), number, comment });
            return true;
        };
    };
    for (std::size_t at = 0; at < file.size(); at += piece) {
        std::string_view part = file.substr(at, piece);
        EXPECT_EQ(reader.Feed(part.data(), part.size(), collect(false), collect(true)), part.size());
    }
    reading.unended = reader.UnendedBytes();
    return reading;
}

TEST(ScriptReader, ALineBeyondTheBoundIsHandedOnAsItsFirstBytesAndItsWholeLength)
{
    struct Case {
        const char* name;
        std::size_t maxLine;
        std::string file;
        std::vector<Line> lines;
    };
    // The long lines are made apart from the table: GCC 12 warns falsely
    // about strings built inside an aggregate's initialiser.
    const std::string xs(1000, 'x');
    const std::string cs(500, 'c');
    const std::string es(500, 'e');
    const std::string zs(1000, 'z');
    const Case cases[] = {
        { "AtTheBound", 4, "abcd\r\n", { { "abcd", 4, 1, false } } },
        { "OneByteOver", 4, "abcde\r\n", { { "abcd", 5, 1, false } } },
        { "FarOverThenShort", 4, xs + "\r\nxy\r\n", { { "xxxx", 1000, 1, false }, { "xy", 2, 2, false } } },
        { "LfBytesInsideCountForNothing", 4, "\n\na\nb\n\ncdef\ng\n\r\n", { { "abcd", 7, 1, false } } },
        { "LfBytesAtTheBound", 4, "ab\n\ncd\r", { { "abcd", 4, 1, false } } },
        { "OverLongComment", 4, "one\r;" + cs + "\r\n;!x\r\n",
            { { "one", 3, 1, false }, { ";ccc", 501, 2, true }, { ";!x", 3, 3, true } } },
        { "OverLongDirective", 4, ";!expect " + es + "\r\n", { { ";!ex", 509, 1, true } } },
        // Two bytes are always kept: they tell a comment and a directive.
        { "BoundBelowTwo", 0, "ab\r;!x\r;\r\r",
            { { "ab", 2, 1, false }, { ";!", 3, 2, true }, { ";", 1, 3, true }, { "", 0, 4, false } } },
        { "OverLongLastLineWithoutCr", 4, "ab\r" + zs, { { "ab", 2, 1, false } } },
    };
    for (const Case& c : cases) {
        // Whole, then in reads that cut the long lines many times, LFs and
        // CRs apart from their lines too.
        for (std::size_t piece : { c.file.size(), std::size_t { 1 }, std::size_t { 3 }, std::size_t { 64 } })
            EXPECT_EQ(Read(c.file, c.maxLine, piece).lines, c.lines) << c.name << " in reads of " << piece;
    }
}

TEST(ScriptReader, WithoutABoundEveryLineIsHandedOnWhole)
{
    const std::string longLine(200000, 'y');
    const std::string file = "a\nb\r" + longLine + "\r\n;" + longLine + "\r";
    const std::vector<Line> lines = { { "ab", 2, 1, false }, { longLine, longLine.size(), 2, false },
        { ";" + longLine, longLine.size() + 1, 3, true } };
    for (std::size_t piece : { file.size(), std::size_t { 7 }, std::size_t { 64 * 1024 } })
        EXPECT_EQ(Read(file, std::string::npos, piece).lines, lines) << "in reads of " << piece;
}

TEST(ScriptReader, EitherLineEndEndsALineAndWhatFollowsTheLastIsCounted)
{
    struct Case {
        const char* name;
        ScriptLineEnds ends;
        std::string file;
        std::vector<Line> lines;
        std::size_t unended;
    };
    const ScriptLineEnds cr = ScriptLineEnds::cr;
    const ScriptLineEnds lf = ScriptLineEnds::lf;
    const Case cases[] = {
        { "LfLines", lf, "a\nb\n", { { "a", 1, 1, false }, { "b", 1, 2, false } }, 0 },
        { "LfEmptyLineAndComment", lf, "\n;x\n\0y\n"s,
            { { "", 0, 1, false }, { ";x", 2, 2, true }, { "\0y"s, 2, 3, false } }, 0 },
        { "LfLastLineUnended", lf, "one\ntwo", { { "one", 3, 1, false } }, 3 },
        { "LfLongLineCut", lf, "abcdefgh\nx\n", { { "abcd", 8, 1, false }, { "x", 1, 2, false } }, 0 },
        { "LfOnlyUnended", lf, "abc", {}, 3 },
        { "CrLfEndsClean", cr, "a\r\n\n", { { "a", 1, 1, false } }, 0 },
        // The bytes after the last CR, LFs before the first other byte aside.
        { "CrUnendedWithLfsInside", cr, "a\r\nb\nc", { { "a", 1, 1, false } }, 3 },
        { "CrUnendedAfterLfs", cr, "a\r\n\n\nb", { { "a", 1, 1, false } }, 1 },
        { "CrOnlyUnended", cr, "\nab", {}, 2 },
    };
    for (const Case& c : cases) {
        for (std::size_t piece : { c.file.size(), std::size_t { 1 }, std::size_t { 2 }, std::size_t { 5 } }) {
            const Reading reading = Read(c.file, 4, piece, c.ends);
            EXPECT_EQ(reading.lines, c.lines) << c.name << " in reads of " << piece;
            EXPECT_EQ(reading.unended, c.unended) << c.name << " in reads of " << piece;
        }
    }
}

TEST(ScriptReader, AHandlerThatSaysStopPausesTheReadingAfterItsLine)
{
    const std::string file = "one\r\n;!wait 1\r\ntwo\r\nthree\r\n";
    ScriptReader reader;
    std::vector<std::string> lines;
    auto onLine = [&lines](std::string_view line, long) {
        lines.emplace_back(line);
        return line != "two";
    };
    auto onComment = [&lines](std::string_view line, long) {
        lines.emplace_back(line);
        return false;
    };
    // Paused at the directive, then at "two": each time what was taken
    // ends with the line's CR, and the next feed begins after it.
    std::size_t at = reader.Feed(file.data(), file.size(), onLine, onComment);
    EXPECT_EQ(file.substr(0, at), "one\r\n;!wait 1\r");
    at += reader.Feed(file.data() + at, file.size() - at, onLine, onComment);
    EXPECT_EQ(file.substr(0, at), "one\r\n;!wait 1\r\ntwo\r");
    EXPECT_EQ(reader.Feed(file.data() + at, file.size() - at, onLine, onComment), file.size() - at);
    EXPECT_EQ(lines, (std::vector<std::string> { "one", ";!wait 1", "two", "three" }));
    EXPECT_EQ(reader.LineCount(), 4);
}

// The bytes the program has taken from the heap, in all its arenas.
std::size_t HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(ScriptReader, ALineOfManyReadsTakesNoMemoryForWhatIsBeyondTheBound)
{
    // A read's worth of bytes with no CR, fed again and again: one line of
    // 256 MiB, as a large file with no CR would be.
    const std::string chunk(64 * 1024, 'x');
    constexpr int kReads = 4096;
    ScriptReader reader(ScriptLineEnds::cr, 1000);
    const std::size_t before = HeapBytes();
    std::size_t grown = 0;
    std::size_t length = 0;
    std::size_t kept = 0;
    auto onLine = [&](std::string_view line, long) {
        grown = HeapBytes() - std::min(before, HeapBytes());
        length = reader.LineLength();
        kept = line.size();
        return true;
    };
    for (int i = 0; i < kReads; ++i)
        ASSERT_EQ(reader.Feed(chunk.data(), chunk.size(), onLine), chunk.size());
    ASSERT_EQ(reader.Feed("\r\n", 2, onLine), 2u);
    EXPECT_EQ(length, chunk.size() * kReads);
    EXPECT_EQ(kept, 1000u);
    // Far less than the line: other threads may take a little meanwhile.
    EXPECT_LT(grown, std::size_t { 16 } << 20);
}

} // namespace
