// Scripts with directives in the window: they converse with the server,
// driven by the event loop, with the window live meanwhile, and end where
// and as they say.

#include "support/LoopbackPeer.h"
#include "support/MailPeer.h"
#include "support/TlsPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "engine/ConnectAttempt.h"
#include "exchange/ScriptDirective.h"
#include "resources/Resource.h"

#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Runs scripts whose ";!" directives wait, pause, ask or start TLS, in the application's window
// against a local peer, and judges each by the log text, the bytes the peer received, and the
// boxes or message pane. A test connects first with ConnectTo, whose returned status text begins
// the expected log. StartScript then opens a script and returns once it is parked on a given line,
// so that what the peer sends or the user does next meets a waiting directive. Ended pumps the
// event loop until the exchange reports no running script. Several tests finish by typing a line,
// which shows by its place on the wire that the script sent nothing more.
class ScriptRunTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        // No box for a slow run's connect or handshake: it would take an
        // answer queued for another.
        CConnectAttempt::SetLimits({ .nBoxDelayMs = 60000 });
        // The limits are set before the fixture sets up and Start runs, so no connection attempt
        // can begin without them.
        TarnlinkFixture::SetUp();
        Start();
    }
    void TearDown() override
    {
        TarnlinkFixture::TearDown();
        // The limits are set through a static call and would outlast this fixture, so default ones
        // are put back for the tests that follow.
        CConnectAttempt::SetLimits({});
    }

    // Connects; returns the status line the log shows.
    std::string ConnectTo(unsigned short port)
    {
        MakeConnection(port);
        EXPECT_TRUE(Connected());
        return MadeLines(port);
    }
    // The peer accepts before the client connects, and the wait afterwards makes sure its end of
    // the connection stands too, so a test can send from it at once.
    std::string ConnectTo(LoopbackPeer& peer)
    {
        peer.accept();
        std::string status = ConnectTo(peer.port());
        EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
        return status;
    }

    bool Running() { return log->GetExchange()->IsScriptRunning(); }
    // A script moves on only while the event loop runs, so its end has to be pumped for. This is
    // also true at once when no script is running, so it does not prove that one ever started.
    bool Ended()
    {
        return AfxPumpUntil([&] { return !Running(); });
    }
    // Opens the script and waits until it waits on its line, as its
    // progress shows.
    void StartScript(const std::string& script, long line)
    {
        OpenScript(WriteFile("script.txt", script));
        // All three must hold together: the script runs, it has reached the line, and the pane's
        // text begins with its progress (Find gives 0 only for a match at the very start). Lines
        // count from 1 and directives count as lines.
        EXPECT_TRUE(AfxPumpUntil([&] {
            return Running() && log->GetExchange()->ScriptLine() == line && MessagePane().Find("Script line") == 0;
        }));
    }
};

// The peer drops a client that talks before its greeting. With the expects, EHLO is held until
// "220 " has come; the plain script sends both its lines at once and is dropped.
TEST_F(ScriptRunTest, AnExpectBeforeEhloGetsPastAServerThatScreensEarlyTalkers)
{
    struct Case {
        const char* name;
        std::string script;
        bool dropped;
    };
    const Case cases[] = {
        { "Expecting", ";!expect 220 \r\nEHLO me\r\n;!expect 250 \r\nQUIT\r\n;!expect 221\r\n", false },
        { "Plain", "EHLO me\r\nQUIT\r\n", true },
    };
    for (const Case& c : cases) {
        MailPeer server;
        // The log is emptied before connecting, so that the whole of it can be compared with this
        // case's own lines.
        log->SetWindowText("");
        const std::string status = ConnectTo(server.port());
        OpenScript(WriteFile("smtp.txt", c.script));
        EXPECT_TRUE(Ended()) << c.name;
        // The window must have let go of its socket as well as the server being done: only then
        // are the closing status lines in the log.
        ASSERT_TRUE(AfxPumpUntil([&] { return server.done() && !frame->m_pSocket; })) << c.name;
        EXPECT_EQ(server.dropped(), c.dropped) << c.name;
        if (c.dropped) {
            // The server closes with the early lines unread: a reset.
            EXPECT_EQ(LogText(),
                status
                    + "TarnLink Script>EHLO me\r\nTarnLink Script>QUIT\r\n"
                      "TarnLink Status>Connection reset by server\r\n"
                      "TarnLink Status>Connection closed by server\r\n")
                << c.name;
            continue;
        }
        EXPECT_EQ(server.received(), "EHLO me\r\nQUIT\r\n");
        // Each reply stands in the log where it came, before the line it let go.
        EXPECT_EQ(LogText(),
            status
                + "220 tarn.test ESMTP\r\r\nTarnLink Script>EHLO me\r\n250-tarn.test\r\r\n250 SIZE 1000\r\r\n"
                  "TarnLink Script>QUIT\r\n221 Bye\r\r\nTarnLink Status>Connection closed by server\r\n");
    }
}

