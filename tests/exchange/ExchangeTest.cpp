// The exchange, end to end: the real application against the loopback peer,
// driven by commands, real key presses and the modal driver.

#include "support/EditMemoryOverride.h"
#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "exchange/SendLine.h"
#include "resources/Resource.h"
#include "sockets/SocketCalls.h"
#include "support/NamedCase.h"
#include "testing/LoopbackTesting.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

class ExchangeTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
    }

    // Connects to the peer; returns the status line the log shows.
    std::string Connect(bool clearWindow = false)
    {
        peer.accept();
        MakeConnection("127.0.0.1", std::to_string(peer.port()), clearWindow);
        EXPECT_TRUE(Connected());
        EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
        return MadeLines(peer.port());
    }

    bool LogEndsWith(const std::string& tail)
    {
        return AfxPumpUntil([&] {
            std::string text = LogText();
            return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
        });
    }

    LoopbackPeer peer;
};

TEST_F(ExchangeTest, TheTypicalExchangePutsTheRightBytesOnTheWireAndInTheLog)
{
    std::string status = Connect();
    EXPECT_EQ(LogText(), status);

    TypeLine("hello");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "hello\r\n"; }));
    EXPECT_EQ(InputText(), "");

    peer.send("hello back\n");
    EXPECT_TRUE(LogEndsWith("hello back\r\n"));
    EXPECT_EQ(LogText(), status + "TarnLink Echo>hello\r\n" + "hello back\r\n");
    // The session is the user's to keep: it is not saved yet.
    EXPECT_TRUE(log->GetDocument()->IsModified());
}

// A name of the test's own that the resolver gives only ::1 for, through the
// library's seam; every other look-up goes to the real library.
int ResolveTestNameToIpv6Loopback(
    const char* node, const char* service, const winsock::addrinfo* hints, winsock::addrinfo** result)
{
    if (std::string(node) != "ipv6-only.test")
        return winsock::DefaultSocketCalls().getaddrinfo(node, service, hints, result);
    winsock::addrinfo numeric = *hints;
    numeric.ai_flags |= winsock::AI_NUMERICHOST;
    return winsock::DefaultSocketCalls().getaddrinfo("::1", service, &numeric, result);
}

TEST_F(ExchangeTest, AnIpv6PeerIsReachedByItsAddressBareOrBracketedAndByAName)
{
    if (!AfxTestIpv6LoopbackAvailable())
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    LoopbackPeer peer6(LoopbackPeer::Options { .ipv6 = true });
    winsock::SocketCalls calls = winsock::DefaultSocketCalls();
    calls.getaddrinfo = ResolveTestNameToIpv6Loopback;
    winsock::SetSocketCalls(calls);
    const std::string bytes = "\x00\x01 \xff\xfe\rbinary\n"s;
    for (const char* host : { "::1", "[::1]", " ipv6-only.test" }) {
        SCOPED_TRACE(host);
        Command(ID_VIEW_CLEAR_LOG);
        peer6.accept();
        MakeConnection(host, std::to_string(peer6.port()));
        ASSERT_TRUE(Connected());
        EXPECT_TRUE(peer6.waitUntil([&] { return peer6.connected(); }));
        const std::string status = MadeLines(peer6.port(), "::1");
        const std::size_t sentBefore = peer6.receivedSize();
        TypeLine("hello");
        EXPECT_TRUE(peer6.waitUntil([&] { return peer6.receivedSize() == sentBefore + 7; }));
        EXPECT_EQ(peer6.received().substr(sentBefore), "hello\r\n");
        peer6.send(bytes);
        EXPECT_TRUE(LogEndsWith("binary\r\n"));
        EXPECT_EQ(LogText(), status + "TarnLink Echo>hello\r\n" + "\x00\x01 \xff\xfe\rbinary\r\n"s);
        EXPECT_EQ(app->GetProfileString("Connect", "Host").str(), host);
        MenuCommand(ID_CONNECTION_CLOSE);
        EXPECT_TRUE(peer6.waitUntil([&] { return peer6.clientClosed(); }));
        peer6.close();
        EXPECT_TRUE(peer6.waitIdle());
    }
    winsock::SetSocketCalls(winsock::DefaultSocketCalls());
}

