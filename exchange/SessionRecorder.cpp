#include "exchange/SessionRecorder.h"

#include "exchange/ScriptDirective.h"
#include "exchange/ScriptReader.h"
#include "exchange/SecretLines.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>

namespace {

using Kind = RecordedLog::Kind;

constexpr std::string_view kEchoPrefix = "TarnLink Echo>";
constexpr std::string_view kScriptPrefix = "TarnLink Script>";
constexpr std::string_view kMadeLine = "TarnLink Status>Connection made OK";
constexpr std::string_view kAcceptedLine = "TarnLink Status>Connection accepted from ";
constexpr std::string_view kTlsStartedLine = "TarnLink Status>TLS started";
// What the server sent is kept for the expects this far back: an expect
// waits for what came since the last one matched.
constexpr std::size_t kKeptReceived = 8 << 20;
// A whole line waited for is its last bytes, this many at most.
constexpr std::size_t kLongestExpect = 512;
// A reply shown in a comment, this much of it at most.
constexpr std::size_t kLongestComment = 200;
// A short text that came more often than this since the last expect gives
// way to the whole line.
constexpr std::size_t kMostShortRepeats = 3;
// An expect that the bytes hold more often than this is written this often.
constexpr std::size_t kMostRepeats = 100;
constexpr std::int64_t kLeastTimeoutSeconds = 10;

std::string ReadBytes(const RecordedLog& log, std::size_t start, std::size_t end)
{
    std::string bytes;
    log.Read(start, end, [&bytes](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

// The recorded range that holds offset, when it is of this kind.
std::optional<RecordedLog::Range> RangeOfKindAt(const RecordedLog& log, std::size_t offset, Kind kind)
{
    std::optional<RecordedLog::Range> range = log.RangeFrom(offset);
    if (!range || range->nStart > offset || range->nEnd <= offset || range->nKind != kind)
        return std::nullopt;
    return range;
}

// The note's connection line is still where the note says, as TarnLink
// wrote it.
bool ConnectionInLog(const RecordedLog& log, const SessionNotes::Connection& connection)
{
    std::optional<RecordedLog::Range> range = RangeOfKindAt(log, connection.nOffset, Kind::status);
    if (!range)
        return false;
    const std::string_view expected = connection.bAccepted ? kAcceptedLine : kMadeLine;
    const std::size_t end = std::min(range->nEnd, connection.nOffset + expected.size());
    return ReadBytes(log, connection.nOffset, end) == expected;
}

bool TypedInLog(const RecordedLog& log, const SessionNotes::Typed& typed)
{
    std::optional<RecordedLog::Range> range = RangeOfKindAt(log, typed.nOffset, Kind::echo);
    if (!range || typed.nLength > range->nEnd - typed.nOffset)
        return false;
    const std::size_t expected = kEchoPrefix.size() + typed.strText.size() + 2;
    return typed.nLength == expected
        && ReadBytes(log, typed.nOffset, typed.nOffset + typed.nLength)
        == std::string(kEchoPrefix) + typed.strText + "\r\n";
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        std::size_t end = line.find(' ', at);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

bool IsTaggedWord(std::string_view word)
{
    return word == "OK" || word == "NO" || word == "BAD" || word == "PREAUTH" || word == "BYE";
}

// The shortest text that says what the line says in its protocol, or empty
// when the line is to be waited for whole.
std::string ShortText(std::string_view line)
{
    if (line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2])
        && (line[3] == ' ' || line[3] == '-'))
        return std::string(line.substr(0, 3)) + " ";
    for (std::string_view pop : { "+OK", "-ERR" }) {
        if (line.starts_with(pop))
            return std::string(pop);
    }
    const std::vector<std::string_view> words = Words(line);
    if (words.size() >= 2 && line.starts_with(words[0]) && words[0][0] != '+' && IsTaggedWord(words[1])) {
        const std::size_t wordEnd = static_cast<std::size_t>(words[1].data() - line.data()) + words[1].size();
        // The tag, one blank and the word, as the line has them.
        if (wordEnd == words[0].size() + 1 + words[1].size())
            return std::string(line.substr(0, wordEnd));
    }
    return std::string();
}

// A reply that refused what was asked: a three-digit reply of class 4 or 5,
// a tagged NO or BAD, POP3's -ERR.
bool IsRefusal(std::string_view line)
{
    if (line.size() >= 3 && (line[0] == '4' || line[0] == '5') && IsDigit(line[1]) && IsDigit(line[2])
        && (line.size() == 3 || line[3] == ' ' || line[3] == '-'))
        return true;
    if (line.starts_with("-ERR"))
        return true;
    const std::vector<std::string_view> words = Words(line);
    return words.size() >= 2 && (words[1] == "NO" || words[1] == "BAD");
}

// How often text comes in bytes, each match used up before the next is
// looked for, as an expect uses them; and where the last one ends.
std::size_t CountMatches(std::string_view bytes, std::string_view text, std::size_t* pLastEnd)
{
    std::size_t count = 0;
    std::size_t at = 0;
    for (std::size_t found; !text.empty() && (found = bytes.find(text, at)) != std::string_view::npos;) {
        ++count;
        at = found + text.size();
    }
    *pLastEnd = at;
    return count;
}

// The server's last line as it sent it, with the LF before it and its own
// line end, if any: from its last bytes as they came, when they end with
// that line; else empty.
std::string FramedAsSent(std::string_view rawTail, std::string_view line)
{
    std::size_t end = rawTail.size();
    while (end > 0 && (rawTail[end - 1] == '\n' || rawTail[end - 1] == '\r'))
        --end;
    const std::string_view before = rawTail.substr(0, end);
    if (line.empty() || before.size() <= line.size() || !before.ends_with(line)
        || before[before.size() - line.size() - 1] != '\n')
        return std::string();
    std::string framed = "\n" + std::string(line);
    std::size_t at = end;
    while (at < rawTail.size() && rawTail[at] == '\r')
        framed += rawTail[at++];
    if (at < rawTail.size())
        framed += '\n';
    return framed;
}

bool FitsScriptLine(std::string_view bytes)
{
    return bytes.find_first_of("\r\n") == std::string_view::npos && !bytes.starts_with(';');
}

// A text of the user's or the system's in a comment: on one line, its
// control bytes written as escapes where it has any.
std::string CommentText(std::string_view text)
{
    const bool plain = std::none_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    return plain ? std::string(text) : WriteTextEscapes(text);
}

// A word for the replay line, quoted for a shell where it needs it.
std::string ShellWord(std::string_view word)
{
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c))
            || std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
    });
    if (plain)
        return std::string(word);
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// HOST:PORT, an IPv6 address in brackets.
std::string HostPort(const std::string& host, std::string_view port)
{
    const bool v6 = host.find(':') != std::string::npos && !host.starts_with('[');
    return (v6 ? "[" + host + "]" : host) + ":" + std::string(port);
}