TEST_F(ScriptRunTest, AnExpectIsMetWhereverTheReadsCutTheText)
{
    struct Case {
        const char* name;
        std::string expect;
        std::string sent;
        // Offsets at which the sent text is split into separate sends; with none it goes out
        // whole. For "MARKER\n", 2 and 4 give "MA", "RK" and "ER\n".
        std::vector<std::size_t> cuts;
        // In the log an LF becomes CR LF and a CR stays, so a CR LF from the server shows as CR CR
        // LF. A read that ends inside a line gets a line break of its own, which is why "MA" and
        // "RK" stand on separate lines although the expect sees them joined.
        std::string logged;
    };
    // 1,021 bytes and the three of "MAR" fill the first read of 1,024 exactly, which leaves "KER"
    // to open the second.
    const std::string filler(1021, 'x');
    const Case cases[] = {
        // The client reads 1,024 bytes at a time: the text straddles two reads.
        { "AcrossThePieceBoundary", "MARKER", filler + "MARKER\n", {}, filler + "MAR\r\nKER\r\n" },
        { "AcrossWrites", "MARKER",
            "MA"
            "RK"
            "ER\n",
            { 2, 4 }, "MA\r\nRK\r\nER\r\n" },
        { "InsideALine", "SIZE", "250-a\n250 SIZE 10\n", {}, "250-a\r\n250 SIZE 10\r\n" },
        { "InALaterLine", "250 ", "250-a\n250-b\n250 c\n", { 6, 12 }, "250-a\r\n250-b\r\n250 c\r\n" },
        { "WithANul", "a\0b"s, "xa\0b\n"s, { 2 }, "xa\r\n\0b\r\n"s },
        // POP3's end of a message, written with escapes, cut in three reads.
        { "EscapedAcrossReads", "\\r\\n.\\r\\n", "+OK\r\nbody\r\n.\r\n", { 10, 13 }, "+OK\r\r\nbody\r\r\n.\r\r\n" },
    };
    for (const Case& c : cases) {
        LoopbackPeer peer;
        log->SetWindowText("");
        const std::string status = ConnectTo(peer);
        StartScript(";!expect " + c.expect + "\r\nAFTER\r\n", 1);
        // The text as its escapes write it.
        EXPECT_EQ(MessagePane(),
            "Script line 1 of 2: waiting for \"" + CString(WriteTextEscapes(*ReadTextEscapes(c.expect)).c_str())
                + "\" (10 s left)")
            << c.name;
        // AFTER must still be held back here, as the expect has not been met.
        EXPECT_EQ(peer.received(), "") << c.name;
        // Each piece is in the log before the next goes out: one read each.
        std::size_t at = 0;
        // The text's full length closes the list of cuts, so the loop also sends the last piece,
        // or the only one.
        std::vector<std::size_t> ends = c.cuts;
        ends.push_back(c.sent.size());
        for (std::size_t end : ends) {
            const std::size_t before = LogText().size();
            peer.send(c.sent.substr(at, end - at));
            // The last piece meets the expect and lets the script finish, so the script's end
            // counts as progress too.
            EXPECT_TRUE(AfxPumpUntil([&] { return LogText().size() > before || !Running(); })) << c.name;
            at = end;
        }
        EXPECT_TRUE(Ended()) << c.name;
        EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "AFTER\r\n"; })) << c.name;
        EXPECT_EQ(LogText(), status + c.logged + "TarnLink Script>AFTER\r\n") << c.name;
        EXPECT_EQ(MessagePane(), "For Help, press F1") << c.name;
        MenuCommand(ID_CONNECTION_CLOSE);
    }
}