TEST_F(ExchangeTest, TheProfileRemembersTheLastHostAndPortThatConnected)
{
    CString offeredHost = "unset";
    CString offeredPort = "unset";
    AfxOnNextModal([&](CModalDriver& dialog) {
        offeredHost = dialog.GetDlgItemText(IDC_HOST);
        offeredPort = dialog.GetDlgItemText(IDC_PORT);
        dialog.SetDlgItemText(IDC_HOST, "   localhost");
        dialog.SetDlgItemText(IDC_PORT, std::to_string(peer.port()).c_str());
        dialog.PressButton(IDOK);
    });
    peer.accept();
    Command(ID_CONNECTION_MAKE);
    EXPECT_EQ(offeredHost, "");
    EXPECT_EQ(offeredPort, "");
    ASSERT_TRUE(Connected());
    Command(ID_CONNECTION_CLOSE);

    // A failed attempt leaves what the last success wrote.
    MakeConnection("nonexistent.invalid", "7", false, 1);
    EXPECT_EQ(boxes, std::vector<std::string> { "Error: Connecting to nonexistent.invalid: no such host is known." });

    AfxOnNextModal([&](CModalDriver& dialog) {
        offeredHost = dialog.GetDlgItemText(IDC_HOST);
        offeredPort = dialog.GetDlgItemText(IDC_PORT);
        dialog.PressButton(IDCANCEL);
    });
    Command(ID_CONNECTION_MAKE);
    EXPECT_EQ(offeredHost, "   localhost");
    EXPECT_EQ(offeredPort, std::to_string(peer.port()).c_str());
}

TEST_F(ExchangeTest, AFailedAttemptShowsItsCauseInOneBoxAndEndsWithoutASocket)
{
    std::string port = FreePort();
    CString paneDuringBoxes;
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, port.c_str());
        dialog.PressButton(IDOK);
    });
    AfxOnNextModal([&](CModalDriver& box) {
        boxes.push_back(box.GetText().str());
        paneDuringBoxes = ConnectionPane();
        // The user wanders into the input pane meanwhile.
        frame->SetActiveView(input, TRUE);
        box.PressButton(IDOK);
    });
    Command(ID_CONNECTION_MAKE);
    EXPECT_EQ(boxes,
        std::vector<std::string> { "Cannot connect to 127.0.0.1 on port " + port + ": the connection was refused." });
    EXPECT_EQ(paneDuringBoxes, "Connected");
    EXPECT_EQ(frame->m_pSocket, nullptr);
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_EQ(frame->GetActiveView(), log);
    EXPECT_EQ(LogText(), "");
    EXPECT_FALSE(log->GetDocument()->IsModified());
}

TEST_F(ExchangeTest, ClearWindowEmptiesTheLogOnlyWhenTheDialogIsConfirmed)
{
    log->AppendText("old line\r\n");

    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.CheckDlgButton(IDC_CLEAR_WINDOW, TRUE);
        dialog.PressButton(IDCANCEL);
    });
    Command(ID_CONNECTION_MAKE);
    EXPECT_EQ(LogText(), "old line\r\n");

    // A host or port that names nothing tries nothing and clears nothing; an
    // attempt that fails has cleared the log.
    MakeConnectionNamingNothing("   ", "23");
    EXPECT_EQ(LogText(), "old line\r\n");
    MakeConnection("127.0.0.1", FreePort(), true, 1);
    EXPECT_EQ(LogText(), "");

    log->AppendText("old line\r\n");
    std::string status = Connect(true);
    EXPECT_EQ(LogText(), status);
}

