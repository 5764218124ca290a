// The recording of a session as a script, from a log of entries as the log
// pane keeps them (bytes, who wrote them, when they came) and the notes taken
// as the session went on, with no window and no connection.

#include "support/MemoryRecordedLog.h"

#include "exchange/ReceivedPieces.h"
#include "exchange/SecretLines.h"
#include "exchange/SessionRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = RecordedLog::Kind;

// A session as the log pane and the exchange write it down.
class Session {
public:
    // In pieces of 7 bytes, as a text kept in chunks may give them.
    MemoryRecordedLog log { 7 };
    SessionNotes notes;
    std::int64_t now = 1'800'000'000'000;
    LineEnd lineEnd = LineEnd::crlf;
    std::vector<std::string> tlsArguments;

    void Connect(const std::string& host = "127.0.0.1", const std::string& port = "2525", bool tls = false)
    {
        SessionNotes::Connection connection;
        connection.nOffset = log.Length();
        connection.strHost = host;
        connection.strPort = port;
        connection.bTls = tls;
        connection.nLineEnd = lineEnd;
        connection.tlsArguments = tlsArguments;
        log.Append("TarnLink Status>Connection made OK (code 7)\r\n", Kind::status, now);
        if (tls)
            Status("TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, certificate verified, CN=test");
        notes.Add(connection);
        m_serverLine.Reset();
    }
    void Accept(const std::string& client, unsigned listenPort, bool tls = false)
    {
        SessionNotes::Connection connection;
        connection.nOffset = log.Length();
        connection.strHost = client;
        connection.strPort = "50123";
        connection.bTls = tls;
        connection.bAccepted = true;
        connection.strListenAddress = "::1";
        connection.nListenPort = listenPort;
        connection.bMadeCertificate = tls;
        log.Append("TarnLink Status>Connection accepted from " + client + " port 50123\r\n", Kind::status, now);
        notes.Add(connection);
    }
    // What the server sends, in the reads given, shown as each read's pieces.
    void ReceiveReads(const std::vector<std::string>& reads)
    {
        for (const std::string& read : reads) {
            ReceivedPieces pieces;
            pieces.AddRead(read.data(), read.size());
            log.Append(std::string_view(pieces.Data(), pieces.Size()), Kind::received, now);
            m_serverLine.Received(read.data(), read.size());
            m_tail += read;
        }
    }
    void Receive(const std::string& read) { ReceiveReads({ read }); }
    void Type(const std::string& text, bool escapes = false, long scriptLine = 0)
    {
        SessionNotes::Typed typed;
        typed.nOffset = log.Length();
        typed.strText = text;
        typed.bEscapes = escapes;
        typed.nLineEnd = lineEnd;
        typed.strServerLine = std::string(m_serverLine.Line());
        typed.nScriptLine = scriptLine;
        typed.strServerTail = m_tail.substr(m_tail.size() - std::min<std::size_t>(m_tail.size(), 256));
        log.Append("TarnLink Echo>" + text + "\r\n", Kind::echo, now);
        typed.nLength = log.Length() - typed.nOffset;
        notes.Add(typed);
    }
    void StartTls()
    {
        SessionNotes::StartTls start;
        start.nOffset = log.Length();
        notes.Add(start);
        Status("TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, certificate verified, CN=test");
    }
    void Status(const std::string& line) { log.Append("TarnLink Status>" + line + "\r\n", Kind::status, now); }
    void BeginScript(const std::string& path, const std::optional<std::string>& bytes)
    {
        SessionNotes::Script script;
        script.nOffset = log.Length();
        script.strPath = path;
        script.bytes = bytes;
        script.nLineEnd = lineEnd;
        notes.Add(script);
    }
    // The script's lines sent in one write, as their entries.
    void ScriptLines(const std::vector<std::string>& shown)
    {
        std::string entries;
        for (const std::string& line : shown)
            entries += "TarnLink Script>" + line + "\r\n";
        log.Append(entries, Kind::script, now);
    }
    void EndScript(long line, bool ranToEnd)
    {
        SessionNotes::ScriptEnd end;
        end.nOffset = log.Length();
        end.nLine = line;
        end.bRanToEnd = ranToEnd;
        notes.Add(end);
    }
    void Wait(std::int64_t ms) { now += ms; }

