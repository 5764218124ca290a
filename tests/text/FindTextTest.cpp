// Finding bytes in an edit control's text: the escapes of the find text, and
// matches forward and back against a plain search of the same bytes, across
// the pieces of storage the text lives in.

#include "text/FindText.h"
#include "text/EditBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

using afx::EditBuffer;
using afx::FindQuery;
using afx::kNotFound;
using namespace std::string_literals;

namespace {

TEST(FindTextTest, EscapesStandForTheirBytesAndAnUnknownOneIsRefused)
{
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        { "250 OK", "250 OK"s },
        { "a\\r\\nb", "a\r\nb"s },
        { "\\t\\0", "\t\0"s },
        { "\\x41\\xff\\xFE\\x00", "A\xff\xfe\0"s },
        { "C:\\\\dir", "C:\\dir"s },
        { "", ""s },
        { "\\", std::nullopt },
        { "ab\\", std::nullopt },
        { "\\x4", std::nullopt },
        { "\\x4g", std::nullopt },
        { "\\q", std::nullopt },
        { "\\N", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(afx::ParseFindText(c.text), c.bytes) << c.text;
}

// A text of every byte value many times over, with a stretch that crosses the
// boundary of a 64 KiB piece of storage at an odd place.
std::string EveryByteText()
{
    std::string text;
    for (int round = 0; round < 300; ++round) {
        for (int byte = 0; byte < 256; ++byte)
            text += static_cast<char>((byte * 7 + round) & 0xFF);
        if (round % 50 == 0)
            text += "Hello\r\nWORLD\tend\n";
    }
    return text;
}

// The plain search the finder must agree with.
size_t PlainFind(const std::string& text, const std::string& needle, bool matchCase, size_t from, bool back)
{
    auto fold = [&](std::string s) {
        if (!matchCase)
            std::transform(s.begin(), s.end(), s.begin(),
                [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return s;
    };
    const std::string t = fold(text), n = fold(needle);
    if (back) {
        if (from == 0)
            return kNotFound;
        size_t at = t.rfind(n, from - 1);
        return at == std::string::npos ? kNotFound : at;
    }
    size_t at = t.find(n, from);
    return at == std::string::npos ? kNotFound : at;
}

TEST(FindTextTest, FindsAnyByteSequenceForwardAndBackAsAPlainSearchDoes)
{
    const std::string text = EveryByteText();
    EditBuffer buffer;
    buffer.SetText(text);
    ASSERT_GT(text.size(), 65536u * 1 + 1000);

    struct Case {
        const char* findText;
        bool matchCase;
    };
    const Case cases[] = {
        { "\\x00\\x07", true },
        { "\\xf9\\x00\\x07", true },
        { "\\r\\n", true },
        { "\\r\\n", false },
        { "\\xf9\\x00\\x07", false },
        { "hello\\r\\nworld", false },
        { "hello\\r\\nworld", true },
        { "WORLD\\tEND\\n", false },
        { "\\xff", true },
        { "A", false },
        { "a", true },
        { "\\xfe\\x05\\x0c\\x13", true },
        { "no such bytes here", false },
    };
    const size_t starts[] = { 0, 1, 65530, 65536, 65537, text.size() / 2, text.size() - 3, text.size() };
    for (const Case& c : cases) {
        std::optional<std::string> needle = afx::ParseFindText(c.findText);
        ASSERT_TRUE(needle) << c.findText;
        FindQuery query { *needle, c.matchCase };
        for (size_t from : starts) {
            EXPECT_EQ(
                afx::FindForward(buffer, query, from, text.size()), PlainFind(text, *needle, c.matchCase, from, false))
                << c.findText << " forward from " << from;
            EXPECT_EQ(afx::FindBackward(buffer, query, 0, from), PlainFind(text, *needle, c.matchCase, from, true))
                << c.findText << " back from " << from;
        }
    }
}

TEST(FindTextTest, AMatchAcrossTwoPiecesOfStorageIsFoundAndItsStartBoundsTheRange)
{
    // The needle's bytes stand on both sides of the first 64 KiB boundary.
    std::string text(65536 - 2, '.');
    text += "\x01\x02\x03\x04";
    text += std::string(100, '.');
    EditBuffer buffer;
    buffer.SetText(text);
    FindQuery query { "\x01\x02\x03\x04"s, true };
    EXPECT_EQ(afx::FindForward(buffer, query, 0, text.size()), 65534u);
    EXPECT_EQ(afx::FindBackward(buffer, query, 0, text.size()), 65534u);
    // Only starts inside [from, to) count, wherever the match ends.
    EXPECT_EQ(afx::FindForward(buffer, query, 0, 65535), 65534u);
    EXPECT_EQ(afx::FindForward(buffer, query, 0, 65534), kNotFound);
    EXPECT_EQ(afx::FindForward(buffer, query, 65535, text.size()), kNotFound);

    std::vector<std::pair<size_t, size_t>> all;
    afx::FindAll(buffer, FindQuery { ".."s, true }, 65530, 65540, 100, all);
    std::vector<size_t> starts;
    for (auto [start, end] : all) {
        EXPECT_EQ(end, start + 2);
        starts.push_back(start);
    }
    EXPECT_EQ(starts, (std::vector<size_t> { 65530, 65531, 65532, 65538, 65539 }));
}

} // namespace

TEST(FindTextTest, IgnoringCaseFindsWhatAPlainSearchFindsWhereverTheFoldedBlocksEnd)
{
    // One letter throughout, as a flood of one byte can be, and a match
    // placed on and around the edges of the blocks a search folds at a time
    // (16 KiB from where it starts) and of the storage's first piece.
    for (size_t at : { size_t { 0 }, size_t { 16383 }, size_t { 16384 }, size_t { 65535 }, size_t { 200000 } }) {
        SCOPED_TRACE(at);
        std::string text(300000, 'a');
        text.replace(at, 3, "aBa");
        EditBuffer buffer;
        buffer.SetText(text);
        const std::string needle = std::string(40, 'A') + "b";
        for (size_t from : { size_t { 0 }, size_t { 7 } }) {
            EXPECT_EQ(afx::FindForward(buffer, FindQuery { needle, false }, from, text.size()),
                PlainFind(text, needle, false, from, false))
                << "from " << from;
            EXPECT_EQ(afx::FindForward(buffer, FindQuery { needle, true }, from, text.size()), kNotFound);
        }
        std::vector<std::pair<size_t, size_t>> all;
        afx::FindAll(buffer, FindQuery { "AB"s, false }, 0, text.size(), 10, all);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].first, at);
    }
}