// The pause must hold back only the script's own next line. "typed" has to reach the peer between
// "one" and "two".
TEST_F(ScriptRunTest, AWaitPausesWhileTheWindowStaysLive)
{
    LoopbackPeer peer;
    const std::string status = ConnectTo(peer);
    StartScript("one\r\n;!wait 200\r\ntwo\r\n", 2);
    // The time left is shown in whole seconds, rounded up: 200 ms reads as 1 s.
    EXPECT_EQ(MessagePane(), "Script line 2 of 3: pausing for 200 ms (1 s left)");
    // While the script pauses, what arrives is logged and typing goes out.
    peer.send("reply\n");
    EXPECT_TRUE(AfxPumpUntil([&] { return LogText().find("reply\r\n") != std::string::npos; }));
    TypeLine("typed");
    // The reply and the typed line must both have been handled within the 200 ms, or this fails.
    EXPECT_TRUE(Running());
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "one\r\ntyped\r\ntwo\r\n"; })) << peer.received();
    EXPECT_EQ(LogText(), status + "TarnLink Script>one\r\nreply\r\nTarnLink Echo>typed\r\nTarnLink Script>two\r\n");
}

TEST_F(ScriptRunTest, AnExpectThatTimesOutStopsTheScriptThereWithABoxAndALogLine)
{
    LoopbackPeer peer;
    const std::string status = ConnectTo(peer);
    OpenScript(WriteFile("script.txt", "before\r\n;!timeout 0.2\r\n;!expect 250 \r\nafter\r\n"), 1);
    EXPECT_TRUE(Ended());
    // The box and the log carry the same sentence. The blank that ends "250 " is part of the text
    // waited for and is shown within the quotes.
    const std::string stopped = "The script stopped at line 3: \"250 \" did not arrive within 0.2 seconds.";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], stopped);
    EXPECT_EQ(LogText(), status + "TarnLink Script>before\r\nTarnLink Status>" + stopped + "\r\n");
    // What arrives too late is shown, and sends nothing.
    peer.send("250 late\n");
    EXPECT_TRUE(AfxPumpUntil([&] { return LogText().find("250 late\r\n") != std::string::npos; }));
    TypeLine("typed");
    // "before\r\n" is 8 bytes and "typed\r\n" is 7, so 15 means both have come; the exact
    // comparison then shows that "after" did not.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received().size() >= 15; }));
    EXPECT_EQ(peer.received(), "before\r\ntyped\r\n");
    // A timeout ends the script but leaves the connection open, and Stop Script is disabled again.
    EXPECT_TRUE(Connected());
    EXPECT_FALSE(Enabled(ID_SCRIPT_STOP));
}

