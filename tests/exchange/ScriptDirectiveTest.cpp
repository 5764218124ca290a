// Directive lines, their texts' escapes, and the searches of the expect and
// of the fail texts, apart from any connection.

#include "exchange/ScriptDirective.h"
#include "exchange/ExpectSearch.h"
#include "exchange/FailSearch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

TEST(ScriptDirective, EachLineReadsAsItsDirectiveOrSaysWhatIsWrong)
{
    struct Case {
        std::string line;
        ScriptDirective::Kind kind;
        std::string text;
        std::uint64_t milliseconds;
    };
    const Case cases[] = {
        { "a line", ScriptDirective::notDirective, "", 0 },
        { ";a comment", ScriptDirective::notDirective, "", 0 },
        { ";", ScriptDirective::notDirective, "", 0 },
        { " ;!expect 220", ScriptDirective::notDirective, "", 0 },
        { ";!expect 220 ", ScriptDirective::expect, "220 ", 0 },
        { ";!expect  two blanks", ScriptDirective::expect, " two blanks", 0 },
        { ";!expect a\0b"s, ScriptDirective::expect, "a\0b"s, 0 },
        // The find bar's escapes; a backslash before anything else stays.
        { ";!expect \\r\\n.\\r\\n", ScriptDirective::expect, "\r\n.\r\n", 0 },
        { ";!expect \\t\\0\\x41\\x7e\\xFF", ScriptDirective::expect, "\t\0A~\xFF"s, 0 },
        { ";!expect C:\\\\temp", ScriptDirective::expect, "C:\\temp", 0 },
        { ";!expect C:\\temp", ScriptDirective::expect, "C:\temp", 0 },
        { ";!expect \\d+ and \\", ScriptDirective::expect, "\\d+ and \\", 0 },
        { ";!expect \\x4", ScriptDirective::malformed, "", 0 },
        { ";!expect a\\xg0", ScriptDirective::malformed, "", 0 },
        { ";!fail NO ", ScriptDirective::fail, "NO ", 0 },
        { ";!fail \\r\\n-ERR", ScriptDirective::fail, "\r\n-ERR", 0 },
        { ";!fail", ScriptDirective::fail, "", 0 },
        { ";!fail ", ScriptDirective::fail, "", 0 },
        { ";!fail \\x", ScriptDirective::malformed, "", 0 },
        { ";!expect", ScriptDirective::malformed, "", 0 },
        { ";!expect ", ScriptDirective::malformed, "", 0 },
        { ";!wait 250", ScriptDirective::wait, "", 250 },
        { ";!wait 0 ", ScriptDirective::wait, "", 0 },
        { ";!wait x", ScriptDirective::malformed, "", 0 },
        { ";!wait", ScriptDirective::malformed, "", 0 },
        { ";!wait 1.5", ScriptDirective::malformed, "", 0 },
        { ";!wait -1", ScriptDirective::malformed, "", 0 },
        { ";!wait 86400001", ScriptDirective::malformed, "", 0 },
        { ";!wait 99999999999999999999999", ScriptDirective::malformed, "", 0 },
        { ";!timeout 10", ScriptDirective::timeout, "", 10000 },
        { ";!timeout 0.25", ScriptDirective::timeout, "", 250 },
        { ";!timeout 1.5", ScriptDirective::timeout, "", 1500 },
        { ";!timeout 86400", ScriptDirective::timeout, "", 86400000 },
        { ";!timeout 86400.001", ScriptDirective::malformed, "", 0 },
        { ";!timeout 1.", ScriptDirective::malformed, "", 0 },
        { ";!timeout 0.1234", ScriptDirective::malformed, "", 0 },
        { ";!timeout ten", ScriptDirective::malformed, "", 0 },
        { ";!starttls", ScriptDirective::unknown, "", 0 },
        { ";!Expect 220", ScriptDirective::unknown, "", 0 },
        { ";!shout x", ScriptDirective::unknown, "", 0 },
        // A line to send with the expect's escapes; one that is asked for.
        { ";!send a\\r\\nb", ScriptDirective::send, "a\r\nb", 0 },
        { ";!send ;not a comment", ScriptDirective::send, ";not a comment", 0 },
        { ";!send", ScriptDirective::send, "", 0 },
        { ";!send \\x0", ScriptDirective::malformed, "", 0 },
        { ";!ask line 7: PASS and the password", ScriptDirective::ask, "line 7: PASS and the password", 0 },
        { ";!ask \\x0 stays", ScriptDirective::ask, "\\x0 stays", 0 },
        { ";!ask", ScriptDirective::malformed, "", 0 },
        { ";!ask  ", ScriptDirective::malformed, "", 0 },
        { ";!", ScriptDirective::unknown, "", 0 },
    };
    for (const Case& c : cases) {
        ScriptDirective directive = ParseScriptDirective(c.line, false);
        EXPECT_EQ(directive.kind, c.kind) << c.line;
        if (c.kind == ScriptDirective::malformed)
            EXPECT_FALSE(directive.text.empty()) << c.line << ": a malformed directive says what is wrong";
        else
            EXPECT_EQ(directive.text, c.text) << c.line;
        EXPECT_EQ(directive.milliseconds, c.milliseconds) << c.line;
    }
}

