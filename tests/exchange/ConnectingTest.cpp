// A connect attempt that takes its time, end to end: the window keeps
// running meanwhile, the Connecting box comes after a moment, Cancel, Esc
// or the close box end the attempt at once, and an attempt with no answer
// ends by itself at its limit. The peer that never answers is a loopback
// listener whose queue is full: it drops the SYN.

#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "engine/ConnectAttempt.h"
#include "resources/Resource.h"
#include "sockets/SocketCalls.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A window whose timer appends a line to the log at each tick: something
// that must go on, and paint, while the attempt waits.
class TickerWnd : public CWnd {
public:
    CTarnlinkView* log = nullptr;
    int ticks = 0;

    void OnTimer(UINT_PTR)
    {
        ++ticks;
        log->AppendText("tick\r\n");
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TickerWnd, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

// The sockets the attempts open and close, through the library's seam.
struct {
    int opened = 0;
    int closed = 0;
    Clock::time_point lastClosed;
} g_sockets;

winsock::SocketCalls CountingSockets()
{
    winsock::SocketCalls calls = winsock::DefaultSocketCalls();
    calls.socket = [](int af, int type, int protocol) {
        ++g_sockets.opened;
        return winsock::DefaultSocketCalls().socket(af, type, protocol);
    };
    calls.closesocket = [](winsock::SOCKET s) {
        ++g_sockets.closed;
        g_sockets.lastClosed = Clock::now();
        return winsock::DefaultSocketCalls().closesocket(s);
    };
    return calls;
}

class ConnectingTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
        hanging.occupyBacklog();
        g_sockets = {};
        winsock::SetSocketCalls(CountingSockets());
    }
    void TearDown() override
    {
        winsock::SetSocketCalls(winsock::DefaultSocketCalls());
        CConnectAttempt::SetLimits({});
        TarnlinkFixture::TearDown();
    }

    // Make Connection to host and the hanging peer: the dialog is answered,
    // then onBox works the Connecting box, then expectedBoxes message boxes
    // are answered. okPressed is when the dialog's OK went.
    void ConnectAndWorkTheBox(const std::string& host, const AFX_MODAL_CALLBACK& onBox, int expectedBoxes)
    {
        std::string port = std::to_string(hanging.port());
        AfxOnNextModal([this, host, port](CModalDriver& dialog) {
            dialog.SetDlgItemText(IDC_HOST, host.c_str());
            dialog.SetDlgItemText(IDC_PORT, port.c_str());
            okPressed = Clock::now();
            dialog.PressButton(IDOK);
        });
        AfxOnNextModal(onBox);
        AnswerBoxes(expectedBoxes);
        MenuCommand(ID_CONNECTION_MAKE);
    }

    LoopbackPeer hanging { LoopbackPeer::Options { .backlog = 0 } };
    Clock::time_point okPressed;
};

