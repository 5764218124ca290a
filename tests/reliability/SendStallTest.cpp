// A peer that is slow to take what is sent: one that reads slowly but
// steadily gets the whole script, however long the system takes to report
// room in a large send queue; one that stops reading stops the script at
// the line that did not go out, once it has taken nothing for the stall
// period, and every line logged reached it.

#include "ReliabilityFixture.h"

#include "exchange/SendLine.h"

#include <sys/socket.h>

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

    static constexpr std::chrono::milliseconds kPeriod { 100 };
};

TEST_F(SendStallTest, ASlowButSteadyReaderGetsTheWholeScript)
{
    // 400 KB a second: the system reports room only once a third of the
    // 256 KiB queue has gone, after about two stall periods.
    LoopbackPeer peer(LoopbackPeer::Options { 4096, 16 });
    std::string status = ConnectWithSendQueue(peer, 128 * 1024);
    peer.readPaced(4096, 10);
    Script script = Lines(3000);
    OpenScript(WriteFile("slow.txt", script.file));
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
    EXPECT_TRUE(Connected());

    // The box names the first line not logged; every line logged went out
    // whole, and the peer gets exactly those and a part of the next one.
    std::string log = LogText();
    ASSERT_TRUE(log.starts_with(status));
    std::string logged = log.substr(status.size());
    ASSERT_TRUE(script.logged.starts_with(logged));
    int nLogged = 0;
    for (std::size_t at = logged.find("TarnLink Script>"); at != std::string::npos;
         at = logged.find("TarnLink Script>", at + 1))
        ++nLogged;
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

} // namespace