TEST_F(ExchangeTest, CloseConnectionEndsItAndSaysSo)
{
    std::string status = Connect();
    EXPECT_EQ(ConnectionPane(), "Connected");
    EXPECT_TRUE(Enabled(ID_CONNECTION_CLOSE));
    EXPECT_FALSE(Enabled(ID_CONNECTION_MAKE));

    Command(ID_CONNECTION_CLOSE);
    EXPECT_EQ(frame->m_pSocket, nullptr);
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_TRUE(Enabled(ID_CONNECTION_MAKE));
    EXPECT_FALSE(Enabled(ID_CONNECTION_CLOSE));
    EXPECT_TRUE(peer.waitUntil([&] { return peer.clientClosed(); }));
    AfxPumpPending();
    EXPECT_EQ(LogText(), status + "TarnLink Status>Connection closed\r\n");
}

TEST_F(ExchangeTest, ClearLogWindowKeepsTheConnection)
{
    Connect();
    Command(ID_VIEW_CLEAR_LOG);
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(Connected());
    peer.send("after\n");
    EXPECT_TRUE(LogEndsWith("after\r\n"));
    EXPECT_EQ(LogText(), "after\r\n");
}

// What the peer sends, in steps, and what the log shows after each. Each
// step is all waiting before the application reads any of it.
struct ReceiveStep {
    std::string sent;
    std::string logged;
};

struct ReceiveCase : NamedCase<ReceiveCase> {
    std::vector<ReceiveStep> steps;
};

class ReceiveTest : public ExchangeTest, public testing::WithParamInterface<ReceiveCase> { };

const std::string a1022(1022, 'a');
const std::string a1023(1023, 'a');
const std::string a1024(1024, 'a');

TEST_P(ReceiveTest, ShowsEachReadSplitAtLineFeeds)
{
    std::string expected = Connect();
    for (const ReceiveStep& step : GetParam().steps) {
        peer.send(step.sent);
        ASSERT_TRUE(peer.waitIdleWithoutEvents());
        expected += step.logged;
        EXPECT_TRUE(AfxPumpUntil([&] { return LogText() == expected; }))
            << "after sending " << step.sent.size() << " bytes";
    }
    EXPECT_EQ(LogText(), expected);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReceiveTest,
    testing::Values(ReceiveCase { "TwoLines", { { "a\nb\n", "a\r\nb\r\n" } } },
        ReceiveCase { "CrLfLines", { { "a\r\nb\r\n", "a\r\r\nb\r\r\n" } } },
        ReceiveCase { "OnlyLineFeeds", { { "\n\n\n", "" }, { "x\n", "x\r\n" } } },
        ReceiveCase { "LeadingLineFeed", { { "\nx", "x\r\n" } } },
        ReceiveCase { "ALineInTwoReads", { { "abc", "abc\r\n" }, { "def\n", "def\r\n" } } },
        ReceiveCase { "FifteenHundredBytes",
            { { std::string(1500, 'z'), std::string(1024, 'z') + "\r\n" + std::string(476, 'z') + "\r\n" } } },
        ReceiveCase { "ExactlyOneRead", { { std::string(1024, 'q'), std::string(1024, 'q') + "\r\n" } } },
        ReceiveCase { "NulInsideALine", { { "ab\0cd\n"s, "ab\0cd\r\n"s } } },
        // The LF is byte 1,023 of the stream: the read's last byte starts a
        // piece of its own.
        ReceiveCase { "LineFeedIsByte1023", { { a1022 + "\nbcd\n", a1022 + "\r\nb\r\ncd\r\n" } } },
        // Byte 1,024: the read ends with the line.
        ReceiveCase { "LineFeedIsByte1024", { { a1023 + "\nbcd\n", a1023 + "\r\nbcd\r\n" } } },
        // Byte 1,025: the read ends just before it, and the next read begins
        // with it.
        ReceiveCase { "LineFeedIsByte1025", { { a1024 + "\nbcd\n", a1024 + "\r\nbcd\r\n" } } },
        // A CR LF cut by the end of a read: the CR stays with its line.
        ReceiveCase { "CrLfAcrossTheEndOfARead", { { a1023 + "\r\nbcd\r\n", a1023 + "\r\r\nbcd\r\r\n" } } },
        // The CR and the LF sent apart, each read in its own notification.
        ReceiveCase {
            "CrAndLfInSeparateReads", { { "abc\r", "abc\r\r\n" }, { "\ndef\r", "def\r\r\n" }, { "\n", "" } } },
        ReceiveCase { "LfAloneInARead", { { "abc", "abc\r\n" }, { "\n", "" }, { "\n\ndef\n", "def\r\n" } } }),
    CaseName());

