#pragma once

// A connection of the log written as a script that replays it: the lines the
// user typed, each after a ;!expect for what the server had sent last before
// it was typed, in the shortest form that says the same thing in its
// protocol (a reply's three digits and a blank, an IMAP reply's tag and word,
// POP3's +OK or -ERR, else the whole last line); Start TLS as ;!starttls, a
// script sent then as its file held it, and a ;!timeout of five times the
// longest wait for a reply. A line that carries a secret by the rules
// TarnLink knows (SecretLines) is never written: a ;!ask stands in its
// place. Made from the log's entries (their bytes, who wrote them, when
// they came) and the notes taken as the connection went on, nothing else.

#include "exchange/SessionNotes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The log as the recorder reads it.
class RecordedLog {
public:
    // Who wrote an entry, as the log recorded it.
    enum class Kind { status, echo, script, received };
    struct Range {
        std::size_t nStart = 0;
        std::size_t nEnd = 0;
        Kind nKind = Kind::status;
    };

    virtual std::size_t Length() const = 0;
    // The bytes [nStart, nEnd) that one writer put in one after another:
    // the range that holds nOffset, else the first after it; nothing when
    // none is recorded from there on.
    virtual std::optional<Range> RangeFrom(std::size_t nOffset) const = 0;
    // Hands the bytes [nStart, nEnd) on in order, in one piece or more.
    virtual void Read(
        std::size_t nStart, std::size_t nEnd, const std::function<void(std::string_view bytes)>& onBytes) const = 0;
    // When the piece that holds the byte at nOffset came, in milliseconds
    // since the epoch.
    virtual std::optional<std::int64_t> TimeAt(std::size_t nOffset) const = 0;

protected:
    ~RecordedLog() = default;
};

struct RecordOptions {
    // The script's own file, named in its replay line.
    std::string strFile;
    // The connection's time as its first comment writes it.
    std::function<std::string(std::int64_t msSinceEpoch)> when;
};

struct RecordedSession {
    std::string strScript;
    // The lines held back for their secret, as their ;!ask names them:
    // "line 7: PASS and the password".
    std::vector<std::string> heldBack;
};

// The connection a recording would be of: the latest in the log that holds
// a line typed and sent, its note's index; nothing when there is none.
std::optional<std::size_t> RecordableConnection(const RecordedLog& log, const SessionNotes& notes);

// The script of the connection RecordableConnection finds; nothing when
// there is none.
std::optional<RecordedSession> RecordSession(
    const RecordedLog& log, const SessionNotes& notes, const RecordOptions& options);

// "2027-01-03 12:34:56 +0000": the local time, with its offset from UTC.
std::string LocalTimeText(std::int64_t msSinceEpoch);
