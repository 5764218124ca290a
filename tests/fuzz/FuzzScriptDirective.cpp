// Directive lines, their texts' escapes, and the searches of the expect and
// the fail texts. A line reads as one kind, and what it reads as agrees with
// a plain reading of the directive format; a text's escapes read back what
// they write; each search, fed the same bytes in any reads, finds the first
// match where a plain search of all the bytes finds it; the quick look never
// misses a directive with either kind of line end, and tells a CR exactly.

#include "FuzzCheck.h"

#include "exchange/ExpectSearch.h"
#include "exchange/FailSearch.h"
#include "exchange/ScriptDirective.h"
#include "exchange/ScriptReader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void CheckDirective(std::string_view line)
{
    const ScriptDirective directive = ParseScriptDirective(line, true);
    const bool marked = line.size() >= 2 && line[0] == ';' && line[1] == '!';
    REQUIRE(marked == (directive.kind != ScriptDirective::notDirective));
    if (!marked)
        return;
    const std::string_view body = line.substr(2);
    const std::string_view name = body.substr(0, body.find_first_of(" \t"));
    switch (directive.kind) {
    case ScriptDirective::expect:
    case ScriptDirective::fail: {
        REQUIRE(name == (directive.kind == ScriptDirective::expect ? "expect" : "fail"));
        REQUIRE(directive.kind == ScriptDirective::fail || !directive.text.empty());
        const std::string_view written = name.size() < body.size() ? body.substr(name.size() + 1) : std::string_view();
        REQUIRE(ReadTextEscapes(written) == directive.text);
        // Without a backslash the text is the rest of the line as it stands.
        if (written.find('\\') == std::string_view::npos)
            REQUIRE(directive.text == written);
        break;
    }
    case ScriptDirective::wait:
        REQUIRE(name == "wait");
        REQUIRE(directive.milliseconds <= kLongestDirectiveMs);
        // Its digits, blanks aside, are the number.
        REQUIRE(std::to_string(directive.milliseconds).size() <= body.size());
        break;
    case ScriptDirective::timeout:
        REQUIRE(name == "timeout");
        REQUIRE(directive.milliseconds <= kLongestDirectiveMs);
        break;
    case ScriptDirective::starttls:
        REQUIRE(name == "starttls");
        break;
    case ScriptDirective::send:
    case ScriptDirective::ask: {
        REQUIRE(name == (directive.kind == ScriptDirective::send ? "send" : "ask"));
        const std::string_view written = name.size() < body.size() ? body.substr(name.size() + 1) : std::string_view();
        // A line to send reads its escapes; a prompt stands as written.
        if (directive.kind == ScriptDirective::send)
            REQUIRE(ReadTextEscapes(written) == directive.text);
        else
            REQUIRE(directive.text == written && written.find_first_not_of(" \t") != std::string_view::npos);
        break;
    }
    case ScriptDirective::malformed:
        REQUIRE(name == "expect" || name == "fail" || name == "wait" || name == "timeout" || name == "starttls"
            || name == "send" || name == "ask");
        if (name == "fail" || name == "send")
            REQUIRE(!ReadTextEscapes(body.substr(name.size() + 1)));
        REQUIRE(!directive.text.empty());
        break;
    case ScriptDirective::unknown:
        REQUIRE(name != "expect" && name != "fail" && name != "wait" && name != "timeout" && name != "starttls"
            && name != "send" && name != "ask");
        break;
    case ScriptDirective::notDirective:
        break;
    }
    // Without TLS offered, only starttls reads otherwise.
    const ScriptDirective plain = ParseScriptDirective(line, false);
    if (name != "starttls")
        REQUIRE(plain.kind == directive.kind && plain.text == directive.text
            && plain.milliseconds == directive.milliseconds);
    else
        REQUIRE(plain.kind == ScriptDirective::unknown);
}

