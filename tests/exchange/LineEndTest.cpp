// What follows each line on the wire, as Connection > Line End chooses it,
// and the escapes of a typed line with Send Escapes: the bytes the peer
// gets, the log's entries (always ending in CR LF), the status line, the
// connection pane and the profile.

#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "framework/CmdTarget.h"
#include "resources/Resource.h"

#include <string>

using namespace std::string_literals;

namespace {

// SetUp starts the application but makes no connection, so a test can look at the unconnected
// state first and call Connect() when it needs the wire.
class LineEndTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
    }

    // Waits for both ends, the application's and then the peer's. An ASSERT that fails here leaves
    // only this method; the calling test runs on.
    void Connect()
    {
        peer.accept();
        MakeConnection(peer.port());
        ASSERT_TRUE(Connected());
        ASSERT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
    }

    // Runs the item's update through the frame and returns the check value it set, so the result
    // is the menu's state and not the profile's.
    int Checked(UINT nID)
    {
        CTestCmdUI state;
        state.m_nID = nID;
        state.DoUpdate(frame, TRUE);
        return state.m_nCheck;
    }

    LoopbackPeer peer;
};

TEST_F(LineEndTest, EachLineEndFollowsATypedLineOnTheWireWhileTheLogKeepsCrLf)
{
    struct Row {
        UINT nID;
        const char* word;
        std::string wire;
        std::string status;
        const char* pane;
    };
    // CR LF comes last because it is the choice at the start: choosing the current line end logs
    // nothing, so as the first row it would find no status line. The repeat after the loop also
    // needs it to be the current one.
    const Row rows[] = {
        { ID_CONNECTION_LINE_END_LF, "lf", "\n", "TarnLink Status>Lines now end with LF\r\n", "Connected, LF" },
        { ID_CONNECTION_LINE_END_CR, "cr", "\r", "TarnLink Status>Lines now end with CR\r\n", "Connected, CR" },
        { ID_CONNECTION_LINE_END_NONE, "none", "", "TarnLink Status>Lines now have no line end\r\n",
            "Connected, no line end" },
        { ID_CONNECTION_LINE_END_CRLF, "crlf", "\r\n", "TarnLink Status>Lines now end with CR LF\r\n", "Connected" },
    };
    Connect();
    EXPECT_EQ(Checked(ID_CONNECTION_LINE_END_CRLF), 1) << "CR LF to start with";
    // Grows with each row, since received() holds everything since the connection: "hello\n", then
    // "hello\nhello\r", then the same with a bare "hello" added.
    std::string wire;
    for (const Row& row : rows) {
        MenuCommand(row.nID);
        EXPECT_TRUE(LogText().ends_with(row.status)) << row.word;
        EXPECT_EQ(ConnectionPane(), row.pane);
        EXPECT_EQ(app->GetProfileString("Connect", "LineEnd").str(), row.word);
        // Needs the four command IDs to be consecutive, from CRLF up to NONE; exactly one of them
        // may be checked.
        for (UINT nID = ID_CONNECTION_LINE_END_CRLF; nID <= ID_CONNECTION_LINE_END_NONE; ++nID)
            EXPECT_EQ(Checked(nID), nID == row.nID ? 1 : 0) << row.word;
        TypeLine("hello");
        wire += "hello" + row.wire;
        EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == wire; })) << row.word;
        EXPECT_TRUE(AfxPumpUntil([&] { return LogText().ends_with("TarnLink Echo>hello\r\n"); })) << row.word;
    }
    // The same choice again says nothing.
    const std::string log = LogText();
    MenuCommand(ID_CONNECTION_LINE_END_CRLF);
    EXPECT_EQ(LogText(), log);
}

TEST_F(LineEndTest, TheChoiceHoldsInTheNextRunAndShowsBesideEveryState)
{
    MenuCommand(ID_CONNECTION_LINE_END_LF);
    EXPECT_EQ(ConnectionPane(), "No connection, LF");
    // The application object goes too, so the new run can't take the choice from it.
    frame->DestroyWindow();
    app.reset();
    Start();
    EXPECT_EQ(ConnectionPane(), "No connection, LF");
    EXPECT_EQ(Checked(ID_CONNECTION_LINE_END_LF), 1);
    Connect();
    EXPECT_EQ(ConnectionPane(), "Connected, LF");
    TypeLine("x");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "x\n"; }));
    MenuCommand(ID_CONNECTION_CLOSE);
    EXPECT_EQ(ConnectionPane(), "No connection, LF");
}

TEST_F(LineEndTest, AScriptsLinesGoOutWithTheChosenLineEndWithOrWithoutDirectives)
{
    Connect();
    MenuCommand(ID_CONNECTION_LINE_END_LF);
    // The file's own CR LFs are not sent: each line gets the chosen end, and the empty line goes
    // out as a bare LF.
    OpenScript(WriteFile("plain.txt", "EHLO a\r\n\r\nNOOP\r\n"));
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "EHLO a\n\nNOOP\n"; })) << peer.received();
    EXPECT_TRUE(LogText().ends_with("TarnLink Script>EHLO a\r\nTarnLink Script>\r\nTarnLink Script>NOOP\r\n"));

    MenuCommand(ID_CONNECTION_LINE_END_NONE);
    // The directive line is neither sent nor logged, and with no line end the two lines around it
    // join on the wire as "onetwo".
    OpenScript(WriteFile("paced.txt", "one\r\n;!wait 1\r\ntwo\r\n"));
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "EHLO a\n\nNOOP\nonetwo"; })) << peer.received();
    EXPECT_TRUE(AfxPumpUntil([&] { return LogText().ends_with("TarnLink Script>one\r\nTarnLink Script>two\r\n"); }));
}

TEST_F(LineEndTest, WithSendEscapesATypedLinesEscapesGoOutAsTheirBytesAndTheEchoAsTyped)
{
    Connect();
    EXPECT_EQ(Checked(ID_CONNECTION_SEND_ESCAPES), 0) << "off to start with";
    TypeLine("a\\tb");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "a\\tb\r\n"; })) << "sent as typed";

    MenuCommand(ID_CONNECTION_SEND_ESCAPES);
    EXPECT_EQ(Checked(ID_CONNECTION_SEND_ESCAPES), 1);
    EXPECT_EQ(app->GetProfileInt("Connect", "SendEscapes", 0), 1u);
    // A NUL, a lone CR, a byte by its hex digits, a backslash, and a
    // backslash before anything else as it stands.
    TypeLine("a\\0b\\rc\\x41\\\\\\q");
    const std::string expected = "a\\tb\r\n"s + "a\0b\rcA\\\\q\r\n"s;
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == expected; }));
    EXPECT_TRUE(LogText().ends_with("TarnLink Echo>a\\0b\\rc\\x41\\\\\\q\r\n"));

    // \x without two hex digits: a beep, nothing sent, the line kept.
    const int beeps = AfxTestBeepCount();
    const std::string log = LogText();
    // Only one hex digit follows the \x.
    TypeLine("bad \\x4");
    EXPECT_EQ(AfxTestBeepCount(), beeps + 1);
    EXPECT_EQ(InputText(), "bad \\x4");
    EXPECT_EQ(LogText(), log);
    // Comparing at once could miss bytes still on their way.
    EXPECT_TRUE(peer.waitIdle());
    EXPECT_EQ(peer.received(), expected);
}

} // namespace