TEST_F(ExchangeTest, UrgentDataIsAnnouncedInABoxAndNothingOfItIsLogged)
{
    std::string status = Connect();
    AnswerBoxes(1);
    peer.send("before\n");
    peer.sendUrgent('!');
    EXPECT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes[0], "OOB");
    peer.send("after\n");
    EXPECT_TRUE(LogEndsWith("after\r\n"));
    EXPECT_EQ(LogText(), status + "before\r\nafter\r\n");
    EXPECT_TRUE(Connected());
}

TEST_F(ExchangeTest, AnAcceptNotificationIsAnnouncedInABox)
{
    Connect();
    AnswerBoxes(1);
    PostMessage(frame->m_pSocket->m_hWnd, WM_SOCKET_NOTIFY, frame->m_pSocket->m_hSocket, winsock::FD_ACCEPT);
    EXPECT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes[0], "ACCEPT");
}

TEST_F(ExchangeTest, ACloseByThePeerIsLoggedAndEndsTheConnection)
{
    for (bool reset : { false, true }) {
        std::string status = Connect();
        peer.send("last words\n");
        if (reset)
            peer.reset();
        else
            peer.close();
        EXPECT_TRUE(AfxPumpUntil([&] { return frame->m_pSocket == nullptr; }));
        // A reset says so before the close line.
        EXPECT_EQ(LogText(),
            status + "last words\r\n" + (reset ? "TarnLink Status>Connection reset by server\r\n" : "")
                + "TarnLink Status>Connection closed by server\r\n");
        EXPECT_EQ(ConnectionPane(), "No connection");
        EXPECT_TRUE(Enabled(ID_CONNECTION_MAKE));
        EXPECT_EQ(frame->GetActiveView(), log);
        Command(ID_VIEW_CLEAR_LOG);
    }
}

TEST_F(ExchangeTest, ACloseWhileTheUrgentBoxIsOpenEndsTheConnectionAtOnce)
{
    std::string status = Connect();
    bool closedInsideTheBox = false;
    AfxOnNextModal([&](CModalDriver& box) {
        peer.close();
        closedInsideTheBox = box.PumpUntil([&] { return frame->m_pSocket == nullptr; });
        box.PressButton(IDOK);
    });
    peer.sendUrgent('!');
    EXPECT_TRUE(AfxPumpUntil([&] { return AfxModalCallbacksLeft() == 0 && frame->m_pSocket == nullptr; }));
    EXPECT_TRUE(closedInsideTheBox);
    AfxPumpPending();
    EXPECT_EQ(LogText(), status + "TarnLink Status>Connection closed by server\r\n");
    EXPECT_EQ(ConnectionPane(), "No connection");
}