void CheckSearch(std::string_view text, std::string_view stream, std::uint8_t cutSeed)
{
    if (text.empty())
        return;
    ExpectSearch search;
    const bool before = cutSeed & 1;
    const std::size_t split = stream.size() / 2;
    std::size_t fed = 0;
    if (before) {
        search.Received(stream.data(), split);
        fed = split;
    }
    const std::size_t found = stream.find(text);
    if (search.Begin(std::string(text))) {
        REQUIRE(found != std::string_view::npos && found + text.size() <= fed);
        return;
    }
    REQUIRE(found == std::string_view::npos || found + text.size() > fed);
    // The rest in reads of a size the seed picks.
    const std::size_t piece = 1 + (cutSeed >> 1) % 7;
    while (fed < stream.size()) {
        const std::size_t count = std::min(piece, stream.size() - fed);
        const bool matched = search.Received(stream.data() + fed, count);
        fed += count;
        const bool due = found != std::string_view::npos && found + text.size() <= fed;
        REQUIRE(matched == (due && found + text.size() > fed - count));
        if (matched)
            return;
    }
    REQUIRE(found == std::string_view::npos);
}

// The quick scan never misses a line the script reader reads as ";!...",
// with either line ends, in whatever pieces the bytes come, and it tells
// whether they hold a CR.
void CheckScan(std::string_view bytes, std::size_t piece)
{
    bool directive = false;
    for (ScriptLineEnds ends : { ScriptLineEnds::cr, ScriptLineEnds::lf }) {
        ScriptReader reader(ends);
        reader.Feed(
            bytes.data(), bytes.size(), [](std::string_view, long) { return true; },
            [&directive](std::string_view line, long) {
                directive = directive || (line.size() >= 2 && line[1] == '!');
                return true;
            });
    }
    DirectiveScan scan;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        scan.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    REQUIRE(!directive || scan.Found());
    REQUIRE(scan.HoldsCr() == (bytes.find('\r') != std::string_view::npos));
}

// The bytes written with escapes stay on one line and read back the same.
void CheckEscapes(std::string_view bytes)
{
    const std::string written = WriteTextEscapes(bytes);
    REQUIRE(written.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    REQUIRE(ReadTextEscapes(written) == std::string(bytes));
}

// The fail search against a plain search of all the bytes: the first text
// to end is told in the read it ends in, at its place there.
void CheckFail(std::string_view texts, std::string_view stream, std::uint8_t cutSeed)
{
    FailSearch search;
    std::vector<std::string> added;
    for (std::size_t at = 0; at <= texts.size();) {
        const std::size_t bar = std::min(texts.find('|', at), texts.size());
        if (bar > at) {
            search.Add(std::string(texts.substr(at, bar - at)));
            added.emplace_back(texts.substr(at, bar - at));
        }
        at = bar + 1;
    }
    std::size_t firstEnd = std::string_view::npos;
    for (const std::string& text : added) {
        const std::size_t found = stream.find(text);
        if (found != std::string_view::npos)
            firstEnd = std::min(firstEnd, found + text.size());
    }
    const std::size_t piece = 1 + cutSeed % 9;
    for (std::size_t fed = 0; fed < stream.size(); fed += piece) {
        const std::size_t count = std::min(piece, stream.size() - fed);
        std::string text;
        const std::size_t end = search.Received(stream.data() + fed, count, &text);
        if (end != std::string_view::npos) {
            REQUIRE(fed + end == firstEnd);
            REQUIRE(search.Holds(text) && stream.substr(firstEnd - text.size(), text.size()) == text);
            return;
        }
        REQUIRE(firstEnd == std::string_view::npos || firstEnd > fed + count);
    }
    REQUIRE(firstEnd == std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckDirective(bytes);
    CheckEscapes(bytes);
    if (size >= 1)
        CheckScan(bytes.substr(1), 1 + data[0] % 13);
    // The first byte picks the cuts, the next the text's length; the rest is
    // the text and then the stream.
    if (size >= 2) {
        const std::size_t length = std::min<std::size_t>(1 + data[1] % 24, size - 2);
        CheckSearch(bytes.substr(2, length), bytes.substr(2 + length), data[0]);
        // The texts, parted by '|', then the stream.
        CheckFail(bytes.substr(2, length), bytes.substr(2 + length), data[0]);
    }
    return 0;
}