// Feeds the stream cut into reads at the given offsets; returns the offset
// in the stream just after the match, or npos.
std::size_t MatchEnd(ExpectSearch& search, const std::string& stream, const std::vector<std::size_t>& cuts)
{
    std::size_t at = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(stream.size());
    for (std::size_t end : ends) {
        if (search.Received(stream.data() + at, end - at))
            return end;
        at = end;
    }
    return std::string::npos;
}

TEST(ScriptDirective, EscapesWrittenBackReadAsTheSameBytes)
{
    std::string every;
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    const std::string written = WriteTextEscapes(every);
    EXPECT_EQ(written.find_first_of("\r\n"), std::string::npos) << "a written text stays on its line";
    EXPECT_EQ(ReadTextEscapes(written), every);
    EXPECT_EQ(WriteTextEscapes("\r\n.\r\n"), "\\r\\n.\\r\\n");
    EXPECT_EQ(WriteTextEscapes("C:\\temp\x1b"), "C:\\\\temp\\x1b");
}

TEST(ScriptDirective, ALookInPartsFindsADirectiveAndACrWhereverThePartsAreCut)
{
    // Nine-byte lines: cut into parts of 9, 10, 11 ... bytes, a part starts
    // at a line's start, after its ';', inside it, and at its end.
    const std::string plain = "A line\r\n;a note\r\n"s;
    const std::string lfPlain = "A line\n;a note\n"s;
    struct Case {
        const char* name;
        std::string script;
        bool found;
        bool cr;
    };
    const Case cases[] = {
        { "no directive", plain + plain + plain + plain, false, true },
        { "a directive in the middle", plain + ";!wait 1\r\n" + plain, true, true },
        { "a directive last", plain + plain + plain + ";!wait 1\r\n", true, true },
        { "';' and '!' apart by LFs", plain + "\r\n;\n\n!wait 1\r\n" + plain, true, true },
        { "LF lines, no directive", lfPlain + lfPlain + lfPlain, false, false },
        { "LF lines, a directive", lfPlain + ";!wait 1\n" + lfPlain, true, false },
        { "LF lines, a directive first", ";!expect 220\n" + lfPlain + lfPlain + lfPlain, true, false },
        { "LF lines, a CR last", lfPlain + lfPlain + ";!wait 1\n\r", true, true },
    };
    const std::string path = ::testing::TempDir() + "parts-script.txt";
    for (const Case& c : cases) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.script.data(), 1, c.script.size(), file);
        std::fclose(file);
        for (unsigned parts = 1; parts <= c.script.size(); ++parts) {
            // A false alarm at a cut is allowed; a miss is not, and the CR
            // is told exactly.
            const ScriptLook look = LookThroughScript(path.c_str(), 0, c.script.size(), parts);
            if (c.found) {
                EXPECT_TRUE(look.bMayHoldDirectives) << c.name << ", " << parts << " parts";
            }
            EXPECT_EQ(look.bHoldsCr, c.cr) << c.name << ", " << parts << " parts";
        }
        if (!c.found) {
            EXPECT_FALSE(LookThroughScript(path.c_str(), 0, c.script.size(), 4).bMayHoldDirectives) << c.name;
        }
    }
    std::remove(path.c_str());
    const ScriptLook unread = LookThroughScript(path.c_str(), 0, 100, 2);
    EXPECT_TRUE(unread.bMayHoldDirectives && unread.bHoldsCr) << "a file that cannot be read proves nothing";
}

