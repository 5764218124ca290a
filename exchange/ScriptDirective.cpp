/*
 * Reads directives from script lines, and looks quickly through a whole file to tell whether it
 * may hold any. ParseScriptDirective takes one line and gives its kind and argument, or a
 * malformed directive with the reason. DirectiveScan searches raw blocks for the opening bytes
 * alone, carrying a little state from one block to the next, so a line start or an opening split
 * between blocks is still seen. LookThroughScript runs one such scan for each part of a file and
 * joins the answers in two flags shared by the threads.
 */
#include "exchange/ScriptDirective.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Decimal digits, with up to three more after a point when bFraction allows
// them, as thousandths; false for anything else or more than the longest.
bool ReadThousandths(std::string_view text, bool bFraction, std::uint64_t& value)
{
    // Checked after each digit, the number stays far below what 64 bits hold, however many digits
    // come.
    std::uint64_t whole = 0;
    std::size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        whole = whole * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (whole > kLongestDirectiveMs)
            return false;
    }
    if (at == 0)
        return false;
    std::uint64_t thousandths = 0;
    if (at < text.size() && bFraction && text[at] == '.') {
        std::size_t digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3; ++at, ++digits)
            thousandths = thousandths * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (digits == 0)
            return false;
        // Fills up to three digits, so "0.5" gives 5, then 50, then 500 thousandths.
        for (; digits < 3; ++digits)
            thousandths *= 10;
    }
    // Catches whatever was not read: a letter, a sign, a fourth digit after the point, or a point
    // where no fraction is allowed.
    if (at != text.size())
        return false;
    // The limit is checked again in thousandths: "86400" gives 86400000 and passes, "86400.001"
    // gives 86400001 and does not. value is set even then, so a caller must not use it after
    // false.
    value = bFraction ? whole * 1000 + thousandths : whole;
    return value <= kLongestDirectiveMs;
}

ScriptDirective Malformed(const char* why)
{
    ScriptDirective directive;
    directive.kind = ScriptDirective::malformed;
    directive.text = why;
    return directive;
}

const char kBadEscape[] = "\\x needs two hex digits after it, as in \\x0d for a CR (write \\\\ for a backslash)";

} // namespace

ScriptDirective ParseScriptDirective(std::string_view line, bool bStartTls)
{
    ScriptDirective directive;
    if (line.size() < 2 || line[0] != ';' || line[1] != '!')
        return directive;
    line.remove_prefix(2);
    std::size_t nameEnd = 0;
    // The name ends at the first blank and only that blank is dropped, so ";!expect  ok" with two
    // blanks looks for " ok". Names are matched with their case.
    while (nameEnd < line.size() && !IsBlank(line[nameEnd]))
        ++nameEnd;
    const std::string_view name = line.substr(0, nameEnd);
    // What follows the one blank after the name.
    const std::string_view rest = nameEnd < line.size() ? line.substr(nameEnd + 1) : std::string_view();

    if (name == "expect" || name == "fail") {
        const bool bExpect = name == "expect";
        // An empty text is an error for expect alone; for fail it has a meaning of its own.
        if (bExpect && rest.empty())
            return Malformed("an expect needs the text to wait for after one blank");
        std::optional<std::string> bytes = ReadTextEscapes(rest);
        if (!bytes)
            return Malformed(kBadEscape);
        directive.kind = bExpect ? ScriptDirective::expect : ScriptDirective::fail;
        directive.text = std::move(*bytes);
    } else if (name == "wait") {
        if (!ReadThousandths(TrimBlanks(rest), false, directive.milliseconds))
            return Malformed("a wait needs a whole number of milliseconds, up to a day (86400000)");
        directive.kind = ScriptDirective::wait;
    } else if (name == "timeout") {
        if (!ReadThousandths(TrimBlanks(rest), true, directive.milliseconds))
            return Malformed("a timeout needs a number of seconds, such as 10 or 0.5, up to a day (86400)");
        directive.kind = ScriptDirective::timeout;
    } else if (name == "send") {
        std::optional<std::string> bytes = ReadTextEscapes(rest);
        if (!bytes)
            return Malformed(kBadEscape);
        directive.kind = ScriptDirective::send;
        directive.text = std::move(*bytes);
    } else if (name == "ask") {
        // Trimmed only to test for a blank prompt; the prompt itself keeps its blanks.
        if (TrimBlanks(rest).empty())
            return Malformed("an ask needs the prompt after one blank, saying what line to give");
        directive.kind = ScriptDirective::ask;
        directive.text = rest;
    } else if (name == "starttls" && bStartTls) {
        if (!TrimBlanks(rest).empty())
            return Malformed("starttls takes nothing after it");
        directive.kind = ScriptDirective::starttls;
    } else {
        directive.kind = ScriptDirective::unknown;
    }
    return directive;
}