TEST_F(ExchangeTest, OtherEventCodesChangeNothingAndTheLogPaneHearsThemWhateverPaneIsActive)
{
    std::string status = Connect();
    frame->SetActiveView(input, TRUE);
    HWND socketWindow = frame->m_pSocket->m_hWnd;
    for (LPARAM code : { LPARAM { winsock::FD_WRITE }, LPARAM { winsock::FD_CONNECT }, LPARAM { 0 },
             LPARAM { winsock::FD_READ | winsock::FD_CLOSE }, LPARAM { 0x40 } })
        PostMessage(socketWindow, WM_SOCKET_NOTIFY, 12345, code);
    // Another socket's handle in wParam still means the current connection.
    PostMessage(socketWindow, WM_SOCKET_NOTIFY, 12345, winsock::WSAMAKESELECTREPLY(winsock::FD_CLOSE, 10054));
    EXPECT_TRUE(AfxPumpUntil([&] { return frame->m_pSocket == nullptr; }));
    EXPECT_EQ(LogText(),
        status + "TarnLink Status>Connection reset by server\r\nTarnLink Status>Connection closed by server\r\n");
}

TEST_F(ExchangeTest, EnterWithoutAConnectionBeepsAndKeepsTheTypedLine)
{
    int beeps = AfxTestBeepCount();
    TypeLine("kept");
    EXPECT_EQ(AfxTestBeepCount(), beeps + 1);
    EXPECT_EQ(InputText(), "kept");
    EXPECT_EQ(MessagePane(), "Not connected: the line was not sent");
    EXPECT_EQ(LogText(), "");
    EXPECT_FALSE(log->GetDocument()->IsModified());

    // Once connected, the same Enter sends it.
    std::string status = Connect();
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "kept\r\n"; }));
    EXPECT_EQ(InputText(), "");
    EXPECT_EQ(LogText(), status + "TarnLink Echo>kept\r\n");
}

TEST_F(ExchangeTest, EnterSendsTheWholePaneThenCrLf)
{
    std::string status = Connect();
    TypeLine("");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "\r\n"; }));

    input->SetWindowText("first\r\nsecond");
    TypeLine("");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "\r\nfirst\r\nsecond\r\n"; }));
    EXPECT_EQ(LogText(), status + "TarnLink Echo>\r\n" + "TarnLink Echo>first\r\nsecond\r\n");
}

TEST_F(ExchangeTest, EnterWithARepeatCountAboveOneGoesToThePaneAndSendsNothing)
{
    std::string status = Connect();
    input->SetFocus();
    AfxTestType("one", input);
    AfxTestKey(VK_RETURN, 0, 2, nullptr, input);
    AfxTestType("two", input);
    AfxPumpPending();
    EXPECT_EQ(peer.receivedSize(), 0u);
    EXPECT_EQ(InputText(), "one\r\ntwo");

    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "one\r\ntwo\r\n"; }));
    EXPECT_EQ(LogText(), status + "TarnLink Echo>one\r\ntwo\r\n");
}