// Each way of ending is tried on an expect and on a wait. The order in the log depends on who
// closes: when the user does, the script's stop is logged before the close, and when the server
// does, after it.
TEST_F(ScriptRunTest, AWaitEndsWithTheConnectionOrWhenTheUserStopsIt)
{
    struct Case {
        const char* name;
        std::function<void(LoopbackPeer&)> end;
        std::string logged;
        bool connected;
    };
    const Case cases[] = {
        { "StopScript", [this](LoopbackPeer&) { MenuCommand(ID_SCRIPT_STOP); },
            "TarnLink Status>The script stopped at line 2: Stop Script was chosen.\r\n", true },
        { "EscapeInTheLogPane",
            [this](LoopbackPeer&) {
                // The key goes to the log pane with the focus in it, and must do just what the
                // Stop Script command does.
                log->SetFocus();
                AfxTestKey(VK_ESCAPE, 0, 1, nullptr, log);
            },
            "TarnLink Status>The script stopped at line 2: Stop Script was chosen.\r\n", true },
        { "CloseConnection", [this](LoopbackPeer&) { MenuCommand(ID_CONNECTION_CLOSE); },
            "TarnLink Status>The script stopped at line 2: the connection was closed.\r\n"
            "TarnLink Status>Connection closed\r\n",
            false },
        { "ThePeersClose", [](LoopbackPeer& peer) { peer.close(); },
            "TarnLink Status>Connection closed by server\r\n"
            "TarnLink Status>The script stopped at line 2: the server closed the connection.\r\n",
            false },
    };
    for (const Case& c : cases) {
        // The peer never sends "never" and the pause lasts a minute, so the prompt end seen here
        // comes from the case's own action.
        for (const char* wait : { ";!expect never", ";!wait 60000" }) {
            LoopbackPeer peer;
            log->SetWindowText("");
            const std::string status = ConnectTo(peer);
            StartScript("first\r\n"s + wait + "\r\nlast\r\n", 2);
            EXPECT_TRUE(Enabled(ID_SCRIPT_STOP)) << c.name;
            // The first line must have arrived before the connection is ended, or the later check
            // of what was received could miss it.
            EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "first\r\n"; })) << c.name << wait;
            c.end(peer);
            EXPECT_TRUE(Ended()) << c.name << wait;
            EXPECT_EQ(LogText(), status + "TarnLink Script>first\r\n" + c.logged) << c.name << wait;
            EXPECT_EQ(Connected(), c.connected) << c.name << wait;
            EXPECT_FALSE(Enabled(ID_SCRIPT_STOP)) << c.name << wait;
            EXPECT_EQ(MessagePane(), "For Help, press F1") << c.name << wait;
            // Nothing went out after the first line: a line typed now comes
            // next, or the connection's end does.
            if (Connected()) {
                TypeLine("typed");
                // "first\r\n" and "typed\r\n" are 7 bytes each, so 14 means both are in.
                EXPECT_TRUE(peer.waitUntil([&] { return peer.received().size() >= 14; })) << c.name << wait;
                EXPECT_EQ(peer.received(), "first\r\ntyped\r\n") << c.name << wait;
                MenuCommand(ID_CONNECTION_CLOSE);
            } else {
                // Once the peer has seen the end of the connection nothing more can come, and what
                // it received is final.
                EXPECT_TRUE(peer.waitUntil([&] { return !peer.connected() || peer.clientClosed(); })) << c.name << wait;
                EXPECT_EQ(peer.received(), "first\r\n") << c.name << wait;
            }
        }
    }
}