TEST(ExpectSearch, FindsTheTextWhereverTheReadsCutIt)
{
    // A short text, and one long enough to be searched the other way.
    for (const std::string& text : { "250 OK\r\n"s, "250 2.0.0 Ok: queued as 1A2B3C\r\n"s }) {
        const std::string stream = "250-first\r\n25\0 0\r\n"s + text.substr(0, text.size() - 1) + "x" + text + "tail";
        const std::size_t end = stream.find(text) + text.size();
        // Every way of cutting the stream into three reads.
        for (std::size_t first = 0; first <= stream.size(); ++first) {
            for (std::size_t second = first; second <= stream.size(); ++second) {
                ExpectSearch search;
                ASSERT_FALSE(search.Begin(text));
                const std::size_t matched = MatchEnd(search, stream, { first, second });
                // The read that completes the text is the one that says so.
                const std::size_t expected = end <= first ? first : end <= second ? second : stream.size();
                ASSERT_EQ(matched, expected) << text << " " << first << " " << second;
                EXPECT_FALSE(search.Waiting());
            }
        }
    }
}

TEST(ExpectSearch, WhatCameBeforeIsSearchedAndAMatchUsesUpAllBeforeIt)
{
    ExpectSearch search;
    // A greeting received before the expect begins.
    search.Received("220 hi\r\n220 again\r\n", 20);
    EXPECT_TRUE(search.Begin("220 "));
    // The first match used up the first greeting: the second is still there.
    EXPECT_TRUE(search.Begin("220 "));
    EXPECT_FALSE(search.Begin("220 "));
    EXPECT_TRUE(search.Waiting());
    // What follows a match in the same read stays for the next expect.
    EXPECT_TRUE(search.Received("x220 y\0z"s.data(), 8));
    EXPECT_TRUE(search.Begin("y\0z"s));
    EXPECT_FALSE(search.Begin("y"));

    // A new connection starts from nothing.
    search.Received("abc", 3);
    search.Reset();
    EXPECT_FALSE(search.Begin("abc"));
}

TEST(ExpectSearch, KeepsTheLatestBytesBetweenExpectsAndNoMore)
{
    const std::string flood(ExpectSearch::kHistoryBytes * 3, 'f');
    for (const char* wanted : { "early", "late" }) {
        ExpectSearch search;
        search.Received("early", 5);
        for (std::size_t at = 0; at < flood.size(); at += 1024)
            search.Received(flood.data() + at, 1024);
        search.Received("late", 4);
        EXPECT_EQ(search.Begin(wanted), std::string(wanted) == "late") << wanted;
    }

    // An expect that is given up uses up what it searched.
    ExpectSearch search;
    EXPECT_FALSE(search.Begin("never"));
    search.Received("seen", 4);
    search.Cancel();
    EXPECT_FALSE(search.Begin("seen"));
}

TEST(FailSearch, EachTextIsLookedForInWhatComesAfterItAndTheFirstToEndIsTold)
{
    FailSearch search;
    std::string text;
    EXPECT_EQ(search.Received("NO x", 4, &text), std::string::npos) << "nothing looked for yet";
    search.Add("NO ");
    search.Add("BAD");
    EXPECT_TRUE(search.Holds("NO ") && search.Holds("BAD") && !search.Holds("OK"));
    // What came before the texts were added is never searched.
    EXPECT_EQ(search.Received("a1 OK\r\n", 7, &text), std::string::npos);
    // Across reads: "N" "O " ends in the second; both in one read, the
    // first to end is told.
    EXPECT_EQ(search.Received("a2 N", 4, &text), std::string::npos);
    EXPECT_EQ(search.Received("O x BAD", 7, &text), 2u);
    EXPECT_EQ(text, "NO ");
    EXPECT_EQ(search.Received("xBADNO y", 8, &text), 4u);
    EXPECT_EQ(text, "BAD");

    // A long text, searched the other way, wherever three reads cut it.
    const std::string reply = "a3 NO [AUTHENTICATIONFAILED] Invalid credentials";
    const std::string stream = "* OK\r\n" + reply.substr(0, 30) + "\r\n" + reply + "\r\n";
    const std::size_t end = stream.find(reply) + reply.size();
    for (std::size_t first = 0; first <= stream.size(); first += 3) {
        for (std::size_t second = first; second <= stream.size(); second += 5) {
            FailSearch longSearch;
            longSearch.Add(reply);
            std::size_t matched = std::string::npos;
            std::size_t at = 0;
            for (std::size_t cut : { first, second, stream.size() }) {
                const std::size_t found = longSearch.Received(stream.data() + at, cut - at, &text);
                if (found != std::string::npos) {
                    matched = at + found;
                    break;
                }
                at = cut;
            }
            ASSERT_EQ(matched, end) << first << " " << second;
        }
    }

    search.Clear();
    EXPECT_TRUE(search.Empty());
    EXPECT_EQ(search.Received("NO BAD", 6, &text), std::string::npos);
}

} // namespace