    std::optional<RecordedSession> Record() const
    {
        return RecordSession(log, notes, { "/home/me/session.txt", [](std::int64_t) { return "WHEN"; } });
    }
    // The script's lines after its header and its timeout.
    std::string Body() const
    {
        const std::string script = Record().value().strScript;
        std::size_t at = 0;
        for (int i = 0; i < 3; ++i)
            at = script.find('\n', at) + 1;
        return script.substr(at);
    }

private:
    ServerLineWatch m_serverLine;
    std::string m_tail;
};

TEST(SessionRecorder, AnSmtpSessionWithStartTlsAndASecretIsWrittenAsItsScript)
{
    Session session;
    session.Connect();
    session.Wait(1200);
    session.Receive("220 tarn.test ESMTP\r\n");
    session.Type("EHLO me");
    session.Wait(40);
    // A multi-line reply in two reads, cut inside a line.
    session.ReceiveReads({ "250-tarn.test\r\n250-STA", "RTTLS\r\n250 SIZE 1000\r\n" });
    session.Type("STARTTLS");
    session.Wait(2300);
    session.Receive("220 go ahead\r\n");
    session.StartTls();
    session.Type("EHLO me");
    session.Receive("250-tarn.test\r\n250 AUTH PLAIN\r\n");
    session.Type("AUTH PLAIN AHVzZXIAcGFzcw==");
    session.Receive("235 2.7.0 Authentication successful\r\n");
    session.Type("QUIT");
    session.Receive("221 Bye\r\n");
    session.Status("Connection closed by server");

    const std::optional<RecordedSession> recorded = session.Record();
    ASSERT_TRUE(recorded);
    // The longest wait, 2.3 s, five times over and rounded up.
    EXPECT_EQ(recorded->strScript,
        "; Recorded by TarnLink: 127.0.0.1 port 2525, WHEN\n"
        "; Replay: tarnlink --connect 127.0.0.1:2525 --script /home/me/session.txt\n"
        ";!timeout 12\n"
        ";!expect 220 \n"
        "EHLO me\n"
        ";!expect 250 \n"
        "STARTTLS\n"
        ";!expect 220 \n"
        ";!starttls\n"
        "EHLO me\n"
        ";!expect 250 \n"
        "; a secret was typed here and is not saved (line 4 of the session)\n"
        ";!ask line 4: AUTH PLAIN and the initial response\n"
        ";!expect 235 \n"
        "QUIT\n");
    EXPECT_EQ(recorded->heldBack, std::vector<std::string> { "line 4: AUTH PLAIN and the initial response" });
    EXPECT_EQ(recorded->strScript.find("AHVzZXIAcGFzcw=="), std::string::npos);
}