// While a script waits, its fail texts are looked for in what arrives, beside the expect's text.
// The script stops or goes on by whichever text is complete first.
TEST_F(ScriptRunTest, AFailTextThatArrivesStopsTheScriptAtOnceUnlessTheExpectEndsFirst)
{
    struct Case {
        const char* name;
        std::string early; // sent before the script starts
        std::string script;
        long line; // where it waits when the server's bytes come
        std::string sent;
        std::string stopped; // the box, or empty when the script runs to its end
        // What the script itself puts on the wire; the line typed at the end of the case must
        // follow directly.
        std::string wire;
    };
    // The byte that completes a text decides. In "NO, not OK" the fail text is complete at byte 2
    // and the expect's at byte 10, so the script stops; in "OK, then NO" the expect is met at byte
    // 2. When both end with the same byte, the fail text wins. Texts from several fail lines hold
    // together, and a bare ";!fail" drops them.
    const Case cases[] = {
        { "DuringAnExpect", "", ";!fail NO \r\n;!expect a1 OK\r\nAFTER\r\n", 2, "a1 NO bad\n",
            "The script stopped at line 2: the server sent \"NO \".", "" },
        { "DuringAWait", "", "first\r\n;!fail \\x1b[\r\n;!wait 60000\r\nAFTER\r\n", 3, "\x1b[0m\n",
            "The script stopped at line 3: the server sent \"\\x1b[\".", "first\r\n" },
        { "EndingFirstInOneRead", "", ";!fail NO\r\n;!expect OK\r\nAFTER\r\n", 2, "NO, not OK\n",
            "The script stopped at line 2: the server sent \"NO\".", "" },
        { "EndingWithTheSameByte", "", ";!fail NO\r\n;!expect NO\r\nAFTER\r\n", 2, "NO\n",
            "The script stopped at line 2: the server sent \"NO\".", "" },
        // The expect ends first and the script goes on; it forgets the text
        // before the rest of the read could stop it.
        { "TheExpectEndsFirst", "", ";!fail NO\r\n;!expect OK\r\n;!fail\r\nAFTER\r\n", 2, "OK, then NO\n", "",
            "AFTER\r\n" },
        { "SeveralTexts", "", ";!fail -ERR\r\n;!fail NO \r\n;!expect +OK\r\nAFTER\r\n", 3, "a1 NO x\n",
            "The script stopped at line 3: the server sent \"NO \".", "" },
        // What came before the script reached the text does not count.
        { "OnlyWhatComesAfter", "NO greeting\n", ";!expect greeting\r\n;!fail NO\r\n;!expect done\r\nAFTER\r\n", 3,
            "done\n", "", "AFTER\r\n" },
    };
    for (const Case& c : cases) {
        LoopbackPeer peer;
        log->SetWindowText("");
        boxes.clear();
        const std::string status = ConnectTo(peer);
        // The early text must be in the log before the script opens, so that it truly came first.
        // An expect can still be met by it, as ";!expect greeting" is, while a fail text set
        // afterwards ignores the "NO" in it.
        if (!c.early.empty()) {
            peer.send(c.early);
            EXPECT_TRUE(AfxPumpUntil([&] { return LogText().size() > status.size(); })) << c.name;
        }
        StartScript(c.script, c.line);
        // The box appears while the event loop is pumped below, so its answer has to be ready
        // before the bytes that cause it go out.
        if (!c.stopped.empty())
            AnswerBoxes(1);
        peer.send(c.sent);
        EXPECT_TRUE(Ended()) << c.name;
        // The script may have ended before its box is recorded, so the count is waited for too;
        // with no box due, the count of 0 is met at once.
        EXPECT_TRUE(AfxPumpUntil([&] { return boxes.size() == (c.stopped.empty() ? 0u : 1u); })) << c.name;
        if (!c.stopped.empty()) {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0], c.stopped) << c.name;
            // The log words the stop without a line number or a final full stop. From the box's
            // text this takes the part starting at "the server sent" and drops its last character,
            // as in: the server sent "NO ".
            const std::string shown = c.stopped.substr(c.stopped.find("the server sent "));
            EXPECT_TRUE(
                LogText().ends_with("TarnLink Status>Script stopped: " + shown.substr(0, shown.size() - 1) + "\r\n"))
                << c.name << LogText();
        } else {
            EXPECT_TRUE(LogText().ends_with("TarnLink Script>AFTER\r\n")) << c.name << LogText();
        }
        EXPECT_TRUE(Connected()) << c.name;
        // Nothing after the stop went out: a line typed now comes next.
        TypeLine("end");
        EXPECT_TRUE(peer.waitUntil([&] { return peer.received().ends_with("end\r\n"); })) << c.name;
        EXPECT_EQ(peer.received(), c.wire + "end\r\n") << c.name;
        MenuCommand(ID_CONNECTION_CLOSE);
    }
}

TEST_F(ScriptRunTest, AWrongDirectiveStopsTheScriptBeforeAnythingIsSent)
{
    struct Case {
        std::string line;
        std::string box;
    };
    const Case cases[] = {
        { ";!expect",
            "The script was not sent: line 3, \";!expect\", is wrong: an expect needs the text to wait for "
            "after one blank." },
        { ";!wait x",
            "The script was not sent: line 3, \";!wait x\", is wrong: a wait needs a whole number of "
            "milliseconds, up to a day (86400000)." },
        { ";!shout more", "The script was not sent: line 3, \";!shout more\", is no directive TarnLink knows." },
        { ";!starttls now",
            "The script was not sent: line 3, \";!starttls now\", is wrong: starttls takes nothing "
            "after it." },
        { ";!fail \\xZZ",
            "The script was not sent: line 3, \";!fail \\xZZ\", is wrong: \\x needs two hex digits after it, as in "
            "\\x0d for a CR (write \\\\ for a backslash)." },
    };
    LoopbackPeer peer;
    const std::string status = ConnectTo(peer);
    // One connection serves all the cases, since none of them may send or log anything; the checks
    // after the loop cover them together.
    for (const Case& c : cases) {
        boxes.clear();
        OpenScript(WriteFile("script.txt", "one\r\n;!expect 2\r\n" + c.line + "\r\ntwo\r\n"), 1);
        ASSERT_EQ(boxes.size(), 1u) << c.line;
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_FALSE(Running());
    }
    // Events still queued are handled first, so that a line sent or logged late would show in the
    // checks below.
    AfxPumpPending();
    EXPECT_EQ(LogText(), status);
    TypeLine("end");
    // "end\r\n" is 5 bytes; had any script sent "one", it would stand before it.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received().size() >= 5; }));
    EXPECT_EQ(peer.received(), "end\r\n");
}

