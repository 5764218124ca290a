#include "framework/private/DisplayText.h"

#include <gtest/gtest.h>

using namespace afx;

TEST(DisplayText, ShowsBytesByTheDisplayRules)
{
    struct Case {
        std::string bytes;
        QString shown;
    };
    const Case cases[] = {
        { "a\r\nb", "a\nb" }, // CR LF breaks the line
        { "a\nb", "a\nb" }, // and so does a lone LF
        { "a\rb\r", "ab" }, // a lone CR is not shown
        { std::string("a\0b", 3), QString::fromUtf16(u"a\u2400b") }, // NUL is a visible mark
        { "caf\xc3\xa9", QString::fromUtf16(u"caf\u00e9") }, // UTF-8
        { "caf\xe9", QString::fromUtf16(u"caf\u00e9") }, // an invalid byte in Latin-1
        { "\xf0\x9f\x98\x80!", QString::fromUtf16(u"\U0001F600!") }, // beyond the BMP
        { "\xc0\xaf", QString::fromUtf16(u"\u00c0\u00af") }, // overlong: byte by byte
        { "\xed\xa0\x80", QString::fromUtf16(u"\u00ed\u00a0\u0080") }, // a surrogate: byte by byte
        { "\xe2\x82", QString::fromUtf16(u"\u00e2\u0082") }, // cut short: byte by byte
        { "\xf4\x90\x80\x80", QString::fromUtf16(u"\u00f4\u0090\u0080\u0080") }, // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        DisplayRun run = DecodeForDisplay(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(run.text, c.shown) << c.bytes;
        ASSERT_EQ(run.byteAt.size(), static_cast<size_t>(run.text.size()) + 1);
        EXPECT_EQ(run.byteAt.back(), static_cast<int>(c.bytes.size()));
    }

    // Each unit knows its byte; a hidden CR has none.
    std::string bytes = "x\r\xc3\xa9y";
    DisplayRun run = DecodeForDisplay(bytes.data(), bytes.size());
    EXPECT_EQ(run.byteAt, (std::vector<int> { 0, 2, 4, 5 }));
    EXPECT_EQ(run.IndexOfByte(1), 1); // the hidden CR sits before the é
    EXPECT_EQ(run.IndexOfByte(3), 2); // inside the é: the unit after it
}

TEST(DisplayText, ClipboardTextAndTypedText)
{
    EXPECT_EQ(DecodeForClipboard(std::string("a\r\nb\nc\rd\0", 9)), QString::fromUtf16(u"a\nb\nc\rd") + QChar(0));
    EXPECT_EQ(DecodeForClipboard("\xe9\xc3\xa9"), QString::fromUtf16(u"\u00e9\u00e9"));

    struct Case {
        QString typed;
        std::string bytes;
    };
    const Case cases[] = {
        { "a\nb", "a\r\nb" },
        { "a\r\nb", "a\r\nb" },
        { "a\rb", "a\r\nb" },
        { QString::fromUtf16(u"a\u2029b\u2028c"), "a\r\nb\r\nc" },
        { QString::fromUtf16(u"\u00e9\u2400"), "\xc3\xa9\xe2\x90\x80" },
        { "\n\n", "\r\n\r\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeTyped(c.typed), c.bytes) << c.typed.toStdString();
}