class Recorder {
public:
    Recorder(const RecordedLog& log, const SessionNotes::Connection& connection, const RecordOptions& options)
        : m_log(log)
        , m_connection(connection)
        , m_options(options)
    {
    }

    RecordedSession Record(const std::vector<const SessionNotes::Note*>& notes, std::size_t spanEnd);

private:
    struct ScriptItem {
        enum Kind { line, comment, pacing } kind;
        std::string text;
        long number;
        ScriptDirective directive;
    };
    struct RunningScript {
        std::string strPath;
        bool bKept = false;
        std::vector<ScriptItem> items;
        std::size_t next = 0;
        LineEnd nLineEnd = LineEnd::crlf;
        bool bSetTimeout = false;
        bool bSetFail = false;
    };

    void Note(const SessionNotes::Note& note);
    void Range(const RecordedLog::Range& range, std::size_t start, std::size_t end);

    void Received(std::string_view bytes);
    void Status(std::string_view bytes);
    void ScriptEntry(std::string_view shown, std::optional<std::int64_t> time);
    void Typed(const SessionNotes::Typed& typed);
    void BeginScript(const SessionNotes::Script& script);
    void EndScript(const SessionNotes::ScriptEnd& end);

    // Before each thing that goes to the server: the expects for what it
    // had sent since the last one, and a refusal among it as a comment.
    // rawTail: the last bytes the server had sent then, as they came, when
    // known: a text with line ends in it is waited for only if they hold it
    // (the log shows the end of a read as a line end).
    void ExpectsBeforeSending(std::string_view rawTail = {});
    // A line sent, and when.
    void Sent(std::optional<std::int64_t> time);
    void WriteLine(std::string_view bytes, LineEnd nLineEnd, bool bEscapes, std::string_view typed);
    void WriteSecret(const SecretLine& secret, const char* lpszHow);
    // Writes the script's items up to its next line, and that line; FALSE
    // when the items have no line left or the line is not the one shown.
    bool WriteScriptUpToLine(std::string_view shown);
    void WriteScriptItem(const ScriptItem& item);
    void UseExpect(const std::string& text);