TEST_F(ScriptRunTest, OpenScriptWhileOneRunsAsksWhetherToStopIt)
{
    LoopbackPeer peer;
    const std::string status = ConnectTo(peer);
    StartScript("first\r\n;!expect never\r\n", 2);
    const std::string second = WriteFile("second.txt", "second\r\n");
    CString question;
    // The handler is set before the menu command, because the question is answered while that
    // command runs. After No the running script goes on, and no file is chosen.
    AfxOnNextModal([&](CModalDriver& box) {
        question = box.GetText();
        box.PressButton(IDNO);
    });
    MenuCommand(ID_SCRIPT_OPEN);
    EXPECT_EQ(question, "A script is running, at its line 2 of 2. Stop it?");
    EXPECT_TRUE(Running());

    // The handlers are used in the order they are set: Yes to the question, then the file dialog
    // that follows it.
    AfxOnNextModal([&](CModalDriver& box) { box.PressButton(IDYES); });
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(second.c_str()); });
    MenuCommand(ID_SCRIPT_OPEN);
    // The second script has no directive to wait on, so it has already run to its end when the
    // command returns.
    EXPECT_FALSE(Running());
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "first\r\nsecond\r\n"; }));
    EXPECT_EQ(LogText(),
        status
            + "TarnLink Script>first\r\nTarnLink Status>The script stopped at line 2: another script was opened.\r\n"
              "TarnLink Script>second\r\n");
}

TEST_F(ScriptRunTest, StartTlsInAScriptUpgradesTheSessionOrStopsItWhenTheCertificateIsRefused)
{
    TestCertificates::Get();
    const std::string script
        = ";!expect 220 \r\nSTARTTLS\r\n;!expect 220 go\r\n;!starttls\r\nEHLO me\r\n;!expect 250 \r\nQUIT\r\n";
    for (TestCertificates::Kind kind : { TestCertificates::Kind::Good, TestCertificates::Kind::SelfSigned }) {
        const bool good = kind == TestCertificates::Kind::Good;
        // The peer's whole part, plain lines, handshake and TLS lines, is laid down before the
        // client connects, and waitIdle below waits until it has been played.
        TlsPeer peer(kind);
        peer.accept();
        peer.sendPlain("220 ready\r\n");
        peer.expectPlain("STARTTLS\r\n");
        peer.sendPlain("220 go ahead\r\n");
        peer.handshake();
        // After a refused certificate the client sends nothing more, so the peer is given no lines
        // to expect for that case.
        if (good) {
            peer.expect("EHLO me\r\n");
            peer.send("250 secured\r\n");
            peer.expect("QUIT\r\n");
        }
        log->SetWindowText("");
        const std::string status = ConnectTo(peer.port());
        const std::string path = WriteFile("tls.txt", script);
        // The file dialog comes first and the certificate's box, if there is one, second; the
        // handlers are set in that order.
        AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
        // The certificate that does not pass is refused in its box.
        if (!good)
            AfxOnNextModal([](CModalDriver& box) { box.PressButton(IDCANCEL); });
        MenuCommand(ID_SCRIPT_OPEN);
        EXPECT_TRUE(Ended());
        ASSERT_TRUE(peer.waitIdle());
        // Both outcomes share the log up to the handshake, including the STARTTLS line sent in the
        // clear.
        const std::string plain = status + "220 ready\r\r\nTarnLink Script>STARTTLS\r\n220 go ahead\r\r\n";
        if (good) {
            const std::string text = LogText();
            // The middle of the TLS status line depends on what was negotiated, so the log is cut
            // in three: the text before that line, the line itself, of which only the start and
            // the end are checked, and the text after it. The 2 takes in its CR LF.
            const std::size_t tls = text.find("TarnLink Status>TLS started: ");
            ASSERT_NE(tls, std::string::npos) << text;
            const std::size_t tlsEnd = text.find("\r\n", tls) + 2;
            EXPECT_EQ(text.substr(0, tls), plain);
            EXPECT_TRUE(text.substr(tls, tlsEnd - tls).ends_with(", verified\r\n")) << text;
            EXPECT_EQ(text.substr(tlsEnd), "TarnLink Script>EHLO me\r\n250 secured\r\r\nTarnLink Script>QUIT\r\n");
            // What was received holds only what came over TLS; the plain STARTTLS is not in it.
            EXPECT_EQ(peer.received(), "EHLO me\r\nQUIT\r\n");
            EXPECT_EQ(ConnectionPane(), "Connected (TLS)");
            MenuCommand(ID_CONNECTION_CLOSE);
        } else {
            EXPECT_EQ(LogText(),
                plain
                    + "TarnLink Status>TLS certificate not accepted; connection closed\r\n"
                      "TarnLink Status>The script stopped at line 4: the server's certificate was not accepted.\r\n");
            EXPECT_FALSE(Connected());
            EXPECT_EQ(peer.received(), "");
        }
    }
}

} // namespace

