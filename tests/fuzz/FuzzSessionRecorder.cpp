// The recording of a session as a script, from a log made as the log pane
// makes it (the server's reads split at LF, or joined into its lines; typed
// lines with and without escapes; Start TLS; status lines; waits). The
// script holds no CR and no line the script reader would refuse; it sends
// the lines the session sent, in order, each secret one asked for in its
// place; and replayed against the same bytes, read as they came, no expect
// waits for what the server had not sent by the time the user went on.
//
// Input: one byte for the reading (its low bit: reads joined) and the line
// end of every line (the next two bits; the top bit: each typed line may
// choose its own), then operations, each a byte and what it takes:
//   0  a read of the server: a length byte and the bytes
//   1  a typed line: a flags byte (1: escapes; 6: the line end, when lines
//      choose theirs), a length byte and the text
//   2  Start TLS
//   3  a wait of a byte's worth of 100 ms
//   4  a status line

#include "FuzzCheck.h"

#include "exchange/ExpectSearch.h"
#include "exchange/ReceivedPieces.h"
#include "exchange/ScriptDirective.h"
#include "exchange/SecretLines.h"
#include "exchange/SessionRecorder.h"
#include "tests/support/MemoryRecordedLog.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Kind = RecordedLog::Kind;

// What the session did, in order.
struct Event {
    enum { read, line, starttls } kind;
    std::string bytes; // read: as it came; line: what went out before the line end
    bool asked = false;
    LineEnd nLineEnd = LineEnd::crlf;
};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool AtEnd() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string Bytes()
    {
        const std::size_t length = std::min<std::size_t>(Byte(), m_size - std::min(m_at, m_size));
        std::string bytes(reinterpret_cast<const char*>(m_data) + m_at, length);
        m_at += length;
        return bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

std::vector<std::string> LinesOf(const std::string& script)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < script.size();) {
        const std::size_t end = script.find('\n', at);
        REQUIRE(end != std::string::npos);
        lines.push_back(script.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader input(data, size);
    const std::uint8_t mode = input.Byte();
    const bool joined = mode & 1;
    const bool linesChoose = mode & 0x80;
    const auto firstEnd = static_cast<LineEnd>((mode >> 1) & 3);

    // A byte at a time: no piece is whole.
    MemoryRecordedLog log { 1 };
    SessionNotes notes;
    std::int64_t now = 1'800'000'000'000;
    SessionNotes::Connection connection;
    connection.strHost = "127.0.0.1";
    connection.strPort = "25";
    connection.nLineEnd = firstEnd;
    log.Append("TarnLink Status>Connection made OK (code 3)\r\n", Kind::status, now);
    notes.Add(connection);

    std::vector<Event> events;
    ServerLineWatch serverLine;
    std::string tail;
    bool lineOpen = false;
    bool anyTyped = false;
    // Lines that went out with more than one line end.
    bool mixed = false;
    std::optional<LineEnd> firstTyped;
    // A line the server left open ends before another writer's entry.
    auto closeLine = [&] {
        if (lineOpen)
            log.Append("\r\n", Kind::received, now);
        lineOpen = false;
    };
    while (!input.AtEnd()) {
        switch (input.Byte() % 5) {
        case 0: {
            const std::string read = input.Bytes();
            if (read.empty())
                break;
            ReceivedPieces pieces;
            if (joined)
                pieces.AddJoined(read.data(), read.size(), lineOpen);
            else
                pieces.AddRead(read.data(), read.size());
            log.Append(std::string_view(pieces.Data(), pieces.Size()), Kind::received, now);
            serverLine.Received(read.data(), read.size());
            tail += read;
            events.push_back({ Event::read, read });
            break;
        }
        case 1: {
            const std::uint8_t flags = input.Byte();
            const std::string text = input.Bytes();
            closeLine();
            SessionNotes::Typed typed;
            typed.nOffset = log.Length();
            typed.strText = text;
            typed.bEscapes = flags & 1;
            typed.nLineEnd = linesChoose ? static_cast<LineEnd>((flags >> 1) & 3) : firstEnd;
            typed.strServerLine = std::string(serverLine.Line());
            typed.strServerTail = tail.substr(tail.size() - std::min<std::size_t>(tail.size(), 256));
            log.Append("TarnLink Echo>" + text + "\r\n", Kind::echo, now);
            typed.nLength = log.Length() - typed.nOffset;
            const std::string sent = typed.bEscapes ? ReadTextEscapes(text).value_or(text) : text;
            const bool secret = FindSecret(sent, typed.strServerLine) || FindSecret(text, typed.strServerLine);
            if (!firstTyped)
                firstTyped = typed.nLineEnd;
            mixed = mixed || typed.nLineEnd != *firstTyped;
            events.push_back({ Event::line, sent, secret, typed.nLineEnd });
            notes.Add(typed);
            anyTyped = true;
            break;
        }
        case 2: {
            closeLine();
            SessionNotes::StartTls start;
            start.nOffset = log.Length();
            notes.Add(start);
            log.Append("TarnLink Status>TLS started: TLSv1.3\r\n", Kind::status, now);
            events.push_back({ Event::starttls, {} });
            break;
        }
        case 3:
            now += input.Byte() * 100;
            break;
        case 4: {
            // Any status line but TLS's start, which comes with Start TLS.
            std::string line = "x" + input.Bytes();
            std::replace_if(
                line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
            closeLine();
            log.Append("TarnLink Status>" + line + "\r\n", Kind::status, now);
            break;
        }
        }
    }

    const std::optional<RecordedSession> recorded
        = RecordSession(log, notes, { "/tmp/session.txt", [](std::int64_t) { return "now"; } });
    REQUIRE(recorded.has_value() == anyTyped);
    if (!recorded)
        return 0;
    const std::string& script = recorded->strScript;
    REQUIRE(script.find('\r') == std::string::npos);
    REQUIRE(script.ends_with('\n'));

    // The replay against the session's bytes, as they came.
    ExpectSearch expect;
    std::size_t next = 0;
    // Feeds the reads that came before the next thing the user did.
    auto feedReads = [&](bool untilMatch) {
        for (; next < events.size() && events[next].kind == Event::read; ++next) {
            if (expect.Received(events[next].bytes.data(), events[next].bytes.size()) && untilMatch) {
                ++next;
                return true;
            }
        }
        return false;
    };
    std::size_t asks = 0;
    for (const std::string& line : LinesOf(script)) {
        const ScriptDirective directive = ParseScriptDirective(line, true);
        REQUIRE(directive.kind != ScriptDirective::unknown && directive.kind != ScriptDirective::malformed);
        if (directive.kind == ScriptDirective::notDirective && line.starts_with(';'))
            continue;
        switch (directive.kind) {
        case ScriptDirective::expect:
            REQUIRE(expect.Begin(directive.text) || feedReads(true));
            break;
        case ScriptDirective::starttls:
            feedReads(false);
            REQUIRE(next < events.size() && events[next].kind == Event::starttls);
            expect.Forget();
            ++next;
            break;
        case ScriptDirective::timeout:
            REQUIRE(directive.milliseconds >= 10000 && directive.milliseconds % 1000 == 0);
            break;
        case ScriptDirective::notDirective:
        case ScriptDirective::send:
        case ScriptDirective::ask: {
            feedReads(false);
            REQUIRE(next < events.size() && events[next].kind == Event::line);
            const Event& event = events[next++];
            if (event.asked) {
                REQUIRE(directive.kind == ScriptDirective::ask);
                ++asks;
                break;
            }
            const std::string bytes = directive.kind == ScriptDirective::send ? directive.text : line;
            // With several line ends, each line sends its own.
            REQUIRE(bytes == (mixed ? event.bytes + std::string(LineEndBytes(event.nLineEnd)) : event.bytes));
            break;
        }
        default:
            REQUIRE(false);
        }
    }
    REQUIRE(asks == recorded->heldBack.size());
    // Every line the session sent is in the script.
    feedReads(false);
    REQUIRE(next == events.size()
        || std::none_of(events.begin() + static_cast<std::ptrdiff_t>(next), events.end(),
            [](const Event& event) { return event.kind != Event::read; }));
    return 0;
}