TEST_F(ExchangeTest, ALineThePeerCannotTakeIsReportedAndNotEchoed)
{
    std::string status = Connect();
    peer.reset();
    ASSERT_TRUE(peer.waitIdleWithoutEvents());
    // The reset reaches the application before its notification does.
    input->SetWindowText("too late");
    AnswerBoxes(1);
    input->SendMessage(WM_CHAR, 13, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The line was not sent: the server reset the connection.");
    EXPECT_EQ(InputText(), "too late");
    EXPECT_EQ(LogText(), status);
}

// Sends that take every byte at once and record each count asked for,
// without reading the bytes.
std::vector<int> g_sendCounts;

int TakeEverything(winsock::SOCKET, const char*, int len, int)
{
    g_sendCounts.push_back(len);
    return len;
}

TEST_F(ExchangeTest, ARunLongerThanASendCanTakeGoesOutWholeInPieces)
{
    Connect();
    // Five GiB of address space that nothing reads: the sends only count.
    constexpr std::size_t kLength = std::size_t { 5 } << 30;
    void* bytes = mmap(nullptr, kLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(bytes, MAP_FAILED);
    g_sendCounts.clear();
    winsock::SocketCalls calls = winsock::DefaultSocketCalls();
    calls.send = TakeEverything;
    winsock::SetSocketCalls(calls);
    CString reason;
    std::size_t sent = 0;
    BOOL whole = SendWhole(frame->m_pSocket, "server", static_cast<const char*>(bytes), kLength, reason, &sent);
    winsock::SetSocketCalls(winsock::DefaultSocketCalls());
    munmap(bytes, kLength);

    EXPECT_TRUE(whole) << reason.GetString();
    EXPECT_EQ(sent, kLength);
    std::size_t total = 0;
    for (int count : g_sendCounts)
        total += static_cast<std::size_t>(count);
    EXPECT_EQ(total, kLength);
    EXPECT_GT(*std::min_element(g_sendCounts.begin(), g_sendCounts.end()), 0);
}

TEST_F(ExchangeTest, AScriptLineTooLongForTheLogIsRefusedAndNothingAfterItIsSent)
{
    std::string status = Connect();
    // The log holds its status line and room for a short entry or two.
    log->SendMessage(EM_LIMITTEXT, status.size() + 100);
    std::string tooLong(200, 'x');
    OpenScript(WriteFile("script.txt", "first\r\n" + tooLong + "\r\nthird\r\n"), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
        "The script stopped at its line 2, which was not sent whole: it is 200 bytes long, more than the log can "
        "hold.");
    TypeLine("end");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= 12; }));
    EXPECT_EQ(peer.received(), "first\r\nend\r\n");
    EXPECT_EQ(LogText(), status + "TarnLink Script>first\r\nTarnLink Echo>end\r\n");
}

// A line far longer than the log can hold, across many of the script's
// reads: a send line or a directive, in a script with directives or
// without. Its first line goes out, then the box names it and nothing more
// is sent.
TEST_F(ExchangeTest, AScriptLineFarLongerThanTheLogStopsTheScriptThereWhateverItIs)
{
    struct Case {
        const char* name;
        std::string script;
        // What the log shows after the first line, when the script ran step by step.
        std::string stopped;
    };
    constexpr std::size_t kLength = 1 << 20;
    const std::string why = "it is " + std::to_string(kLength) + " bytes long, more than the log can hold";
    const std::string stoppedAtTwo
        = "TarnLink Status>The script stopped at line 2: the line was not sent whole (" + why + ").\r\n";
    const Case cases[] = {
        { "Plain", "first\r\n" + std::string(kLength, 'x') + "\r\nthird\r\n", "" },
        { "SendLineAmongDirectives", "first\r\n" + std::string(kLength, 'x') + "\r\n;!wait 1\r\nthird\r\n",
            stoppedAtTwo },
        { "Directive", "first\r\n;!expect " + std::string(kLength - 9, 'e') + "\r\nthird\r\n", stoppedAtTwo },
    };
    std::string status = Connect();
    // Room for the status line and a few short entries, no more.
    log->SendMessage(EM_LIMITTEXT, status.size() + 400);
    std::size_t wire = 0;
    for (const Case& c : cases) {
        log->SetWindowText(status.c_str());
        boxes.clear();
        OpenScript(WriteFile("script.txt", c.script), 1);
        ASSERT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1 && !log->GetExchange()->IsScriptRunning(); }))
            << c.name;
        EXPECT_EQ(boxes[0], "The script stopped at its line 2, which was not sent whole: " + why + ".") << c.name;
        TypeLine("end");
        wire += 12;
        EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= wire; })) << c.name;
        EXPECT_EQ(LogText(), status + "TarnLink Script>first\r\n" + c.stopped + "TarnLink Echo>end\r\n") << c.name;
    }
    std::string sent;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        sent += "first\r\nend\r\n";
    EXPECT_EQ(peer.received(), sent);
}