    // The server's bytes kept, from m_nKeptFrom on, in the form the log
    // gives them (each LF, and each line end the log put in, one LF).
    std::string_view Kept() const { return m_kept; }
    std::string_view SinceMatch() const { return std::string_view(m_kept).substr(m_nMatched - m_nKeptFrom); }

    std::string Header() const;

    const RecordedLog& m_log;
    const SessionNotes::Connection& m_connection;
    const RecordOptions& m_options;

    std::vector<std::string> m_lines;
    // The lines that stand for the recording's own timeout, filled in last.
    std::vector<std::size_t> m_timeoutLines;
    std::vector<std::string> m_heldBack;
    LineEnd m_nReplayLineEnd = LineEnd::crlf;
    // Start TLS was used: the replay needs what TLS needs.
    bool m_bStartedTls = false;
    // Lines went out with more than one line end: each is written with its
    // own, after --line-end none.
    bool m_bMixedLineEnds = false;

    std::string m_kept;
    std::size_t m_nKeptFrom = 0;
    std::size_t m_nReceived = 0;
    // Of the bytes received: where the last expect's match ends, and how
    // many had come when the last line went out.
    std::size_t m_nMatched = 0;
    std::size_t m_nAtLastSend = 0;
    bool m_bPendingCr = false;
    ServerLineWatch m_serverLine;

    std::optional<std::int64_t> m_sentAt;
    std::int64_t m_nLongestWaitMs = 0;
    long m_nSessionLines = 0;
    std::optional<RunningScript> m_script;
    // A script's line entry cut between two reads of the log.
    std::string m_scriptEntry;
    std::size_t m_nScriptEntryStart = 0;
};

RecordedSession Recorder::Record(const std::vector<const SessionNotes::Note*>& notes, std::size_t spanEnd)
{
    // One line end for the replay, unless the lines went out with several.
    std::optional<LineEnd> lineEnd;
    for (const SessionNotes::Note* note : notes) {
        std::optional<LineEnd> used;
        if (const auto* typed = std::get_if<SessionNotes::Typed>(note))
            used = typed->nLineEnd;
        else if (const auto* script = std::get_if<SessionNotes::Script>(note))
            used = script->nLineEnd;
        if (used && lineEnd && *used != *lineEnd)
            m_bMixedLineEnds = true;
        if (used && !lineEnd)
            lineEnd = used;
    }
    m_nReplayLineEnd = m_bMixedLineEnds ? LineEnd::none : lineEnd.value_or(m_connection.nLineEnd);

    m_timeoutLines.push_back(m_lines.size());
    m_lines.emplace_back();
    // The wait for the greeting counts as a wait for a reply.
    m_sentAt = m_log.TimeAt(m_connection.nOffset);

    std::size_t at = m_connection.nOffset;
    std::size_t next = 0;
    for (;;) {
        const std::size_t noteAt = next < notes.size() ? SessionNotes::OffsetOf(*notes[next]) : spanEnd;
        std::optional<RecordedLog::Range> range = at < spanEnd ? m_log.RangeFrom(at) : std::nullopt;
        if (range && range->nStart >= spanEnd)
            range.reset();
        const std::size_t rangeStart = range ? std::max(range->nStart, at) : spanEnd;
        if (next < notes.size() && noteAt <= rangeStart) {
            Note(*notes[next++]);
            continue;
        }
        if (!range)
            break;
        const std::size_t end = std::min({ range->nEnd, noteAt, spanEnd });
        Range(*range, rangeStart, end);
        at = end;
    }

    const std::int64_t seconds = std::max(kLeastTimeoutSeconds, (m_nLongestWaitMs * 5 + 999) / 1000);
    for (std::size_t line : m_timeoutLines)
        m_lines[line] = ";!timeout " + std::to_string(seconds);
    RecordedSession session;
    session.strScript = Header();
    for (const std::string& line : m_lines)
        session.strScript += line + "\n";
    session.heldBack = std::move(m_heldBack);
    return session;
}

