// A peer that sends one byte at a time. (Line ends around the edges of the
// 1,024-byte read are cases of the exchange's receive table.)

#include "ReliabilityFixture.h"

#include <string>

using namespace std::string_literals;

namespace {

TEST_F(ReliabilityTest, APeerThatSendsOneByteAtATimeLosesNone)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    const std::string sent = "USER anonymous\r\n\nPASS x\n\r\n"s + "\x00\xff"s + "end\n";
    peer.sendPaced(sent, 3);
    std::size_t dataBytes = CompareReceived(sent, "").sentBytes;
    EXPECT_TRUE(AfxPumpUntil([&] { return CompareReceived(sent, LogText()).loggedBytes >= dataBytes; }, 10000));
    ASSERT_TRUE(peer.waitIdle());
    AfxPumpPending();
    std::string log = LogText();
    ASSERT_TRUE(log.starts_with(status));
    ReceivedComparison received = CompareReceived(sent, log);
    EXPECT_TRUE(received.Equal()) << received;
    // A read never waits for the rest of its line: there are more pieces
    // than the stream's four lines.
    EXPECT_GT(received.pieces, 4u);
}

} // namespace
