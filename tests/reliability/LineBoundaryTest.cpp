// Line ends around the edges of the 1,024-byte read: an LF just before, at
// and just after the end of a read, a CR and its LF in different reads, and
// a peer that sends one byte at a time.

#include "ReliabilityFixture.h"

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// What the peer sends, in steps: each step is all waiting before the
// application reads any of it, and the log shows what it adds before the next
// step goes.
struct Step {
    std::string sent;
    std::string logged;
};

struct BoundaryCase {
    const char* name;
    std::vector<Step> steps;

    // Tests are named by the case, not by its bytes.
    friend void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }
};

class LineBoundaryTest : public ReliabilityTest, public testing::WithParamInterface<BoundaryCase> { };

TEST_P(LineBoundaryTest, EachReadIsSplitAtItsOwnLineFeedsAndNoByteIsLost)
{
    LoopbackPeer peer;
    std::string expected = Connect(peer);
    std::string sent;
    for (const Step& step : GetParam().steps) {
        peer.send(step.sent);
        ASSERT_TRUE(WaitUnread(step.sent.size()));
        sent += step.sent;
        expected += step.logged;
        EXPECT_TRUE(AfxPumpUntil([&] { return LogText() == expected; })) << "after " << sent.size() << " bytes";
    }
    ReceivedComparison received = CompareReceived(sent, LogText());
    EXPECT_TRUE(received.Equal()) << received;
}

const std::string a1022(1022, 'a');
const std::string a1023(1023, 'a');
const std::string a1024(1024, 'a');

INSTANTIATE_TEST_SUITE_P(Reads, LineBoundaryTest,
    testing::Values(
        // The LF is byte 1,023 of the stream: the read's last byte starts a
        // piece of its own.
        BoundaryCase { "LineFeedIsByte1023", { { a1022 + "\nbcd\n", a1022 + "\r\nb\r\ncd\r\n" } } },
        // Byte 1,024: the read ends with the line.
        BoundaryCase { "LineFeedIsByte1024", { { a1023 + "\nbcd\n", a1023 + "\r\nbcd\r\n" } } },
        // Byte 1,025: the read ends just before it, and the next read begins
        // with it.
        BoundaryCase { "LineFeedIsByte1025", { { a1024 + "\nbcd\n", a1024 + "\r\nbcd\r\n" } } },
        // A CR LF cut by the end of a read: the CR stays with its line.
        BoundaryCase { "CrLfAcrossTheEndOfARead", { { a1023 + "\r\nbcd\r\n", a1023 + "\r\r\nbcd\r\r\n" } } },
        // The CR and the LF sent apart, each read in its own notification.
        BoundaryCase {
            "CrAndLfInSeparateReads", { { "abc\r", "abc\r\r\n" }, { "\ndef\r", "def\r\r\n" }, { "\n", "" } } },
        BoundaryCase { "LfAloneInARead", { { "abc", "abc\r\n" }, { "\n", "" }, { "\n\ndef\n", "def\r\n" } } }),
    [](const testing::TestParamInfo<BoundaryCase>& info) { return std::string(info.param.name); });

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
