// Directive lines and the expect's search. A line reads as one kind, and
// what it reads as agrees with a plain reading of the directive format; the
// search, fed the same bytes in any reads, finds the first match, where a
// plain search of all the bytes finds it.

#include "FuzzCheck.h"

#include "exchange/ExpectSearch.h"
#include "exchange/ScriptDirective.h"
#include "exchange/ScriptReader.h"

#include <cstdint>
#include <string>
#include <string_view>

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
        REQUIRE(name == "expect");
        REQUIRE(!directive.text.empty());
        REQUIRE(directive.text == body.substr(name.size() + 1));
        break;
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
    case ScriptDirective::malformed:
        REQUIRE(name == "expect" || name == "wait" || name == "timeout" || name == "starttls");
        REQUIRE(!directive.text.empty());
        break;
    case ScriptDirective::unknown:
        REQUIRE(name != "expect" && name != "wait" && name != "timeout" && name != "starttls");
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
// in whatever pieces the bytes come.
void CheckScan(std::string_view bytes, std::size_t piece)
{
    bool directive = false;
    ScriptReader reader;
    reader.Feed(
        bytes.data(), bytes.size(), [](std::string_view, long) { return true; },
        [&directive](std::string_view line, long) {
            directive = directive || (line.size() >= 2 && line[1] == '!');
            return true;
        });
    DirectiveScan scan;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        scan.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    REQUIRE(!directive || scan.Found());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckDirective(bytes);
    if (size >= 1)
        CheckScan(bytes.substr(1), 1 + data[0] % 13);
    // The first byte picks the cuts, the next the text's length; the rest is
    // the text and then the stream.
    if (size >= 2) {
        const std::size_t length = std::min<std::size_t>(1 + data[1] % 24, size - 2);
        CheckSearch(bytes.substr(2, length), bytes.substr(2 + length), data[0]);
    }
    return 0;
}
