// A peer that is slow to take what is sent: one that reads slowly but
// steadily gets the whole script, however long the system takes to report
// room in a large send queue; one that stops reading stops the script at
// the line that did not go out, once it has taken nothing for the stall
// period, and every line logged reached it. Meanwhile the window stays live:
// the script goes on from the event loop once a send would have to wait, and
// a command that ends it ends the connection at once.

#include "ReliabilityFixture.h"

#include "exchange/SendLine.h"

#include <sys/socket.h>

#include <functional>
#include <string>

namespace {

class SendStallTest : public ReliabilityTest {
protected:
    void SetUp() override
    {
        ReliabilityTest::SetUp();
        SetSendStallPeriod(kPeriod);
    }
    void TearDown() override
    {
        SetSendStallPeriod(std::chrono::seconds(10));
        ReliabilityTest::TearDown();
    }

    // Connects with a send queue of a known size on the application's side
    // (the system doubles what is asked).
    std::string ConnectWithSendQueue(LoopbackPeer& peer, int bytes)
    {
        std::string status = Connect(peer);
        EXPECT_EQ(::setsockopt(AppSocket(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes), 0);
        return status;
    }

    // A script of count lines of 100 bytes, each numbered, and what it puts
    // on the wire and in the log.
    struct Script {
        std::string file;
        std::string wire;
        std::string logged;
    };
    static Script Lines(int count)
    {
        Script script;
        for (int i = 1; i <= count; ++i) {
            std::string line = std::to_string(i);
            line += std::string(100 - line.size(), '.');
            script.file += line + "\r\n";
            script.wire += line + "\r\n";
            script.logged += "TarnLink Script>" + line + "\r\n";
        }
        return script;
    }

    bool Running() { return log->GetExchange()->IsScriptRunning(); }

    static constexpr std::chrono::milliseconds kPeriod { 100 };
};

// The number of script lines the log holds after status, each of them the
// script's, in order.
int LoggedLines(const std::string& log, const std::string& status, const std::string& scriptLogged)
{
    EXPECT_TRUE(log.starts_with(status));
    const std::string logged = log.substr(status.size());
    EXPECT_TRUE(scriptLogged.starts_with(logged)) << logged.substr(0, 200);
    int count = 0;
    for (std::size_t at = logged.find("TarnLink Script>"); at != std::string::npos;
         at = logged.find("TarnLink Script>", at + 1))
        ++count;
    return count;
}

TEST_F(SendStallTest, ASlowButSteadyReaderGetsTheWholeScript)
{
    // 400 KB a second: the system reports room only once a third of the
    // 256 KiB queue has gone, after about two stall periods.
    LoopbackPeer peer(LoopbackPeer::Options { 4096, 16 });
    std::string status = ConnectWithSendQueue(peer, 128 * 1024);
    peer.readPaced(4096, 10);
    Script script = Lines(3000);
    OpenScript(WriteFile("slow.txt", script.file));
    EXPECT_TRUE(AfxPumpUntil([&] { return !Running(); }, 20000));
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
    EXPECT_EQ(LogText(), status + script.logged);
    peer.resumeReading();
    EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= script.wire.size(); }));
    EXPECT_EQ(peer.received(), script.wire);
}

TEST_F(SendStallTest, AReaderThatStopsStopsTheScriptAtTheLineThatDidNotGoOut)
{
    LoopbackPeer peer(LoopbackPeer::Options { 4096, 16 });
    std::string status = ConnectWithSendQueue(peer, 64 * 1024);
    peer.stopReading();
    const int kLines = 3000;
    Script script = Lines(kLines);
    OpenScript(WriteFile("stopped.txt", script.file), 1);
    // The stall box comes from the event loop, once the period is over.
    EXPECT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1; }));
    EXPECT_FALSE(Running());
    EXPECT_TRUE(Connected());

    // The box names the first line not logged; every line logged went out
    // whole, and the peer gets exactly those and a part of the next one.
    const int nLogged = LoggedLines(LogText(), status, script.logged);
    ASSERT_GT(nLogged, 0);
    ASSERT_LT(nLogged, kLines);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
        "The script stopped at its line " + std::to_string(nLogged + 1)
            + ", which was not sent whole: the server took no data for 0.1 seconds.");

    peer.resumeReading();
    MenuCommand(ID_CONNECTION_CLOSE);
    ASSERT_TRUE(peer.waitUntil([&] { return peer.clientClosed(); }));
    std::string received = peer.received();
    const std::size_t whole = static_cast<std::size_t>(nLogged) * 102;
    EXPECT_EQ(received.substr(0, whole), script.wire.substr(0, whole));
    EXPECT_LT(received.size(), whole + 102);
    EXPECT_EQ(received.substr(whole), script.wire.substr(whole, received.size() - whole));
}

