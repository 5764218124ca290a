// A peer that breaks the connection in the middle of things: a reset after
// data and mid-line, a close with data of ours unread, a half-close, and
// sends after a reset. Every byte the peer sent before it broke off is in the
// log, and the application survives whatever it sends afterwards.

#include "ReliabilityFixture.h"

#include <csignal>
#include <string>
#include <sys/socket.h>

namespace {

using PeerFaultTest = ReliabilityTest;

std::string Lines(std::size_t nBytes)
{
    std::string text;
    for (int n = 0; text.size() < nBytes; ++n)
        text += "line " + std::to_string(n) + " of what the server had to say\n";
    text.resize(nBytes);
    return text;
}

TEST_F(PeerFaultTest, AnEndAfterDataLosesNoneOfIt)
{
    struct Case {
        const char* name;
        std::string sent;
        bool reset;
    };
    const Case cases[] = {
        { "a reset mid-line", "a whole line\nhalf a li", true },
        { "a reset after a line", "a whole line\n", true },
        { "a reset after 60,000 bytes, mid-line", Lines(60000), true },
        { "a close after 5,000 bytes, mid-line", Lines(5000), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer;
        std::string status = Connect(peer);
        peer.send(c.sent);
        // All of it is waiting, unread, when the end arrives behind it.
        ASSERT_TRUE(WaitUnread(c.sent.size()));
        if (c.reset)
            peer.reset();
        else
            peer.close();
        ASSERT_TRUE(WaitPeerEnded());
        ASSERT_TRUE(WaitDisconnected());
        std::string log = LogText();
        ASSERT_TRUE(log.starts_with(status) && log.ends_with(kClosedLine)) << log.substr(0, 200);
        ReceivedComparison received = CompareReceived(c.sent, log);
        EXPECT_TRUE(received.Equal()) << received;
        EXPECT_EQ(ConnectionPane(), "No connection");
        Command(ID_VIEW_CLEAR_LOG);
    }
}

TEST_F(PeerFaultTest, APeerThatClosesWithOurBytesUnreadResetsAndItsLastWordsAreShown)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    peer.stopReading();
    ASSERT_TRUE(peer.waitIdle());
    // 4,998 bytes and CR LF: the peer's system takes them and the peer
    // never reads them, so its close becomes a reset.
    std::string line(4998, 'u');
    SendTyped(line);
    ASSERT_TRUE(WaitSent());
    peer.send("last words\n");
    ASSERT_TRUE(WaitUnread(11));
    peer.close();
    ASSERT_TRUE(WaitPeerEnded());
    ASSERT_TRUE(WaitDisconnected());
    EXPECT_EQ(LogText(), status + "TarnLink Echo>" + line + "\r\n" + "last words\r\n" + kResetLine + kClosedLine);
    EXPECT_EQ(peer.receivedSize(), 0u);
}

TEST_F(PeerFaultTest, AfterTheServerEndsItsSideWhatWeSendStillReachesIt)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    peer.send("before the half-close\n");
    peer.halfClose();
    ASSERT_TRUE(WaitPeerEnded());
    // The end of the server's side waits in the queue behind its data; a
    // line typed meanwhile goes out whole, and the server reads it.
    std::string line(3000, 'h');
    SendTyped(line);
    EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= line.size() + 2; }));
    ASSERT_TRUE(WaitDisconnected());
    EXPECT_EQ(peer.received(), line + "\r\n");
    EXPECT_EQ(LogText(), status + "TarnLink Echo>" + line + "\r\n" + "before the half-close\r\n" + kClosedLine);
    // Our side ends in order too: the server sees the end of the stream.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.clientClosed(); }));
}

TEST_F(PeerFaultTest, ASendAfterAResetFailsWithAMessageAndNoSignal)
{
    // With SIGPIPE's default action a send without its guard would end the
    // test's process; make sure nothing quieted the signal beforehand.
    struct sigaction current { };
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    ASSERT_EQ(current.sa_handler, SIG_DFL);

    for (bool resetSeen : { false, true }) {
        SCOPED_TRACE(resetSeen ? "the reset already seen" : "the reset not yet seen");
        LoopbackPeer peer;
        std::string status = Connect(peer);
        peer.reset();
        ASSERT_TRUE(WaitPeerEnded());
        if (resetSeen) {
            // A look at the socket, as the library's notifications take one,
            // collects the reset's error: the next send meets a connection
            // that is gone, the send that raises SIGPIPE.
            char byte;
            ASSERT_EQ(::recv(AppSocket(), &byte, 1, MSG_PEEK | MSG_DONTWAIT), -1);
        }
        AnswerBoxes(1);
        SendTyped("one");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "The line was not sent: the server reset the connection.");
        EXPECT_EQ(InputText(), "one");
        ASSERT_TRUE(WaitDisconnected());
        EXPECT_EQ(LogText(), status + kResetLine + kClosedLine);
        boxes.clear();
        input->SetWindowText("");
        Command(ID_VIEW_CLEAR_LOG);
    }
}

} // namespace
