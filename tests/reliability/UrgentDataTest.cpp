// Urgent data from the peer: an urgent byte in the middle of a line and two
// back to back. Each is announced once at most, none shows in the log, the
// rest of the stream is whole, and nothing keeps the program busy afterwards.

#include "ReliabilityFixture.h"

#include "support/ProcessState.h"

#include <string>
#include <vector>

namespace {

struct UrgentCase {
    const char* name;
    // The stream: a '*' stands for the next urgent byte.
    std::string stream;
    std::string urgent;

    // Tests are named by the case, not by its bytes.
    friend void PrintTo(const UrgentCase& c, std::ostream* os) { *os << c.name; }
};

class UrgentDataTest : public ReliabilityTest, public testing::WithParamInterface<UrgentCase> { };

TEST_P(UrgentDataTest, IsAnnouncedOnceAtMostAndLeavesTheStreamWhole)
{
    const UrgentCase& c = GetParam();
    LoopbackPeer peer;
    std::string status = Connect(peer);

    // Every box that comes is answered; the next one is made ready inside.
    std::function<void(CModalDriver&)> answer = [&](CModalDriver& box) {
        boxes.push_back(box.GetText().str());
        AfxOnNextModal(answer);
        box.PressButton(IDOK);
    };
    AfxOnNextModal(answer);

    // TCP marks one urgent byte at a time: when the next comes before the
    // program has taken one, the system makes the earlier an ordinary byte
    // of the stream again (or drops it, when nothing ordinary is waiting
    // before it). The last is always urgent. So the ordinary stream is the
    // bytes between, with each earlier urgent byte in its place or not.
    std::vector<std::string> streams { "" };
    std::string run;
    std::size_t nextUrgent = 0;
    for (char byte : c.stream + "\n") {
        if (byte != '*') {
            run += byte;
            continue;
        }
        if (!run.empty())
            peer.send(run);
        const char urgent = c.urgent[nextUrgent++];
        peer.sendUrgent(urgent);
        std::vector<std::string> next;
        for (const std::string& stream : streams) {
            next.push_back(stream + run);
            if (nextUrgent < c.urgent.size())
                next.push_back(stream + run + urgent);
        }
        streams = std::move(next);
        run.clear();
    }
    peer.send(run);
    for (std::string& stream : streams)
        stream += run;
    const std::string lastPiece = run.substr(0, run.size() - 1) + "\r\n";
    ASSERT_TRUE(AfxPumpUntil([&] { return !boxes.empty() && LogText().ends_with(lastPiece); }));

    // With everything taken the program sleeps: a watcher that kept waking
    // on an urgent byte would burn the whole wait.
    double cpuBefore = ProcessCpuMs();
    AfxPumpUntil([] { return false; }, 300);
    const double idleCpuMs = ProcessCpuMs() - cpuBefore;
    EXPECT_LT(idleCpuMs, 100.0);
    RecordProperty("idle_cpu_ms", std::to_string(idleCpuMs));
    EXPECT_TRUE(Connected());

    peer.close();
    ASSERT_TRUE(WaitDisconnected());

    EXPECT_GE(boxes.size(), 1u);
    EXPECT_LE(boxes.size(), c.urgent.size());
    for (const std::string& box : boxes)
        EXPECT_EQ(box, "OOB");
    std::string log = LogText();
    EXPECT_TRUE(log.starts_with(status) && log.ends_with(kClosedLine));
    bool matched = false;
    for (const std::string& stream : streams)
        matched = matched || CompareReceived(stream, log).Equal();
    EXPECT_TRUE(matched) << CompareReceived(streams[0], log) << "; the log: " << testing::PrintToString(log);

    EXPECT_EQ(AfxUnhandledModalCount(), 0);
    AfxResetModalDriver();
}

INSTANTIATE_TEST_SUITE_P(Urgent, UrgentDataTest,
    testing::Values(UrgentCase { "MidLine", "abc*def", "!" }, UrgentCase { "TwoBackToBack", "abc**def", "12" },
        UrgentCase { "TwoBackToBackAtTheStart", "**abc", "12" }),
    [](const testing::TestParamInfo<UrgentCase>& info) { return std::string(info.param.name); });

} // namespace