struct EndCase {
    const char* name;
    void (*end)(CModalDriver& box);

    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class ConnectingEndTest : public ConnectingTest, public testing::WithParamInterface<EndCase> { };

TEST_P(ConnectingEndTest, TheBoxComesAfterAMomentWhileTheWindowRunsAndEndsTheAttemptAtOnce)
{
    TickerWnd ticker;
    ticker.log = log;
    ASSERT_TRUE(ticker.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    ticker.SetTimer(1, 20);
    AfxTestPaintCount(log);

    double boxAfterMs = 0;
    int ticksBeforeBox = 0;
    int paintsBeforeBox = 0;
    CString text;
    Clock::time_point ended;
    ConnectAndWorkTheBox(
        "127.0.0.1",
        [&](CModalDriver& box) {
            boxAfterMs = MsSince(okPressed);
            ticksBeforeBox = ticker.ticks;
            paintsBeforeBox = AfxTestPaintCount(log);
            text = box.GetText();
            ended = Clock::now();
            GetParam().end(box);
        },
        0);
    const double endedInMs = std::chrono::duration<double, std::milli>(g_sockets.lastClosed - ended).count();

    EXPECT_GE(boxAfterMs, 300);
    EXPECT_EQ(text, ("Connecting to 127.0.0.1, port " + std::to_string(hanging.port()) + "...").c_str());
    EXPECT_GT(ticksBeforeBox, 0) << "timers ran while the attempt waited";
    EXPECT_GT(paintsBeforeBox, 0) << "the log repainted while the attempt waited";
    EXPECT_NE(LogText().find("tick\r\n"), std::string::npos);
    // The attempt ended with the box, its socket closed at once, and the
    // user who ended it is told nothing more.
    EXPECT_GE(endedInMs, 0);
    EXPECT_LT(endedInMs, 100);
    EXPECT_EQ(AfxUnhandledModalCount(), 0);
    EXPECT_FALSE(frame->m_pSocket);
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_EQ(g_sockets.opened, 1);
    EXPECT_EQ(g_sockets.closed, 1);
    EXPECT_EQ(app->GetProfileString("Connect", "Host", "none").str(), "none");
}

INSTANTIATE_TEST_SUITE_P(Ends, ConnectingEndTest,
    testing::Values(EndCase { "Cancel", [](CModalDriver& box) { box.PressButton(IDCANCEL); } },
        EndCase { "Escape", [](CModalDriver& box) { box.PressEscape(); } },
        EndCase { "CloseBox", [](CModalDriver& box) { box.PressCloseBox(); } }),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectingTest, AnAttemptWithoutAnAnswerEndsByItselfAtItsLimitAndSaysSo)
{
    CConnectAttempt::SetLimits({ .nBoxDelayMs = 50, .nAnswerLimitMs = 600 });
    double closedAfterMs = 0;
    ConnectAndWorkTheBox(
        "127.0.0.1",
        [&](CModalDriver& box) {
            EXPECT_TRUE(box.PumpUntil([&] { return !box.IsOpen(); }));
            closedAfterMs = MsSince(okPressed);
        },
        1);
    EXPECT_GE(closedAfterMs, 600);
    const std::string port = std::to_string(hanging.port());
    EXPECT_EQ(boxes,
        std::vector<std::string> { "Cannot connect to 127.0.0.1 on port " + port + ": no answer within 0.6 seconds." });
    EXPECT_EQ(g_sockets.opened, 1);
    EXPECT_EQ(g_sockets.closed, 1);
}

// A resolver that never answers, through the library's seam: the request
// stays pending until it is withdrawn.
struct {
    int requests = 0;
    int withdrawn = 0;
} g_lookups;

winsock::SocketCalls SilentResolver()
{
    winsock::SocketCalls calls = CountingSockets();
    calls.WSAAsyncGetAddrInfo
        = [](HWND, UINT, const char*, const char*, const winsock::addrinfo*, winsock::addrinfo** result) -> HANDLE {
        *result = nullptr;
        return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(++g_lookups.requests));
    };
    calls.WSACancelAsyncRequest = [](HANDLE) {
        ++g_lookups.withdrawn;
        return 0;
    };
    return calls;
}

TEST_F(ConnectingTest, ALookUpWithoutAnAnswerIsCancelledOrEndsAtItsLimit)
{
    winsock::SetSocketCalls(SilentResolver());
    g_lookups = {};
    CString text;
    ConnectAndWorkTheBox(
        "slow.test",
        [&](CModalDriver& box) {
            text = box.GetText();
            box.PressButton(IDCANCEL);
        },
        0);
    EXPECT_EQ(text, ("Connecting to slow.test, port " + std::to_string(hanging.port()) + "...").c_str());
    EXPECT_EQ(AfxUnhandledModalCount(), 0);
    EXPECT_EQ(g_lookups.requests, 1);
    EXPECT_EQ(g_lookups.withdrawn, 1);

    boxes.clear();
    CConnectAttempt::SetLimits({ .nBoxDelayMs = 50, .nAnswerLimitMs = 300 });
    ConnectAndWorkTheBox(
        "slow.test", [&](CModalDriver& box) { EXPECT_TRUE(box.PumpUntil([&] { return !box.IsOpen(); })); }, 1);
    EXPECT_EQ(boxes, std::vector<std::string> { "Error: Connecting to slow.test: the name server did not answer." });
    EXPECT_EQ(g_lookups.requests, 2);
    EXPECT_EQ(g_lookups.withdrawn, 2);
    EXPECT_EQ(g_sockets.opened, 0);
}

} // namespace