TEST(SessionRecorder, EachLineWaitsForTheShortestTextThatSaysWhatTheServerSaid)
{
    struct Case {
        const char* name;
        std::vector<std::string> before; // replies to a line typed first, its expect left out
        std::vector<std::string> reads;
        std::string expects; // the lines before the second typed line
    };
    const Case cases[] = {
        { "ThreeDigitsAndABlank", {}, { "250-one\r\n250-two\r\n250 three\r\n" }, ";!expect 250 \n" },
        // A reply whose last line has come, and one whose last line has not:
        // its first is waited for whole.
        { "ThreeDigitsAndADash", {}, { "354-go\r\n354 ahead\r\n" }, ";!expect 354 \n" },
        { "AReplyNotEndedYet", {}, { "250-one\r\n" }, ";!expect 250-one\n" },
        { "ATaggedReply", {}, { "* 3 EXISTS\r\na02 OK [READ-WRITE] SELECT completed\r\n" }, ";!expect a02 OK\n" },
        { "AnImapGreeting", {}, { "* OK [CAPABILITY IMAP4rev1] ready\r\n" }, ";!expect * OK\n" },
        { "Pop3", {}, { "+OK 2 messages\r\n" }, ";!expect +OK\n" },
        { "AnyOtherLineWhole", {}, { "Hello, you said: hi\r\n" }, ";!expect Hello, you said: hi\n" },
        { "ALineWithoutItsLineEnd", {}, { "login: " }, ";!expect login: \n" },
        { "ControlBytesAsEscapes", {}, { "a\tb\\c\r\n" }, ";!expect a\\tb\\\\c\n" },
        // A lone dot that ends a message the body holds dots in: with the
        // line ends around it.
        { "ADotThatEndsAMessage", {}, { "+OK\r\nHi.\r\n..\r\n.\r\n" }, ";!expect \\n.\\r\\n\n" },
        // A read that ended inside a line looks like a line end in the log:
        // the dot is no line of its own, and is waited for as often as it
        // came.
        { "AReadThatEndedInsideALine", {}, { "+OK\r\nHi.\r\nab", ".\r\n" }, ";!expect .\n;!expect .\n" },
        // Two replies of the same code since the last expect: two expects,
        // so that the line waits for the second.
        { "PipelinedReplies", {}, { "250 ok\r\n", "250 ok\r\n" }, ";!expect 250 \n;!expect 250 \n" },
        // Refusals are kept as comments.
        { "ARefusal", {}, { "535 5.7.8 Authentication failed\r\n" },
            ";!expect 535 \n; the server answered: 535 5.7.8 Authentication failed\n" },
        { "ATaggedNo", {}, { "a1 NO [AUTHENTICATIONFAILED] wrong\r\n" },
            ";!expect a1 NO\n; the server answered: a1 NO [AUTHENTICATIONFAILED] wrong\n" },
        { "Pop3Err", {}, { "-ERR no such message\r\n" },
            ";!expect -ERR\n; the server answered: -ERR no such message\n" },
        // Nothing since the line before: no expect.
        { "NothingSince", {}, {}, "" },
        // The rest of a line whose start an expect had used.
        { "TheRestOfALine", { "250 " }, { "ok then\r\n" }, ";!expect ok then\n" },
    };
    for (const Case& c : cases) {
        Session session;
        session.Connect();
        session.Receive("hello\r\n");
        session.Type("first");
        for (const std::string& read : c.before)
            session.Receive(read);
        if (!c.before.empty())
            session.Type("between");
        session.ReceiveReads(c.reads);
        session.Type("second");
        const std::string body = session.Body();
        const std::string start = c.before.empty() ? ";!expect hello\nfirst\n" : "";
        const std::size_t from = c.before.empty() ? start.size() : body.find("between\n") + 8;
        EXPECT_TRUE(c.before.empty() || body.starts_with(";!expect hello\nfirst\n")) << c.name << "\n" << body;
        EXPECT_EQ(body.substr(from), c.expects + "second\n") << c.name << "\n" << body;
    }
}