TEST_F(ExchangeTest, AScriptLineLongerThanMemoryCanHoldStopsTheScriptThere)
{
    // The log has no limit of its own; the system has 8 MiB left, and a
    // line takes its bytes four times over on its way to the log.
    std::string status = Connect();
    EditMemoryOverride memory(EditMemoryOverride::kUnlimited, 8 << 20);
    constexpr std::size_t kLength = 3 << 20;
    OpenScript(WriteFile("script.txt", "first\r\n" + std::string(kLength, 'x') + "\r\nthird\r\n"), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
        "The script stopped at its line 2, which was not sent whole: it is " + std::to_string(kLength)
            + " bytes long, more than the log can hold.");
    EXPECT_EQ(LogText(), status + "TarnLink Script>first\r\n");
    TypeLine("end");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= 12; }));
    EXPECT_EQ(peer.received(), "first\r\nend\r\n");
}

// A script file's bytes, what goes on the wire for it, and what the log shows
// after the status line.
struct ScriptCase : NamedCase<ScriptCase> {
    std::string file;
    std::string wire;
    std::string logged;
};

class ScriptTest : public ExchangeTest, public testing::WithParamInterface<ScriptCase> { };

TEST_P(ScriptTest, SendsEachLineWithCrLfAndLogsIt)
{
    std::string status = Connect();
    const ScriptCase& c = GetParam();
    const std::string path = WriteFile("script.txt", c.file);
    OpenScript(path);
    // A last line marks the end of what the script sent.
    TypeLine("end");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received().size() >= c.wire.size() + 5; }));
    EXPECT_EQ(peer.received(), c.wire + "end\r\n");
    std::string logged = c.logged;
    if (std::size_t file = logged.find("FILE"); file != std::string::npos)
        logged.replace(file, 4, path);
    EXPECT_EQ(LogText(), status + logged + "TarnLink Echo>end\r\n");
}

INSTANTIATE_TEST_SUITE_P(Files, ScriptTest,
    testing::Values(
        ScriptCase { "CrLfLines", "a\r\nb\r\n", "a\r\nb\r\n", "TarnLink Script>a\r\nTarnLink Script>b\r\n" },
        ScriptCase { "CrLines", "a\rb\r", "a\r\nb\r\n", "TarnLink Script>a\r\nTarnLink Script>b\r\n" },
        // A file without a CR has LF line ends; one with a CR keeps the CR rule.
        ScriptCase { "LfLinesOnly", "a\nb\n", "a\r\nb\r\n", "TarnLink Script>a\r\nTarnLink Script>b\r\n" },
        ScriptCase { "LfLinesAndOneCr", "a\nb\r\nc\n", "ab\r\n",
            "TarnLink Script>ab\r\nTarnLink Status>Script: the last 2 bytes have no line end and were not sent\r\n" },
        ScriptCase { "LastLineWithoutCr", "a\r\nb", "a\r\n",
            "TarnLink Script>a\r\nTarnLink Status>Script: the last 1 bytes have no line end and were not sent\r\n" },
        ScriptCase { "LastLineWithoutLf", "a\nbc", "a\r\n",
            "TarnLink Script>a\r\nTarnLink Status>Script: the last 2 bytes have no line end and were not sent\r\n" },
        ScriptCase { "Comments", ";\r\n;x\r\n ;y\r\n", " ;y\r\n", "TarnLink Script> ;y\r\n" },
        ScriptCase { "EmptyLine", "\r\n", "\r\n", "TarnLink Script>\r\n" },
        ScriptCase { "EmptyFile", "", "", "TarnLink Status>Script: FILE has nothing to send\r\n" },
        ScriptCase { "CommentsOnly", ";one\n;two\n", "", "TarnLink Status>Script: FILE has nothing to send\r\n" },
        ScriptCase { "NulInsideALine", "a\0b\r\n"s, "a\0b\r\n"s, "TarnLink Script>a\0b\r\n"s },
        ScriptCase { "ByteOrderMarkBeforeAComment", "\xEF\xBB\xBF;x\r\n", "\xEF\xBB\xBF;x\r\n",
            "TarnLink Script>\xEF\xBB\xBF;x\r\n" }),
    CaseName());