std::string Recorder::Header() const
{
    std::string when;
    if (std::optional<std::int64_t> time = m_log.TimeAt(m_connection.nOffset); time && m_options.when)
        when = ", " + m_options.when(*time);
    std::string header = "; Recorded by TarnLink: " + m_connection.strHost + " port " + m_connection.strPort;
    std::string replay = "; Replay: tarnlink ";
    if (m_connection.bAccepted) {
        header += ", a client accepted on " + m_connection.strListenAddress + " port "
            + std::to_string(m_connection.nListenPort);
        replay += "--listen "
            + ShellWord(HostPort(m_connection.strListenAddress, std::to_string(m_connection.nListenPort)))
            + " --script " + ShellWord(m_options.strFile);
        if (m_connection.bTls)
            replay += " --tls";
        if (!m_connection.strCertificate.empty()) {
            replay += " --cert " + ShellWord(m_connection.strCertificate);
            if (!m_connection.strKey.empty())
                replay += " --key " + ShellWord(m_connection.strKey);
        } else if (m_connection.bTls) {
            replay += " --self-signed";
        }
    } else {
        replay += "--connect " + ShellWord(HostPort(m_connection.strHost, m_connection.strPort)) + " --script "
            + ShellWord(m_options.strFile);
        if (m_connection.bTls)
            replay += " --tls";
        if (m_connection.bTls || m_bStartedTls) {
            for (const std::string& word : m_connection.tlsArguments) {
                replay += ' ';
                replay += ShellWord(word);
            }
        }
    }
    if (m_nReplayLineEnd != LineEnd::crlf)
        replay += std::string(" --line-end ") + LineEndWord(m_nReplayLineEnd);
    return CommentText(header + when) + "\n" + CommentText(replay) + "\n";
}

void Recorder::Note(const SessionNotes::Note& note)
{
    if (const auto* typed = std::get_if<SessionNotes::Typed>(&note)) {
        if (TypedInLog(m_log, *typed))
            Typed(*typed);
    } else if (std::holds_alternative<SessionNotes::StartTls>(note)) {
        ExpectsBeforeSending();
        m_lines.emplace_back(";!starttls");
        m_bStartedTls = true;
        Sent(m_log.TimeAt(SessionNotes::OffsetOf(note)));
    } else if (const auto* script = std::get_if<SessionNotes::Script>(&note)) {
        BeginScript(*script);
    } else if (const auto* end = std::get_if<SessionNotes::ScriptEnd>(&note)) {
        EndScript(*end);
    }
}

void Recorder::Range(const RecordedLog::Range& range, std::size_t start, std::size_t end)
{
    switch (range.nKind) {
    case Kind::received:
        if (m_sentAt) {
            if (std::optional<std::int64_t> time = m_log.TimeAt(start))
                m_nLongestWaitMs = std::max(m_nLongestWaitMs, *time - *m_sentAt);
            m_sentAt.reset();
        }
        m_log.Read(start, end, [this](std::string_view bytes) { Received(bytes); });
        break;
    case Kind::status:
        Status(ReadBytes(m_log, start, end));
        break;
    case Kind::script:
        // Each entry is the prefix, the line as shown and CR LF.
        if (m_scriptEntry.empty())
            m_nScriptEntryStart = start;
        m_log.Read(start, end, [&](std::string_view bytes) {
            std::size_t offset = start;
            while (!bytes.empty()) {
                const std::size_t lf = bytes.find('\n');
                const std::size_t take = lf == std::string_view::npos ? bytes.size() : lf + 1;
                m_scriptEntry.append(bytes.substr(0, take));
                bytes.remove_prefix(take);
                offset += take;
                if (m_scriptEntry.ends_with("\r\n")) {
                    std::string_view shown(m_scriptEntry);
                    shown.remove_suffix(2);
                    if (shown.starts_with(kScriptPrefix))
                        shown.remove_prefix(kScriptPrefix.size());
                    ScriptEntry(shown, m_log.TimeAt(m_nScriptEntryStart));
                    m_scriptEntry.clear();
                    m_nScriptEntryStart = offset;
                }
            }
            start = offset;
        });
        break;
    case Kind::echo:
        // Typed lines are read from their notes.
        break;
    }
}