// Blocks must come in file order, as the state left by one decides how the next begins. An empty
// block changes nothing.
void DirectiveScan::Feed(const char* bytes, std::size_t length)
{
    if (length == 0)
        return;
    // Done before the return for a directive already found, so that HoldsCr stays right for the
    // blocks that follow it.
    if (!m_bCr)
        m_bCr = std::memchr(bytes, '\r', length) != nullptr;
    const char* at = bytes;
    const char* end = bytes + length;
    if (m_bFound)
        return;
    // The byte after a ';' that began a line, past any LFs.
    auto nextByte = [end](const char* from) {
        while (from < end && *from == '\n')
            ++from;
        return from;
    };
    // The last block ended after a ';' that began a line. If this one holds nothing but LFs the
    // question stays open; otherwise its first other byte settles it: ";" and then "\n!" is a
    // find.
    if (m_bPending) {
        const char* next = nextByte(at);
        if (next < end) {
            m_bPending = false;
            if (*next == '!') {
                m_bFound = true;
                return;
            }
        }
    }
    while (at < end) {
        const char* semicolon = static_cast<const char*>(std::memchr(at, ';', static_cast<std::size_t>(end - at)));
        if (!semicolon)
            break;
        // It begins a line when an LF stands right before it (LF line ends)
        // or a CR does, LFs aside (CR line ends).
        const char* before = semicolon;
        while (before > bytes && before[-1] == '\n')
            --before;
        // An LF just before is enough. Without one, the byte before must be a CR, and for a ';'
        // that opens the block the state from the last block answers instead.
        const bool lineStart
            = before < semicolon || (before > bytes ? before[-1] == '\r' : m_bLastLf || m_last == '\r');
        if (lineStart) {
            const char* next = nextByte(semicolon + 1);
            if (next == end) {
                m_bPending = true;
            } else if (*next == '!') {
                m_bFound = true;
                return;
            }
        }
        at = semicolon + 1;
    }
    const char* last = end;
    while (last > bytes && last[-1] == '\n')
        --last;
    // A block of LFs alone leaves m_last as it was, so a CR before it still counts for a ';' in
    // the next block.
    if (last > bytes)
        m_last = last[-1];
    m_bLastLf = end[-1] == '\n';
}

ScriptLook LookThroughScript(const char* path, std::uint64_t begin, std::uint64_t end, unsigned parts)
{
    parts = std::max(parts, 1U);
    // Rounded up so that the parts cover the whole range: 10 bytes in 4 parts give a size of 3,
    // and the parts hold 3, 3, 3 and 1. end must not be below begin.
    const std::uint64_t partSize = (end - begin + parts - 1) / parts;
    std::atomic<bool> found { false };
    std::atomic<bool> cr { false };
    auto lookThrough = [&found, &cr, path](std::uint64_t from, std::uint64_t to) {
        std::FILE* file = std::fopen(path, "rb");
        // fseek takes a long, so a part that starts beyond its range is treated like one that
        // cannot be opened.
        if (!file || from > static_cast<std::uint64_t>(std::numeric_limits<long>::max())
            || std::fseek(file, static_cast<long>(from), SEEK_SET) != 0) {
            found = true;
            cr = true;
            if (file)
                std::fclose(file);
            return;
        }
        // The reads are already large, so a buffer inside the stream would gain nothing.
        std::setvbuf(file, nullptr, _IONBF, 0);
        constexpr std::size_t kChunk = 64 * 1024;
        auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
        DirectiveScan scan;
        // Once a directive is found, only a CR is still looked for.
        while (from < to && !(found && cr)) {
            std::size_t count = std::fread(
                chunk.get(), 1, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - from)), file);
            if (count == 0)
                break;
            from += count;
            // found may have been set by another part's thread. This scan is then fed no more, and
            // the plain search for a CR takes over.
            if (!found) {
                scan.Feed(chunk.get(), count);
                if (scan.Found())
                    found = true;
            } else if (!cr && std::memchr(chunk.get(), '\r', count)) {
                cr = true;
            }
            if (scan.HoldsCr())
                cr = true;
        }
        // A part cut short (a read error, a file that shrank) is no proof.
        if (scan.FoundInPart())
            found = true;
        if (from < to && std::ferror(file)) {
            found = true;
            cr = true;
        }
        std::fclose(file);
    };
    std::vector<std::thread> threads;
    for (unsigned part = 1; part < parts; ++part) {
        // With fewer bytes than parts, the later parts would start at or past the end, and no
        // thread is started for them.
        std::uint64_t from = begin + part * partSize;
        if (from < end)
            threads.emplace_back(lookThrough, from, std::min(end, from + partSize));
    }
    // The calling thread takes the first part itself, so one part needs no other thread.
    lookThrough(begin, std::min(end, begin + partSize));
    // The threads use found and cr by reference, so all must have ended before these are read and
    // go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    return { found, cr };
}