namespace {

// An escaped line goes out as its real bytes but is logged with its escapes. An asked line goes
// out as typed, while the log shows its prompt instead.
TEST_F(ScriptRunTest, SendLinesHoldWhatALineCannotAndAnAskedLineIsNeverShown)
{
    LoopbackPeer peer;
    const std::string made = ConnectTo(peer);
    // The script goes on from the event loop: the box comes once it runs.
    // It asks with the script's line and prompt; what is typed is sent and
    // shown nowhere.
    OpenScript(
        WriteFile("pop.txt", "USER me\n;!send a\\rb\\0c\n;!send ;x\n;!ask line 2: PASS and the password\nSTAT\n"));
    std::string asked;
    AfxOnNextModal([&](CModalDriver& box) {
        asked = box.GetDlgItemText(IDC_ASK_PROMPT).str();
        EXPECT_EQ(box.GetFocusID(), IDC_ASK_LINE);
        box.Type("PASS hunter2");
        box.PressEnter();
    });
    ASSERT_TRUE(Ended());
    EXPECT_EQ(asked, "The script's line 4 asks for the line to send:\nline 2: PASS and the password");
    // The s suffix keeps the whole text: without it the string would end at the NUL in the second
    // line. The script's lines end in LF alone in the file and still go out with CR LF.
    const std::string wire = "USER me\r\na\rb\0c\r\n;x\r\nPASS hunter2\r\nSTAT\r\n"s;
    // The size is compared first, so that the contents are checked only once every byte is in.
    ASSERT_TRUE(peer.waitUntil([&] { return peer.receivedSize() == wire.size(); })) << peer.received();
    EXPECT_EQ(peer.received(), wire);
    EXPECT_EQ(LogText(),
        made + "TarnLink Script>USER me\r\nTarnLink Script>a\\rb\\0c\r\nTarnLink Script>;x\r\n"
            + "TarnLink Script>line 2: PASS and the password\r\nTarnLink Script>STAT\r\n");

    // Cancel gives no line: the script stops there, nothing more is sent.
    OpenScript(WriteFile("again.txt", ";!ask the password\nQUIT\n"));
    AfxOnNextModal([](CModalDriver& box) { box.PressButton(IDCANCEL); });
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(
        LogText().ends_with("TarnLink Status>The script stopped at line 1: no line was given for its ;!ask.\r\n"))
        << LogText();
    // A line sent in error gets time to arrive before the bytes are compared with those of the
    // first script.
    peer.waitIdle(200);
    EXPECT_EQ(peer.received(), wire);
}

} // namespace
