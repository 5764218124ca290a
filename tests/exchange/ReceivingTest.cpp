// Receiving in the window, read by read: whatever reads the sockets library
// hands over in one notification, the log holds what one read per
// notification would show for the same reads, a script goes on where it
// would have, no notification finds nothing to read, and a refusal for want
// of memory leaves no gap.

#include "support/EditMemoryOverride.h"
#include "support/LoopbackPeer.h"
#include "support/NamedCase.h"
#include "support/app/TarnlinkFixture.h"

#include "framework/private/log/LogView.h"
#include "framework/private/qt/Peer.h"
#include "sockets/SocketCalls.h"

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Every recv of the application's, through the sockets library's call
// table: what each read got, and how many found nothing to read. A read may
// be forced to fill its buffer from what the library can give at once, or
// cut short at random.
struct ReadRecord {
    enum class Reads { AsTheLibraryGives, Full, CutShort };
    Reads reads = Reads::AsTheLibraryGives;
    std::mt19937 random { 7 };
    std::vector<std::string> got;
    int wouldBlock = 0;
    int longest = 0;
};
ReadRecord g_record;

int RecordedRecv(winsock::SOCKET s, char* buf, int len, int flags)
{
    const winsock::SocketCalls& real = winsock::DefaultSocketCalls();
    if (flags != 0)
        return real.recv(s, buf, len, flags);
    g_record.longest = std::max(g_record.longest, len);
    int want = len;
    if (g_record.reads == ReadRecord::Reads::CutShort && len > 1)
        want = 1 + static_cast<int>(g_record.random() % static_cast<unsigned>(len));
    int got = real.recv(s, buf, want, 0);
    if (g_record.reads == ReadRecord::Reads::Full) {
        winsock::u_long left = 0;
        while (got > 0 && got < len && real.ioctlsocket(s, winsock::FIONREAD, &left) == 0 && left > 0) {
            int more = real.recv(s, buf + got, len - got, 0);
            if (more <= 0)
                break;
            got += more;
        }
    }
    if (got > 0)
        g_record.got.emplace_back(buf, static_cast<std::size_t>(got));
    else if (got < 0 && winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK)
        ++g_record.wouldBlock;
    return got;
}

// What one read shows in the log, by the rule: split at LF, no empty piece,
// CR LF after each piece.
std::string Shown(const std::string& read)
{
    std::string shown;
    std::size_t start = 0;
    while (start <= read.size()) {
        std::size_t lf = read.find('\n', start);
        std::size_t end = lf == std::string::npos ? read.size() : lf;
        if (end > start)
            shown += read.substr(start, end - start) + "\r\n";
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return shown;
}

std::string Shown(const std::vector<std::string>& reads, std::size_t from = 0, std::size_t to = std::string::npos)
{
    std::string shown;
    for (std::size_t i = from; i < std::min(to, reads.size()); ++i)
        shown += Shown(reads[i]);
    return shown;
}

// Short lines, lines of 1 to 3 KB and of 60 to 140 KB, CR LF and bare CR,
// empty lines, NUL and high bytes, and a last line without LF.
std::string MixedStream()
{
    std::mt19937 random(11);
    std::string stream;
    auto line = [&](std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            unsigned byte = random() % 256;
            stream += byte == '\n' ? 'n' : static_cast<char>(byte);
        }
    };
    for (int i = 0; i < 60; ++i) {
        switch (random() % 6) {
        case 0:
            line(random() % 80);
            stream += "\n";
            break;
        case 1:
            line(1000 + random() % 2000);
            stream += "\r\n";
            break;
        case 2:
            line(60000 + random() % 80000);
            stream += "\n";
            break;
        case 3:
            stream += "\n\n";
            break;
        case 4:
            line(random() % 40);
            stream += "\r";
            line(random() % 40);
            stream += "\r\n";
            break;
        default:
            stream += "250-\0\xff\xfe\x80 high and NUL\r\n"s;
            break;
        }
    }
    line(500);
    return stream;
}

class ReceivingTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
        g_record = {};
        winsock::SocketCalls calls = winsock::DefaultSocketCalls();
        calls.recv = RecordedRecv;
        winsock::SetSocketCalls(calls);
    }
    void TearDown() override
    {
        winsock::SetSocketCalls(winsock::DefaultSocketCalls());
        TarnlinkFixture::TearDown();
    }

    std::string Connect()
    {
        peer.accept();
        MakeConnection(peer.port());
        EXPECT_TRUE(Connected());
        EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
        return MadeLines(peer.port());
    }
    bool WaitForClose()
    {
        return AfxPumpUntil([&] { return !frame->m_pSocket; }, 20000);
    }

    LoopbackPeer peer;
};

const std::string kClosed = "TarnLink Status>Connection closed by server\r\n";

struct ReadCase : NamedCase<ReadCase> {
    ReadRecord::Reads reads;
};

class ReadsTest : public ReceivingTest, public testing::WithParamInterface<ReadCase> { };

TEST_P(ReadsTest, TheLogIsEachReadShownByTheRuleAndTheCloseComesLast)
{
    g_record.reads = GetParam().reads;
    const std::string status = Connect();
    const std::string stream = MixedStream();
    peer.sendSplit(stream, { 5, 70000, 70001, stream.size() / 2 });
    peer.close();
    ASSERT_TRUE(WaitForClose());

    std::string joined;
    for (const std::string& read : g_record.got)
        joined += read;
    ASSERT_EQ(joined, stream);
    EXPECT_EQ(g_record.longest, 1024);
    const std::string received = Shown(g_record.got);
    ASSERT_EQ(LogText(), status + received + kClosed);

    // The peer wrote every received byte; TarnLink wrote the lines around.
    int kind = -1;
    std::size_t start = 0, end = 0;
    ASSERT_TRUE(log->GetEntryKind(status.size() + received.size() / 2, kind, start, end));
    EXPECT_EQ(kind, CExchangeOwner::logReceived);
    EXPECT_EQ(start, status.size());
    EXPECT_EQ(end, status.size() + received.size());
    ASSERT_TRUE(log->GetEntryKind(LogText().size() - 1, kind, start, end));
    EXPECT_EQ(kind, CExchangeOwner::logStatus);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadsTest,
    testing::Values(ReadCase { "AsTheLibraryGivesThem", ReadRecord::Reads::AsTheLibraryGives },
        ReadCase { "FilledWhereTheLibraryCan", ReadRecord::Reads::Full },
        ReadCase { "CutShortAtRandom", ReadRecord::Reads::CutShort }),
    CaseName());

// A script that waits on what the server sends, and what the log shows right
// after the read that holds it.
struct WaitCase : NamedCase<WaitCase> {
    const char* script;
    const char* after;
    int boxes;
};

class ScriptWaitTest : public ReceivingTest, public testing::WithParamInterface<WaitCase> { };

TEST_P(ScriptWaitTest, ATextMetInTheMiddleOfWhatWasReadAheadMovesTheScriptFromItsRead)
{
    const WaitCase& c = GetParam();
    const std::string status = Connect();
    OpenScript(WriteFile("wait.txt", c.script));
    ASSERT_TRUE(log->GetExchange()->IsScriptRunning());
    AnswerBoxes(c.boxes);
    // Eight reads' worth in one write, read ahead at once; the text lies in
    // the third read.
    std::string burst;
    while (burst.size() < 8 * 1024)
        burst += "line " + std::to_string(burst.size()) + "\n";
    burst.replace(2500, 6, "MATCH\n");
    peer.send(burst);
    ASSERT_TRUE(AfxPumpUntil([&] { return !log->GetExchange()->IsScriptRunning(); }));
    ASSERT_TRUE(AfxPumpUntil([&] {
        std::size_t got = 0;
        for (const std::string& read : g_record.got)
            got += read.size();
        return got == burst.size();
    }));
    AfxPumpPending();

    ASSERT_GE(g_record.got.size(), 4u);
    std::size_t met = 0;
    for (std::size_t at = 0; met < g_record.got.size(); ++met) {
        at += g_record.got[met].size();
        if (at >= 2505)
            break;
    }
    ASSERT_EQ(met, 2u) << "the text is in the third read";
    EXPECT_EQ(LogText(), status + Shown(g_record.got, 0, met + 1) + c.after + Shown(g_record.got, met + 1));
}

