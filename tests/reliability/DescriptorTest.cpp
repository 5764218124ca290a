// Many connections, made and ended in every way a peer or the user ends one:
// the process holds as many descriptors afterwards as before.

#include "ReliabilityFixture.h"

#include <string>

namespace {

using DescriptorTest = ReliabilityTest;

TEST_F(DescriptorTest, ConnectionsEndedInEveryWayLeaveNoDescriptorBehind)
{
    LoopbackPeer peer;
    const std::string refusedPort = FreePort();
    enum class Ending { Refused, Reset, HalfClosed, ClosedWithOurBytesUnread, ClosedByTheUser };
    auto cycle = [&](Ending ending) {
        if (ending == Ending::Refused) {
            MakeConnection("127.0.0.1", refusedPort, false, 1);
            boxes.clear();
            return !frame->m_pSocket;
        }
        peer.accept();
        MakeConnection(peer.port());
        if (!Connected() || !peer.waitUntil([&] { return peer.connected(); }))
            return false;
        switch (ending) {
        case Ending::Reset:
            peer.send("bye\n");
            peer.reset();
            break;
        case Ending::HalfClosed:
            peer.halfClose();
            break;
        case Ending::ClosedWithOurBytesUnread:
            peer.stopReading();
            if (!peer.waitIdle())
                return false;
            SendTyped("unread");
            peer.close();
            peer.resumeReading();
            break;
        default:
            Command(ID_CONNECTION_CLOSE);
            break;
        }
        bool ended = WaitDisconnected(5000);
        // The peer lets its end go too, so that only ours are counted.
        peer.close();
        return ended && peer.waitIdle();
    };
    const Ending endings[] = { Ending::Refused, Ending::Reset, Ending::HalfClosed, Ending::ClosedWithOurBytesUnread,
        Ending::ClosedByTheUser };

    // One round first: the first dialog, box and connection of a process set
    // up what the toolkit then keeps for good.
    for (Ending ending : endings)
        ASSERT_TRUE(cycle(ending));
    // A descriptor left behind by any ending shows as a difference of at
    // least one per round.
    constexpr int kRounds = 8;
    const int before = SteadyDescriptorCount();
    for (int i = 0; i < kRounds * static_cast<int>(std::size(endings)); ++i)
        ASSERT_TRUE(cycle(endings[i % std::size(endings)])) << "cycle " << i;
    const int after = SteadyDescriptorCount();
    EXPECT_EQ(after, before);
    RecordProperty("descriptors_before", before);
    RecordProperty("descriptors_after", after);
    EXPECT_EQ(g_nSocketWndCount, 0);
}

} // namespace