void Recorder::Received(std::string_view bytes)
{
    // The log ends each piece with CR LF: one LF, as the server's own LF.
    std::string plain;
    plain.reserve(bytes.size() + 1);
    for (const char c : bytes) {
        if (m_bPendingCr) {
            m_bPendingCr = false;
            if (c == '\n') {
                plain += '\n';
                continue;
            }
            plain += '\r';
        }
        if (c == '\r')
            m_bPendingCr = true;
        else
            plain += c;
    }
    m_serverLine.Received(plain.data(), plain.size());
    m_kept += plain;
    m_nReceived += plain.size();
    if (m_kept.size() > 2 * kKeptReceived) {
        const std::size_t drop = m_kept.size() - kKeptReceived;
        m_kept.erase(0, drop);
        m_nKeptFrom += drop;
        m_nMatched = std::max(m_nMatched, m_nKeptFrom);
    }
}

void Recorder::Status(std::string_view bytes)
{
    // What the server sent before TLS started meets no expect after it.
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        if (bytes.substr(at, end - at).starts_with(kTlsStartedLine)) {
            m_kept.clear();
            m_nKeptFrom = m_nMatched = m_nReceived;
            m_bPendingCr = false;
        }
        at = end;
    }
}

void Recorder::ExpectsBeforeSending(std::string_view rawTail)
{
    if (m_nReceived == m_nAtLastSend && !m_bPendingCr)
        return;
    const std::string_view kept = Kept();
    const std::string_view since = SinceMatch();
    // An expect of a script waited for what came since the last line, and
    // no line has begun after its match.
    if (m_nMatched > m_nAtLastSend) {
        std::string_view rest = since;
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
            rest.remove_suffix(1);
        if (rest.find('\n') == std::string_view::npos)
            return;
    }
    // The last line the server sent that is not empty.
    std::size_t end = kept.size();
    while (end > 0 && kept[end - 1] == '\n')
        --end;
    std::size_t start = end == 0 ? 0 : kept.rfind('\n', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = kept.substr(start, end - start);
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);

    if (std::string text = ShortText(line); !text.empty()) {
        std::size_t lastEnd = 0;
        const std::size_t count = CountMatches(since, text, &lastEnd);
        if (count >= 1 && count <= kMostShortRepeats) {
            for (std::size_t i = 0; i < count; ++i)
                m_lines.push_back(";!expect " + WriteTextEscapes(text));
            m_nMatched += lastEnd;
            if (IsRefusal(line))
                m_lines.push_back("; the server answered: " + WriteTextEscapes(line.substr(0, kLongestComment)));
            return;
        }
    }
    // The whole line, as much of it as came since the last match, as often
    // as it came; or, where that is more than once, with the line ends
    // around it, as the server sent them, if that makes it once. The log
    // shows the end of a read as a line end, so a line end is waited for
    // only as the server's last bytes had it.
    const std::size_t sinceStart = kept.size() - since.size();
    const std::size_t lineStart = std::max(start, sinceStart);
    std::string text(kept.substr(lineStart, std::max(lineStart, start + line.size()) - lineStart));
    if (text.size() > kLongestExpect)
        text.erase(0, text.size() - kLongestExpect);
    std::size_t lastEnd = 0;
    std::size_t count = CountMatches(since, text, &lastEnd);
    if (count == 0)
        return;
    if (count > 1 && start > sinceStart && line.size() <= kLongestExpect) {
        const std::string framed = FramedAsSent(rawTail, line);
        std::size_t framedEnd = 0;
        if (!framed.empty() && CountMatches(since, framed, &framedEnd) == 1) {
            text = framed;
            count = 1;
            lastEnd = framedEnd;
        }
    }
    for (std::size_t i = 0; i < std::min(count, kMostRepeats); ++i)
        m_lines.push_back(";!expect " + WriteTextEscapes(text));
    m_nMatched += lastEnd;
    if (IsRefusal(line))
        m_lines.push_back("; the server answered: " + WriteTextEscapes(line.substr(0, kLongestComment)));
}

void Recorder::Sent(std::optional<std::int64_t> time)
{
    m_nAtLastSend = m_nReceived;
    m_sentAt = time;
}