TEST(SessionRecorder, LinesThatCarryASecretAreAskedForAndNamedWithoutIt)
{
    struct Case {
        const char* name;
        std::string reply; // the server's line before it
        std::string typed;
        std::string ask; // the prompt after "line 2: ", empty when the line is written
    };
    const Case cases[] = {
        { "Pop3Pass", "+OK send PASS", "PASS hunter2", "PASS and the password" },
        { "ImapLogin", "* OK ready", "a1 LOGIN me hunter2", "a1 LOGIN and the user name and password" },
        { "ImapAuthenticate", "* OK ready",
            "a2 AUTHENTICATE PLAIN AHVzZXI=", "a2 AUTHENTICATE PLAIN and the initial response" },
        { "SmtpAuth", "250 AUTH PLAIN", "AUTH PLAIN AHVzZXI=", "AUTH PLAIN and the initial response" },
        { "AnAnswerToAChallenge", "334 VXNlcm5hbWU6", "bWU=", "the answer to the challenge" },
        { "AnImapContinuation", "+ ready", "AHVzZXI=", "the answer to the challenge" },
        { "Authorization", "HTTP/1.1 401", "Authorization: Basic bWU6cHc=", "Authorization: and the credentials" },
        { "Cookie", "HTTP/1.1 200 OK", "Cookie: id=42", "Cookie: and the cookies" },
        // No secret by any rule: written as typed.
        { "AuthWithoutAnArgument", "250 AUTH LOGIN", "AUTH LOGIN", "" },
        { "User", "+OK", "USER me", "" },
    };
    for (const Case& c : cases) {
        Session session;
        session.Connect();
        session.Type("hello");
        session.Receive(c.reply + "\r\n");
        session.Type(c.typed);
        const std::optional<RecordedSession> recorded = session.Record();
        ASSERT_TRUE(recorded) << c.name;
        const std::size_t at = recorded->strScript.find("hello\n");
        const std::string tail = recorded->strScript.substr(recorded->strScript.find('\n', at) + 1);
        const std::string rest = tail.substr(tail.find('\n') + 1);
        if (c.ask.empty()) {
            EXPECT_EQ(rest, c.typed + "\n") << c.name;
            EXPECT_TRUE(recorded->heldBack.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(
            rest, "; a secret was typed here and is not saved (line 2 of the session)\n;!ask line 2: " + c.ask + "\n")
            << c.name;
        EXPECT_EQ(recorded->heldBack, std::vector<std::string> { "line 2: " + c.ask }) << c.name;
        // Not a byte of what followed the command.
        const std::string secret = c.typed.substr(c.typed.rfind(' ') + 1);
        EXPECT_EQ(recorded->strScript.find(secret), std::string::npos) << c.name;
    }
}

TEST(SessionRecorder, LinesAScriptLineCannotHoldAreSentWithEscapes)
{
    Session session;
    session.Connect();
    session.Type("plain");
    session.Type("tab\there");
    session.Type(";not a comment");
    session.Type("a\\r\\nb", true);
    session.Type("x\\q", true);
    // A pasted text of two lines, its CR LF as it stands.
    session.Type("one\r\ntwo");
    EXPECT_EQ(session.Body(),
        "plain\n"
        "tab\there\n"
        ";!send ;not a comment\n"
        ";!send a\\r\\nb\n"
        ";!send x\\q\n"
        ";!send one\\r\\ntwo\n");

    // Lines that went out with another line end than the first: every line
    // with its own, after --line-end none.
    Session mixed;
    mixed.lineEnd = LineEnd::lf;
    mixed.Connect();
    mixed.Type("HELLO");
    mixed.lineEnd = LineEnd::cr;
    mixed.Type("BYE");
    const std::string script = mixed.Record().value().strScript;
    EXPECT_NE(script.find("--line-end none\n"), std::string::npos) << script;
    EXPECT_TRUE(script.ends_with(";!send HELLO\\n\n;!send BYE\\r\n")) << script;

    // One line end other than CR LF throughout: the replay's option.
    Session lf;
    lf.lineEnd = LineEnd::lf;
    lf.Connect();
    lf.Type("HELLO");
    EXPECT_NE(lf.Record().value().strScript.find("--script /home/me/session.txt --line-end lf\n"), std::string::npos);
}

TEST(SessionRecorder, AScriptSentDuringTheSessionIsWrittenAsItsFileHeldIt)
{
    const std::string file = "; greet\r\n;!timeout 3\r\n;!expect 220 \r\nEHLO me\r\n;!expect 250 \r\n;!wait 500\r\n"
                             ";!fail 5\r\n;!send NOOP\\x20\r\n;!ask the password\r\nQUIT\r\n;!expect 221 \r\n";
    Session session;
    session.Connect();
    session.Receive("220 hi\r\n");
    session.BeginScript("/tmp/greet.txt", file);
    session.ScriptLines({ "EHLO me" });
    session.Receive("250 ok\r\n");
    // Typed while the script paused after its 250, at its line 6: after the
    // expect that the 250 met, before the pause.
    session.Type("RSET", false, 6);
    session.ScriptLines({ "NOOP\\x20", "the password", "QUIT" });
    session.Receive("221 bye\r\n");
    session.EndScript(11, true);
    session.Type("after");
    EXPECT_EQ(session.Body(),
        "; from the script /tmp/greet.txt\n"
        "; greet\n"
        ";!timeout 3\n"
        ";!expect 220 \n"
        "EHLO me\n"
        ";!expect 250 \n"
        "RSET\n"
        ";!wait 500\n"
        ";!fail 5\n"
        ";!send NOOP\\x20\n"
        ";!ask the password\n"
        "QUIT\n"
        ";!expect 221 \n"
        // The recording's own timeout again, and no fail text left over.
        ";!timeout 10\n"
        ";!fail\n"
        "after\n");

    // Stopped at its line 3 (an expect that timed out): what came before it.
    Session stopped;
    stopped.Connect();
    stopped.BeginScript("/tmp/s.txt", "HELO\n;!expect never\nQUIT\n");
    stopped.ScriptLines({ "HELO" });
    stopped.Receive("250 ok\r\n");
    stopped.Status("The script stopped at line 2: \"never\" did not arrive within 10 seconds.");
    stopped.EndScript(2, false);
    stopped.Type("QUIT");
    EXPECT_EQ(stopped.Body(),
        "; from the script /tmp/s.txt\nHELO\n; the script stopped at its line 2\n;!expect 250 \nQUIT\n");

    // A file too long to keep: its lines as they went, each waiting as a
    // typed one does.
    Session untold;
    untold.Connect();
    untold.Receive("220 hi\r\n");
    untold.BeginScript("/tmp/big.txt", std::nullopt);
    untold.ScriptLines({ "EHLO me" });
    untold.EndScript(1, true);
    untold.Type("QUIT");
    EXPECT_EQ(untold.Body(),
        "; from the script /tmp/big.txt\n"
        "; (too long to keep: its lines as they were sent, without its directives)\n"
        ";!expect 220 \nEHLO me\nQUIT\n");
}

TEST(SessionRecorder, TheHeaderNamesThePeerAndTheReplayCommand)
{
    Session tls;
    tls.Connect("::1", "465", true);
    tls.Type("EHLO me");
    EXPECT_TRUE(tls.Record().value().strScript.starts_with("; Recorded by TarnLink: ::1 port 465, WHEN\n"
                                                           "; Replay: tarnlink --connect '[::1]:465' --script "
                                                           "/home/me/session.txt --tls\n"));

    // The target's TLS options go with TLS, from the start or started later;
    // a plain session needs none.
    for (const bool startTls : { false, true }) {
        Session options;
        options.tlsArguments = { "--cert", "/home/me/client.pem", "--servername", "mail.test" };
        options.Connect("127.0.0.1", "25", !startTls);
        if (startTls)
            options.StartTls();
        options.Type("QUIT");
        EXPECT_NE(options.Record().value().strScript.find("--script /home/me/session.txt"
                      + std::string(startTls ? "" : " --tls") + " --cert /home/me/client.pem --servername mail.test\n"),
            std::string::npos)
            << startTls;
    }
    Session plain;
    plain.tlsArguments = { "--cert", "/home/me/client.pem" };
    plain.Connect();
    plain.Type("QUIT");
    EXPECT_EQ(plain.Record().value().strScript.find("--cert"), std::string::npos);

    Session accepted;
    accepted.Accept("127.0.0.1", 2525, true);
    accepted.Receive("EHLO client\r\n");
    accepted.Type("250 hello");
    const std::string script = accepted.Record().value().strScript;
    EXPECT_EQ(script,
        "; Recorded by TarnLink: 127.0.0.1 port 50123, a client accepted on ::1 port 2525, WHEN\n"
        "; Replay: tarnlink --listen '[::1]:2525' --script /home/me/session.txt --tls --self-signed\n"
        ";!timeout 10\n"
        ";!expect EHLO client\n"
        "250 hello\n");

    // A file name that a shell would split, and one with a line break,
    // which must not begin a line of the script.
    Session named;
    named.Connect();
    named.Type("x");
    const RecordedSession odd
        = RecordSession(named.log, named.notes, { "/tmp/my script's\nfile.txt", nullptr }).value();
    EXPECT_NE(odd.strScript.find("--script '/tmp/my script'\\\\''s\\nfile.txt'\n"), std::string::npos) << odd.strScript;
    EXPECT_EQ(std::count(odd.strScript.begin(), odd.strScript.end(), '\n'), 4) << odd.strScript;
}

TEST(SessionRecorder, OnlyAConnectionWhoseTypedLineIsStillInTheLogIsRecorded)
{
    // A connection without a typed line: nothing to record.
    Session quiet;
    quiet.Connect();
    quiet.Receive("220 hi\r\n");
    EXPECT_FALSE(RecordableConnection(quiet.log, quiet.notes));
    EXPECT_FALSE(quiet.Record());

    // The latest connection that holds one, up to the next connection.
    Session two;
    two.Connect("127.0.0.1", "25");
    two.Type("first");
    two.Connect("127.0.0.1", "26");
    two.Receive("220 hi\r\n");
    EXPECT_EQ(RecordableConnection(two.log, two.notes), 0u);
    EXPECT_TRUE(two.Record().value().strScript.ends_with(";!timeout 10\nfirst\n"));
    two.Type("second");
    EXPECT_EQ(RecordableConnection(two.log, two.notes), 2u);

    // The log cleared: its notes no longer match what it holds, even once
    // new entries stand where the old ones were.
    Session cleared;
    cleared.Connect();
    cleared.Type("first");
    cleared.log.Clear();
    EXPECT_FALSE(RecordableConnection(cleared.log, cleared.notes));
    cleared.log.Append("TarnLink Status>Connection made OK (code 7)\r\n", Kind::received, 0);
    cleared.log.Append("TarnLink Echo>first\r\n", Kind::received, 0);
    EXPECT_FALSE(RecordableConnection(cleared.log, cleared.notes));
}

} // namespace