TEST_F(SendStallTest, WhileAStalledPeerHoldsTheScriptTheWindowIsLiveAndEndingItResetsTheConnection)
{
    struct Case {
        const char* name;
        std::function<void()> end;
        std::string logged; // how the log tells the end, after the script's lines
    };
    const std::string reset = " before the line had gone out whole; the connection was reset.\r\n";
    const Case cases[] = {
        { "CloseConnection", [this] { MenuCommand(ID_CONNECTION_CLOSE); },
            "the connection was closed.\r\nTarnLink Status>Connection closed\r\n" },
        { "StopScript", [this] { MenuCommand(ID_SCRIPT_STOP); }, "Stop Script was chosen" + reset },
        { "EscapeInTheLogPane",
            [this] {
                log->SetFocus();
                AfxTestKey(VK_ESCAPE, 0, 1, nullptr, log);
            },
            "Stop Script was chosen" + reset },
    };
    // Nothing here may end by the stall rule.
    SetSendStallPeriod(std::chrono::seconds(60));
    const Script script = Lines(20000);
    for (const Case& c : cases) {
        LoopbackPeer peer(LoopbackPeer::Options { 4096, 16 });
        log->SetWindowText("");
        std::string status = ConnectWithSendQueue(peer, 64 * 1024);
        peer.stopReading();
        // Open Script returns once a send would have to wait.
        OpenScript(WriteFile("stalled.txt", script.file));
        ASSERT_TRUE(Running()) << c.name;
        EXPECT_TRUE(log->GetExchange()->IsScriptSending()) << c.name;
        EXPECT_TRUE(Enabled(ID_SCRIPT_STOP)) << c.name;

        // What the server sends is logged as it comes; what is typed stays
        // in the input pane, never cut into the script's line on the wire.
        peer.send("250 meanwhile\n");
        EXPECT_TRUE(AfxPumpUntil([&] { return LogText().ends_with("250 meanwhile\r\n"); })) << c.name;
        TypeLine("typed");
        EXPECT_EQ(InputText(), "typed") << c.name;
        EXPECT_EQ(MessagePane(), "A script line is waiting to go out: the line was not sent") << c.name;
        input->SetWindowText("");

        const std::string before = LogText();
        c.end();
        EXPECT_FALSE(Running()) << c.name;
        EXPECT_FALSE(Connected()) << c.name;
        const std::string after = LogText();
        ASSERT_TRUE(after.starts_with(before)) << c.name;
        // It stopped at the first line not logged.
        int nLogged = 0;
        for (std::size_t at = before.find("TarnLink Script>"); at != std::string::npos;
             at = before.find("TarnLink Script>", at + 1))
            ++nLogged;
        EXPECT_TRUE(
            after.substr(before.size())
                .starts_with("TarnLink Status>The script stopped at line " + std::to_string(nLogged + 1) + ": "))
            << c.name << ": " << after.substr(before.size());
        EXPECT_TRUE(after.ends_with(c.logged)) << c.name << ": " << after.substr(before.size());

        // The peer, reading again, gets a prefix of the script and then the
        // reset: what it had not taken is gone.
        peer.resumeReading();
        ASSERT_TRUE(peer.waitUntil([&] { return peer.clientClosed(); })) << c.name;
        EXPECT_TRUE(peer.clientReset()) << c.name;
        const std::string received = peer.received();
        EXPECT_LT(received.size(), script.wire.size()) << c.name;
        EXPECT_EQ(script.wire.compare(0, received.size(), received), 0) << c.name;
    }
}

TEST_F(SendStallTest, ExitWhileAStalledPeerHoldsTheScriptClosesTheWindow)
{
    SetSendStallPeriod(std::chrono::seconds(60));
    LoopbackPeer peer(LoopbackPeer::Options { 4096, 16 });
    ConnectWithSendQueue(peer, 64 * 1024);
    peer.stopReading();
    OpenScript(WriteFile("stalled.txt", Lines(20000).file));
    ASSERT_TRUE(log->GetExchange()->IsScriptSending());
    AnswerSaveLog(IDNO);
    MenuCommand(ID_APP_EXIT);
    EXPECT_TRUE(AfxPumpUntil([&] { return !IsWindow(frameHandle); }));
    peer.resumeReading();
    EXPECT_TRUE(peer.waitUntil([&] { return peer.clientClosed(); }));
}

} // namespace