void Recorder::Typed(const SessionNotes::Typed& typed)
{
    // Typed while a script ran: what it had done by then comes first.
    if (m_script && m_script->bKept && typed.nScriptLine > 0) {
        RunningScript& script = *m_script;
        for (; script.next < script.items.size() && script.items[script.next].number < typed.nScriptLine
             && script.items[script.next].kind != ScriptItem::line;
             ++script.next)
            WriteScriptItem(script.items[script.next]);
    }
    ExpectsBeforeSending(typed.strServerTail);
    const std::string sent = typed.bEscapes ? ReadTextEscapes(typed.strText).value_or(typed.strText) : typed.strText;
    ++m_nSessionLines;
    std::optional<SecretLine> secret = FindSecret(sent, typed.strServerLine);
    if (!secret)
        secret = FindSecret(typed.strText, typed.strServerLine);
    if (secret)
        WriteSecret(*secret, "typed");
    else
        WriteLine(sent, typed.nLineEnd, typed.bEscapes, typed.strText);
    Sent(m_log.TimeAt(typed.nOffset));
}

void Recorder::WriteLine(std::string_view bytes, LineEnd nLineEnd, bool bEscapes, std::string_view typed)
{
    if (m_bMixedLineEnds)
        m_lines.push_back(";!send " + WriteTextEscapes(std::string(bytes) + std::string(LineEndBytes(nLineEnd))));
    else if (!bEscapes && FitsScriptLine(bytes))
        m_lines.emplace_back(bytes);
    else if (bEscapes && typed.find_first_of("\r\n") == std::string_view::npos && ReadTextEscapes(typed))
        m_lines.push_back(";!send " + std::string(typed));
    else
        m_lines.push_back(";!send " + WriteTextEscapes(bytes));
}

void Recorder::WriteSecret(const SecretLine& secret, const char* lpszHow)
{
    const std::string name = "line " + std::to_string(m_nSessionLines) + ": " + WriteTextEscapes(secret.Describe());
    m_lines.push_back(std::string("; a secret was ") + lpszHow + " here and is not saved (line "
        + std::to_string(m_nSessionLines) + " of the session)");
    m_lines.push_back(";!ask " + name);
    m_heldBack.push_back(name);
}

void Recorder::BeginScript(const SessionNotes::Script& script)
{
    RunningScript running;
    running.strPath = script.strPath;
    running.nLineEnd = script.nLineEnd;
    m_lines.push_back("; from the script " + CommentText(script.strPath));
    if (script.bytes) {
        running.bKept = true;
        DirectiveScan scan;
        scan.Feed(script.bytes->data(), script.bytes->size());
        ScriptReader reader(scan.HoldsCr() ? ScriptLineEnds::cr : ScriptLineEnds::lf);
        auto onLine = [&running](std::string_view line, long number) {
            running.items.push_back({ ScriptItem::line, std::string(line), number, {} });
            return true;
        };
        auto onComment = [&running](std::string_view line, long number) {
            ScriptDirective directive = ParseScriptDirective(line, true);
            ScriptItem::Kind kind = ScriptItem::pacing;
            if (directive.kind == ScriptDirective::notDirective)
                kind = ScriptItem::comment;
            else if (directive.kind == ScriptDirective::send || directive.kind == ScriptDirective::ask)
                kind = ScriptItem::line;
            running.items.push_back({ kind, std::string(line), number, std::move(directive) });
            return true;
        };
        reader.Feed(script.bytes->data(), script.bytes->size(), onLine, onComment);
    } else {
        m_lines.emplace_back("; (too long to keep: its lines as they were sent, without its directives)");
    }
    m_script = std::move(running);
}

void Recorder::ScriptEntry(std::string_view shown, std::optional<std::int64_t> time)
{
    if (m_script && m_script->bKept && WriteScriptUpToLine(shown)) {
        Sent(time);
        return;
    }
    // A line that no kept script accounts for: as a typed one.
    if (m_script)
        m_script->bKept = false;
    ExpectsBeforeSending();
    ++m_nSessionLines;
    if (std::optional<SecretLine> secret = FindSecret(shown, m_serverLine.Line()))
        WriteSecret(*secret, "sent");
    else
        WriteLine(shown, m_script ? m_script->nLineEnd : m_nReplayLineEnd, false, shown);
    Sent(time);
}