TEST_F(ExchangeTest, WithoutAConnectionTheScriptDialogOpensAndNothingHappens)
{
    std::string path = WriteFile("script.txt", "a\r\n");
    OpenScript(path);
    EXPECT_EQ(LogText(), "");
}

TEST_F(ExchangeTest, RepliesToAScriptFollowItsLastLine)
{
    std::string status = Connect();
    std::string path = WriteFile("script.txt", "one\r\ntwo\r\n");
    AfxOnNextModal([&](CModalDriver& dialog) {
        peer.send("reply\n");
        ASSERT_TRUE(peer.waitIdleWithoutEvents());
        dialog.ChooseFile(path.c_str());
    });
    Command(ID_SCRIPT_OPEN);
    EXPECT_TRUE(LogEndsWith("reply\r\n"));
    EXPECT_EQ(LogText(), status + "TarnLink Script>one\r\nTarnLink Script>two\r\nreply\r\n");
}

TEST_F(ExchangeTest, AScriptThatCannotBeOpenedIsReportedAndNothingIsSent)
{
    std::string status = Connect();
    std::string missing = (profileDir / "missing.txt").string();
    OpenScript(missing, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot open the script " + missing + ": No such file or directory.");

    // A pipe with no writer would keep the program waiting for ever.
    boxes.clear();
    std::string pipe = (profileDir / "pipe.txt").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    OpenScript(pipe, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot open the script " + pipe + ": it is not a plain file.");
    EXPECT_EQ(LogText(), status);
    EXPECT_EQ(peer.receivedSize(), 0u);
}

TEST_F(ExchangeTest, APeerThatResetsMidScriptStopsItAtTheLineThatFailed)
{
    // The peer's small receive buffer and a script larger than the most the
    // system buffers on its way (a send buffer of at most 4 MiB here) make
    // sure the reset comes while the script is still being sent.
    LoopbackPeer tight(LoopbackPeer::Options { .receiveBuffer = 64 * 1024 });
    tight.accept();
    MakeConnection("127.0.0.1", std::to_string(tight.port()));
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(tight.waitUntil([&] { return tight.connected(); }));
    const std::string status = MadeLines(tight.port());
    const long lines = 600000;
    std::string script;
    for (long i = 0; i < lines; ++i)
        script += "line " + std::to_string(i) + "\r\n";
    std::string path = WriteFile("big.txt", script);
    std::thread resetter([&] {
        LoopbackPeer::waitWithoutEvents([&] { return tight.receivedSize() >= 100000; }, 10000);
        tight.reset();
    });
    OpenScript(path, 1);
    resetter.join();
    // The script may have had to wait for room before the reset came.
    ASSERT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1; }));
    long failed = 0;
    ASSERT_EQ(std::sscanf(boxes[0].c_str(), "The script stopped at its line %ld,", &failed), 1) << boxes[0];
    ASSERT_GT(failed, 1);
    ASSERT_LE(failed, lines);

    // File line n holds "line n-1". The log holds every line before the one
    // the box names, and nothing after.
    std::string logged;
    for (long i = 0; i < failed - 1; ++i)
        logged += "TarnLink Script>line " + std::to_string(i) + "\r\n";
    std::string log = LogText();
    const std::string closed = "TarnLink Status>Connection closed by server\r\n";
    if (log.ends_with(closed))
        log.resize(log.size() - closed.size());
    EXPECT_EQ(log, status + logged);
    // The wire holds the script from its start, short of the end of that
    // line: the reset lost what was still on the way, never a byte out of
    // order, and the failed line never arrived whole.
    std::string wire = tight.received();
    EXPECT_GE(wire.size(), 100000u);
    EXPECT_EQ(script.compare(0, wire.size(), wire), 0);
    const std::string failedLine = "line " + std::to_string(failed - 1) + "\r\n";
    const std::size_t failedEnd = script.find(failedLine) + failedLine.size();
    EXPECT_LT(wire.size(), failedEnd);
}

} // namespace
