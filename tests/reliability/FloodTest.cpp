// A peer that floods: megabytes without a single LF, and megabytes of short
// lines. Nothing is lost, memory grows with the log and not faster, and the
// user can still end the connection or close the window at once.
//
// The tests send 32 MiB each; the benchmark runs the full sizes (256 MiB
// without an LF, 1 GiB of 64-byte lines).

#include "ReliabilityFixture.h"

#include "support/NamedCase.h"
#include "support/ProcessState.h"
#include "testing/FloodBytes.h"

#include <chrono>
#include <string>

namespace {

constexpr std::size_t kFloodBytes = 32 * 1024 * 1024;

// Memory beyond the log's bytes that the flood may take: the display's
// layouts, the allocator's slack, a few reads in flight.
constexpr long long kAllowance = 16 * 1024 * 1024;

// AddressSanitizer keeps freed memory aside for a while and adds its own
// shadow, so resident memory says nothing about the log's own use there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
#else
constexpr bool kMemoryMeasured = true;
#endif

std::string Repeated(const std::string& block, std::size_t count)
{
    std::string bytes;
    bytes.reserve(block.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        bytes += block;
    return bytes;
}

// What the peer floods: 64 KiB blocks of either kind.
struct FloodCase : NamedCase<FloodCase> {
    bool lines;
};

class FloodTest : public ReliabilityTest, public testing::WithParamInterface<FloodCase> { };

TEST_P(FloodTest, NothingIsLostAndMemoryGrowsOnlyWithTheLog)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    const std::string block = FloodBlock(GetParam().lines);
    const std::size_t blocks = kFloodBytes / block.size();

    AfxPumpPending();
    ResetPeakResident();
    const long long before = ResidentBytes();
    peer.sendRepeated(block, blocks);
    peer.close();
    ASSERT_TRUE(WaitDisconnected(120000));
    const long long growth = PeakResidentBytes() - before;
    const auto logBytes = static_cast<long long>(log->GetWindowTextLength());
    if (kMemoryMeasured) {
        EXPECT_LT(growth, logBytes * 3 / 2 + kAllowance)
            << "peak growth " << growth << " bytes for a log of " << logBytes << " bytes";
    }
    RecordProperty("peak_growth_bytes", std::to_string(growth));
    RecordProperty("log_bytes", std::to_string(logBytes));

    std::string log = LogText();
    ASSERT_TRUE(log.starts_with(status) && log.ends_with(kClosedLine));
    ReceivedComparison received = CompareReceived(Repeated(block, blocks), log);
    EXPECT_TRUE(received.Equal()) << received;
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodTest,
    testing::Values(FloodCase { "NoLineFeed", false }, FloodCase { "LinesOf64Bytes", true }), CaseName());

// How the user ends a flood: the command, or the window's close box.
struct EndingCase : NamedCase<EndingCase> {
    bool closeWindow;
};

class FloodEndingTest : public ReliabilityTest, public testing::WithParamInterface<EndingCase> { };

TEST_P(FloodEndingTest, TakesEffectAtOnceAndThePeerSeesTheEnd)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    const std::string block = FloodBlock(true);
    // More than the test could ever take: the flood runs until it is ended.
    peer.sendRepeated(block, std::size_t { 1 } << 30);
    ASSERT_TRUE(AfxPumpUntil([&] { return log->GetWindowTextLength() > 4 * 1024 * 1024; }, 60000));

    const auto ending = std::chrono::steady_clock::now();
    if (GetParam().closeWindow) {
        AnswerSaveLog(IDNO);
        ::PostMessage(frameHandle, WM_CLOSE, 0, 0);
        EXPECT_TRUE(AfxPumpUntil([&] { return !IsWindow(frameHandle); }, 1000));
    } else {
        Command(ID_CONNECTION_CLOSE);
        EXPECT_EQ(frame->m_pSocket, nullptr);
    }
    // The peer's sending fails as soon as our end is gone.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.idle(); }, 1000));
    RecordProperty("ms_to_the_peer_seeing_the_end",
        std::to_string(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ending).count()));
    if (!GetParam().closeWindow) {
        EXPECT_EQ(ConnectionPane(), "No connection");
        // What was shown up to the end is the stream's, in order.
        std::string log = LogText();
        const std::size_t blocks = log.size() / block.size() + 1;
        ReceivedComparison received = CompareReceived(Repeated(block, blocks), log.substr(status.size()));
        EXPECT_TRUE(received.Faithful()) << received;
    }
    EXPECT_EQ(g_nSocketWndCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, FloodEndingTest,
    testing::Values(EndingCase { "CloseConnection", false }, EndingCase { "CloseTheWindow", true }), CaseName());

} // namespace