bool Recorder::WriteScriptUpToLine(std::string_view shown)
{
    RunningScript& script = *m_script;
    std::size_t line = script.next;
    while (line < script.items.size() && script.items[line].kind != ScriptItem::line)
        ++line;
    if (line == script.items.size())
        return false;
    const ScriptItem& item = script.items[line];
    std::string_view expected = item.text;
    if (item.directive.kind == ScriptDirective::send)
        expected = item.text.size() > 7 ? std::string_view(item.text).substr(7) : std::string_view();
    else if (item.directive.kind == ScriptDirective::ask)
        expected = item.directive.text;
    if (expected != shown)
        return false;
    for (; script.next < line; ++script.next)
        WriteScriptItem(script.items[script.next]);
    ++script.next;
    ++m_nSessionLines;
    if (item.directive.kind != ScriptDirective::notDirective) {
        m_lines.push_back(item.text);
        return true;
    }
    if (std::optional<SecretLine> secret = FindSecret(item.text, m_serverLine.Line()))
        WriteSecret(*secret, "sent");
    else if (m_bMixedLineEnds)
        WriteLine(item.text, script.nLineEnd, false, item.text);
    else
        m_lines.push_back(item.text);
    return true;
}

void Recorder::WriteScriptItem(const ScriptItem& item)
{
    m_lines.push_back(item.text);
    if (item.kind != ScriptItem::pacing)
        return;
    switch (item.directive.kind) {
    case ScriptDirective::expect:
        UseExpect(item.directive.text);
        break;
    case ScriptDirective::timeout:
        m_script->bSetTimeout = true;
        break;
    case ScriptDirective::fail:
        m_script->bSetFail = true;
        break;
    default:
        break;
    }
}

void Recorder::UseExpect(const std::string& text)
{
    std::size_t lastEnd = 0;
    if (CountMatches(SinceMatch(), text, &lastEnd) == 0)
        return;
    // The first match is the one it used.
    const std::size_t at = SinceMatch().find(text);
    m_nMatched += at + text.size();
}

void Recorder::EndScript(const SessionNotes::ScriptEnd& end)
{
    if (!m_script)
        return;
    RunningScript& script = *m_script;
    if (script.bKept) {
        // What came after its last line: all of it for a script that ran to
        // its end, the directives before the line it stopped at otherwise.
        for (; script.next < script.items.size(); ++script.next) {
            const ScriptItem& item = script.items[script.next];
            if (!end.bRanToEnd && item.number >= end.nLine)
                break;
            if (item.kind != ScriptItem::line)
                WriteScriptItem(item);
        }
    }
    if (!end.bRanToEnd)
        m_lines.push_back("; the script stopped at its line " + std::to_string(end.nLine));
    // What the rest waits with is the recording's own again.
    if (script.bSetTimeout) {
        m_timeoutLines.push_back(m_lines.size());
        m_lines.emplace_back();
    }
    if (script.bSetFail)
        m_lines.emplace_back(";!fail");
    m_script.reset();
}

} // namespace

std::optional<std::size_t> RecordableConnection(const RecordedLog& log, const SessionNotes& notes)
{
    const std::vector<SessionNotes::Note>& all = notes.Notes();
    bool bTyped = false;
    for (std::size_t i = all.size(); i-- > 0;) {
        if (const auto* typed = std::get_if<SessionNotes::Typed>(&all[i])) {
            bTyped = bTyped || TypedInLog(log, *typed);
        } else if (const auto* connection = std::get_if<SessionNotes::Connection>(&all[i])) {
            if (bTyped && ConnectionInLog(log, *connection))
                return i;
            bTyped = false;
        }
    }
    return std::nullopt;
}

std::optional<RecordedSession> RecordSession(
    const RecordedLog& log, const SessionNotes& notes, const RecordOptions& options)
{
    const std::optional<std::size_t> found = RecordableConnection(log, notes);
    if (!found)
        return std::nullopt;
    const std::vector<SessionNotes::Note>& all = notes.Notes();
    const auto& connection = std::get<SessionNotes::Connection>(all[*found]);
    std::vector<const SessionNotes::Note*> span;
    std::size_t spanEnd = log.Length();
    for (std::size_t i = *found + 1; i < all.size(); ++i) {
        if (std::holds_alternative<SessionNotes::Connection>(all[i])) {
            spanEnd = std::min(spanEnd, SessionNotes::OffsetOf(all[i]));
            break;
        }
        span.push_back(&all[i]);
    }
    return Recorder(log, connection, options).Record(span, spanEnd);
}

std::string LocalTimeText(std::int64_t msSinceEpoch)
{
    const std::time_t seconds = static_cast<std::time_t>(msSinceEpoch / 1000);
    std::tm local {};
    // The window's thread is the only one that asks.
    if (const std::tm* shared = std::localtime(&seconds))
        local = *shared;
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return std::string(text, length);
}
