// Urgent data from the peer: an urgent byte in the middle of a line and two
// back to back. Each is announced once at most, none shows in the log, the
// rest of the stream is whole, and nothing keeps the program busy afterwards.
// A storm of them opens one box, never one inside another.

#include "ReliabilityFixture.h"

#include "exchange/EventBoxes.h"
#include "support/NamedCase.h"
#include "support/ProcessState.h"

#include <algorithm>
#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace {

struct UrgentCase : NamedCase<UrgentCase> {
    // The stream: a '*' stands for the next urgent byte.
    std::string stream;
    std::string urgent;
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

// The events a log's status lines say came while a box was open, and those
// they say came too soon after one for a box.
struct UnboxedEvents {
    int whileOpen = 0;
    int tooSoon = 0;
};

UnboxedEvents CountUnboxed(const std::string& log, const char* event)
{
    UnboxedEvents counts;
    std::regex whileOpen(std::string("TarnLink Status>") + event + " came ([0-9]+) times? while a box was open\r\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), whileOpen); it != std::sregex_iterator(); ++it)
        counts.whileOpen += std::stoi((*it)[1]);
    std::string tooSoon = std::string("TarnLink Status>") + event + " came again, too soon for a box of its own\r\n";
    for (std::size_t at = log.find(tooSoon); at != std::string::npos; at = log.find(tooSoon, at + 1))
        ++counts.tooSoon;
    return counts;
}

class UrgentStormTest : public ReliabilityTest {
protected:
    void TearDown() override
    {
        SetEventBoxHoldOff(std::chrono::seconds(1));
        ReliabilityTest::TearDown();
    }

    // Lines of data, each followed by an urgent '!', a write each, then a
    // last line.
    static std::vector<LoopbackPeer::Piece> Storm(const std::string& name, int count, std::string& data)
    {
        std::vector<LoopbackPeer::Piece> pieces;
        for (int i = 0; i < count; ++i) {
            std::string line = name + " " + std::to_string(i) + "\n";
            data += line;
            // Out of band, a write's last byte is the urgent one.
            pieces.push_back({ line + "!", true });
        }
        pieces.push_back({ name + " end\n" });
        data += name + " end\n";
        return pieces;
    }
};

TEST_F(UrgentStormTest, OpensOneBoxAtATimeLosesNoDataAndLeavesTheMenusReachable)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    AfxEndUnexpectedModals(TRUE);

    // A box per urgent byte would open each inside the last one's event loop
    // until the stack ran out.
    const int kStorm = 300;
    std::string data;
    int open = 0;
    int deepest = 0;
    std::ptrdiff_t deepestStack = 0;
    const char* stackBase = static_cast<const char*>(__builtin_frame_address(0));
    AfxOnNextModal([&](CModalDriver& box) {
        deepest = std::max(deepest, ++open);
        deepestStack = std::max(deepestStack, stackBase - static_cast<const char*>(__builtin_frame_address(0)));
        boxes.push_back(box.GetText().str());
        // The whole storm arrives while the box is open.
        peer.sendPieces(Storm("first", kStorm, data), 1);
        EXPECT_TRUE(box.PumpUntil([&] { return peer.idle() && LogText().ends_with("first end\r\n"); }, 20000));
        box.PressButton(IDOK);
        --open;
    });
    peer.sendUrgent('!');
    ASSERT_TRUE(AfxPumpUntil([&] { return !boxes.empty() && open == 0; }, 30000));
    EXPECT_EQ(boxes, std::vector<std::string> { "OOB" });
    EXPECT_EQ(deepest, 1);
    EXPECT_LT(deepestStack, 1 << 20);
    RecordProperty("box_stack_bytes", std::to_string(deepestStack));

    // What came while the box was open is counted when it closes, and a
    // storm that goes on gets lines, not boxes: Close Connection is there.
    peer.sendPieces(Storm("second", kStorm, data), 1);
    // How many of the urgent bytes stay urgent depends on how fast the
    // program takes them (a later one makes the last an ordinary byte), so
    // the first line of one is the sign.
    ASSERT_TRUE(AfxPumpUntil([&] { return CountUnboxed(LogText(), "OOB").tooSoon >= 1; }, 20000));
    EXPECT_EQ(AfxUnhandledModalCount(), 0) << AfxLastUnhandledModal().str();
    ASSERT_TRUE(Enabled(ID_CONNECTION_CLOSE));
    MenuCommand(ID_CONNECTION_CLOSE);
    EXPECT_FALSE(Connected());

    // Every line is whole and in order: an urgent byte that the system
    // turned into an ordinary one (a later urgent byte came before it was
    // taken) is the only thing between them.
    std::string log = LogText();
    ASSERT_TRUE(log.starts_with(status));
    std::string shown = log.substr(status.size());
    std::size_t inline_ = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '!'));
    shown.erase(std::remove(shown.begin(), shown.end(), '!'), shown.end());
    std::size_t secondShown = shown.rfind("second ");
    ASSERT_NE(secondShown, std::string::npos);
    std::string secondLine = shown.substr(secondShown, shown.find('\r', secondShown) - secondShown) + "\n";
    std::string expected = data.substr(0, data.find(secondLine) + secondLine.size());
    EXPECT_TRUE(CompareReceived(expected, shown).Equal()) << CompareReceived(expected, shown);

    // Each urgent byte is announced once at most: in the box, counted on
    // the line after it, or on a line of its own.
    UnboxedEvents unboxed = CountUnboxed(log, "OOB");
    EXPECT_GT(unboxed.whileOpen, 0);
    EXPECT_LE(1 + unboxed.whileOpen + unboxed.tooSoon + static_cast<int>(inline_), 2 * kStorm + 1);
    EXPECT_EQ(AfxUnhandledModalCount(), 0) << AfxLastUnhandledModal().str();
    AfxResetModalDriver();
}

TEST_F(UrgentStormTest, AnEventAfterAQuietSpellGetsABoxAgain)
{
    SetEventBoxHoldOff(std::chrono::milliseconds(300));
    LoopbackPeer peer;
    Connect(peer);
    std::function<void(CModalDriver&)> answer = [&](CModalDriver& box) {
        boxes.push_back(box.GetText().str());
        AfxOnNextModal(answer);
        box.PressButton(IDOK);
    };
    AfxOnNextModal(answer);

    peer.sendUrgent('1');
    ASSERT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1; }));
    peer.sendUrgent('2');
    ASSERT_TRUE(AfxPumpUntil([&] { return CountUnboxed(LogText(), "OOB").tooSoon == 1; }));
    AfxPumpUntil([] { return false; }, 300);
    peer.sendUrgent('3');
    ASSERT_TRUE(AfxPumpUntil([&] { return boxes.size() == 2; }));
    EXPECT_EQ(CountUnboxed(LogText(), "OOB").tooSoon, 1);
    AfxResetModalDriver();
}

INSTANTIATE_TEST_SUITE_P(Urgent, UrgentDataTest,
    testing::Values(UrgentCase { "MidLine", "abc*def", "!" }, UrgentCase { "TwoBackToBack", "abc**def", "12" },
        UrgentCase { "TwoBackToBackAtTheStart", "**abc", "12" }),
    CaseName());

} // namespace
