#pragma once

// What a log's bytes cannot tell of the connections in it, noted as each
// thing happens, at the place in the log where its entry begins: where a
// connection went and how, each line typed and how it went out, each Start
// TLS, each script with its file's bytes and where it ended. The log keeps
// them beside its bytes, as it keeps who wrote each entry and when it came,
// and only for what this run appended: a log opened from a file has none.

#include "exchange/LineEnd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class SessionNotes {
public:
    // A connection made, or accepted: its "Connection made OK" or
    // "Connection accepted" entry.
    struct Connection {
        std::size_t nOffset = 0;
        // The peer: the server, or the client that was accepted.
        std::string strHost;
        std::string strPort;
        // TLS from the first byte.
        bool bTls = false;
        // Accepted while listening, on this address and port; with the
        // server's certificate from these files, or one made for the run.
        bool bAccepted = false;
        std::string strListenAddress;
        unsigned nListenPort = 0;
        std::string strCertificate;
        std::string strKey;
        bool bMadeCertificate = false;
        LineEnd nLineEnd = LineEnd::crlf;
        // What a replay needs for TLS as this connection spoke it, as the
        // command line writes it ("--cert", FILE, "--servername", NAME ...):
        // the options chosen for the target.
        std::vector<std::string> tlsArguments;
    };
    // A line typed and sent: its echo, nLength bytes from nOffset.
    struct Typed {
        std::size_t nOffset = 0;
        std::size_t nLength = 0;
        // As typed (the echo shows it so), and whether its escapes went out
        // as the bytes they stand for.
        std::string strText;
        bool bEscapes = false;
        LineEnd nLineEnd = LineEnd::crlf;
        // The line the server had sent last, which tells a challenge, and
        // its last bytes as they came.
        std::string strServerLine;
        std::string strServerTail;
        // Typed while a script ran: the line the script was at; else 0.
        long nScriptLine = 0;
    };
    // Start TLS on the connection, started: the log's first line of it.
    struct StartTls {
        std::size_t nOffset = 0;
    };
    // A script began here; its file's bytes as they were, when they were
    // not too many to keep.
    struct Script {
        std::size_t nOffset = 0;
        std::string strPath;
        std::optional<std::string> bytes;
        LineEnd nLineEnd = LineEnd::crlf;
    };
    // The script ended here, at its line nLine; bRanToEnd when it was not
    // stopped before its end.
    struct ScriptEnd {
        std::size_t nOffset = 0;
        long nLine = 0;
        bool bRanToEnd = false;
    };
    using Note = std::variant<Connection, Typed, StartTls, Script, ScriptEnd>;

    // The most of a script's file kept with it.
    static constexpr std::size_t kMaxScriptBytes = 16 << 20;

    // Notes come in the order of their offsets.
    template <class Kind> void Add(Kind&& note) { m_notes.emplace_back(std::forward<Kind>(note)); }
    void Clear() { m_notes.clear(); }
    // Takes back the last note, a script that did not start after all.
    void DropLastScript()
    {
        if (!m_notes.empty() && std::holds_alternative<Script>(m_notes.back()))
            m_notes.pop_back();
    }
    bool IsEmpty() const { return m_notes.empty(); }
    // The notes of a text put back in front of this one: before's, then
    // these with their offsets moved on by shift.
    void PutAfter(SessionNotes before, std::size_t shift);

    const std::vector<Note>& Notes() const { return m_notes; }

    static std::size_t OffsetOf(const Note& note);

private:
    std::vector<Note> m_notes;
};
