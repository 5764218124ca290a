// Host and port texts that do not name a service, end to end through the
// connect dialog: what the user is told, and that nothing is left open.
// The refused connection and the name that does not resolve are the
// exchange's own tests, the texts that name nothing the connect dialog's;
// these are the rest.

#include "ReliabilityFixture.h"

#include "sockets/SocketCalls.h"
#include "support/NamedCase.h"

#include <QApplication>
#include <QClipboard>

#include <string>
#include <vector>

using namespace winsock;

namespace {

// Port 23 on the loopback address is the peer: a service that answers there
// without the test taking a fixed port.
int g_nPeerPort = 0;

int ConnectThroughPeer(SOCKET s, const sockaddr* name, int namelen)
{
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(name);
    if (DefaultSocketCalls().ntohs(address.sin_port) == 23)
        address.sin_port = DefaultSocketCalls().htons(static_cast<u_short>(g_nPeerPort));
    return DefaultSocketCalls().connect(s, reinterpret_cast<const sockaddr*>(&address), namelen);
}

// 256 characters, the most the dialog takes, under a name that never
// resolves.
const std::string kLongHost = std::string(248, 'h') + ".invalid";

struct TargetCase : NamedCase<TargetCase> {
    std::string host;
    std::string port;
    std::vector<std::string> boxes; // empty: it connects, to port 23
};

class TargetTest : public ReliabilityTest {
protected:
    void SetUp() override
    {
        ReliabilityTest::SetUp();
        g_nPeerPort = peer.port();
        SocketCalls calls = DefaultSocketCalls();
        calls.connect = ConnectThroughPeer;
        SetSocketCalls(calls);
        // The first dialog and box of a process set up what the toolkit
        // then keeps for good; they are not the attempt's to close.
        MakeConnectionNamingNothing("", "");
        boxes.clear();
    }
    void TearDown() override
    {
        SetSocketCalls(DefaultSocketCalls());
        ReliabilityTest::TearDown();
    }

    LoopbackPeer peer;
};

class ConnectFailureTest : public TargetTest, public testing::WithParamInterface<TargetCase> { };

TEST_P(ConnectFailureTest, SaysWhatFailedOrConnectsAndLeavesNothingOpen)
{
    const TargetCase& c = GetParam();
    const int descriptors = SteadyDescriptorCount();
    if (c.boxes.empty())
        peer.accept();
    MakeConnection(c.host, c.port, false, static_cast<int>(c.boxes.size()));
    EXPECT_EQ(boxes, c.boxes);
    if (c.boxes.empty()) {
        ASSERT_TRUE(Connected());
        EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
        EXPECT_EQ(app->GetProfileString("Connect", "Port").str(), c.port);
        Command(ID_CONNECTION_CLOSE);
        EXPECT_TRUE(peer.waitUntil([&] { return peer.clientClosed(); }));
        peer.close();
        EXPECT_TRUE(peer.waitIdle());
    } else {
        EXPECT_FALSE(frame->m_pSocket);
        EXPECT_EQ(LogText(), "");
        EXPECT_EQ(app->GetProfileString("Connect", "Host", "none").str(), "none");
    }
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_TRUE(Enabled(ID_CONNECTION_MAKE));
    EXPECT_EQ(SteadyDescriptorCount(), descriptors);
}

// A paste longer than the host box takes its first 256 characters, with a
// beep, not nothing: the attempt then names them.
TEST_F(TargetTest, APasteLongerThanTheHostBoxPutsInWhatFits)
{
    const int beeps = AfxTestBeepCount();
    AfxOnNextModal([&](CModalDriver& dialog) {
        QApplication::clipboard()->setText(QString::fromStdString(kLongHost + std::string(44, 'x')));
        dialog.GetDlgItem(IDC_HOST)->SetFocus();
        dialog.GetDlgItem(IDC_HOST)->SendMessage(EM_SETSEL, 0, -1);
        dialog.Key('V', AFX_TEST_CONTROL);
        dialog.SetDlgItemText(IDC_PORT, "7");
        dialog.PressButton(IDOK);
    });
    AnswerBoxes(1);
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_EQ(boxes, std::vector<std::string> { "Error: Connecting to " + kLongHost + ": no such host is known." });
    EXPECT_EQ(AfxTestBeepCount(), beeps + 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, ConnectFailureTest,
    testing::Values(TargetCase { "PortAfterABlank", "127.0.0.1", " 23", {} },
        TargetCase { "PortBetweenBlanks", "127.0.0.1", " 23 ", {} },
        TargetCase { "HostOf256Characters", kLongHost, "7",
            { "Error: Connecting to " + kLongHost + ": no such host is known." } }),
    CaseName());

} // namespace