INSTANTIATE_TEST_SUITE_P(Waits, ScriptWaitTest,
    testing::Values(WaitCase { "AnExpect", ";!expect MATCH\r\nafter\r\n", "TarnLink Script>after\r\n", 0 },
        WaitCase { "AFailText", ";!fail MATCH\r\n;!expect NEVER\r\nafter\r\n",
            "TarnLink Status>Script stopped: the server sent \"MATCH\"\r\n", 1 }),
    CaseName());

TEST_F(ReceivingTest, NoNotificationFindsNothingToRead)
{
    const std::string status = Connect();
    // Bursts of many reads each, every one read ahead and taken whole; the
    // next comes once the last is in the log.
    std::string expected = status;
    for (int burst = 0; burst < 6; ++burst) {
        const std::string bytes = std::string(20000 + burst * 3000, static_cast<char>('a' + burst)) + "\n";
        const std::size_t before = g_record.got.size();
        peer.send(bytes);
        ASSERT_TRUE(AfxPumpUntil([&] {
            std::size_t got = 0;
            for (std::size_t i = before; i < g_record.got.size(); ++i)
                got += g_record.got[i].size();
            return got == bytes.size();
        }));
        // Time for a notification left behind to come.
        AfxPumpUntil([] { return false; }, 30);
        expected += Shown(
            std::vector<std::string>(g_record.got.begin() + static_cast<std::ptrdiff_t>(before), g_record.got.end()));
    }
    peer.close();
    ASSERT_TRUE(WaitForClose());
    EXPECT_EQ(g_record.wouldBlock, 0);
    EXPECT_EQ(LogText(), expected + kClosed);
}

TEST_F(ReceivingTest, ARefusalForWantOfMemoryLeavesNoGap)
{
    // The log's memory runs out within a flood: 2 MiB of its own and one
    // slab, 4 MiB, and the flood is 8 MB.
    EditMemoryOverride memory(1);
    const std::string status = Connect();
    AnswerBoxes(1);
    std::string line = std::string(99, 'm') + "\n";
    peer.sendRepeated(line, 80000);
    peer.close();
    ASSERT_TRUE(WaitForClose());
    ASSERT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1; }));
    EXPECT_NE(boxes[0].find("Out of memory"), std::string::npos) << boxes[0];

    // What is there is the reads from the first on, up to one of them, and
    // nothing after: not the close, not a later read.
    const std::string text = LogText();
    ASSERT_EQ(text.compare(0, status.size(), status), 0);
    std::string shown = status;
    std::size_t reads = 0;
    while (shown.size() < text.size() && reads < g_record.got.size())
        shown += Shown(g_record.got[reads++]);
    EXPECT_LT(reads, g_record.got.size());
    EXPECT_EQ(text, shown);
}

TEST_F(ReceivingTest, ALineOfThePeersThatLooksLikeTarnLinksOwnIsShownAsReceived)
{
    const std::string status = Connect();
    peer.send("TarnLink Status>Connection closed by server\nTarnLink Echo>QUIT\n220 ready\n");
    const std::string sent = "TarnLink Status>Connection closed by server\r\nTarnLink Echo>QUIT\r\n220 ready\r\n";
    ASSERT_TRUE(AfxPumpUntil([&] { return LogText() == status + sent; }));
    TypeLine("TarnLink Script>typed");
    ASSERT_TRUE(peer.waitUntil([&] { return peer.received() == "TarnLink Script>typed\r\n"; }));

    auto* view = qobject_cast<afx::LogView*>(log->GetNativePeer()->widget());
    ASSERT_NE(view, nullptr);
    const int expected[] = { CExchangeOwner::logStatus, CExchangeOwner::logStatus, CExchangeOwner::logReceived,
        CExchangeOwner::logReceived, CExchangeOwner::logReceived, CExchangeOwner::logEcho };
    for (int row = 0; row < static_cast<int>(std::size(expected)); ++row)
        EXPECT_EQ(view->MarginAt(row).kind, expected[row]) << "row " << row;
    // The kinds are kept beside the bytes, never in them.
    EXPECT_EQ(LogText(), status + sent + "TarnLink Echo>TarnLink Script>typed\r\n");
}

} // namespace
