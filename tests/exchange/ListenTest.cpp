// Listen for a Connection, end to end: the real application as the server
// end, the loopback peer's client side connecting to it.

#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "exchange/SendLine.h"
#include "resources/Resource.h"
#include "testing/LoopbackTesting.h"

#include <string>

namespace {

// Runs the application as the listening end and compares what it logs, shows in its connection
// pane and enables in its menu with what a real socket on the other side sees. A test answers the
// Listen dialog through Listen, which runs the menu command. Unless a test names a port, the
// dialog gets port 0 and the system picks one, so the test reads the number back from the log
// before connecting a LoopbackPeer. Application and peers work from events, so a test must wait,
// with AfxPumpUntil, LogEndsWith or the peer's own waits, before it checks an effect that arrives
// from the other end.
class ListenTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
    }

    // The defaults make a loopback listener on a port of the system's choice that takes a single
    // client, so a test names only the choices in which it differs.
    struct Choices {
        std::string address = "127.0.0.1";
        std::string port = "0";
        bool keepListening = false;
    };
    // Listen for a Connection with the dialog answered; the message boxes
    // expected to follow are answered with OK, their texts kept in boxes.
    void Listen(const Choices& choices, int expectedBoxes = 0)
    {
        // The answers are set up before the menu command because the dialog runs inside it. The
        // capture copies the choices, so the handler does not depend on the caller's temporary.
        AfxOnNextModal([=](CModalDriver& dialog) {
            dialog.SetDlgItemText(IDC_LISTEN_ADDRESS, choices.address.c_str());
            dialog.SetDlgItemText(IDC_LISTEN_PORT, choices.port.c_str());
            dialog.CheckDlgButton(IDC_LISTEN_KEEP, choices.keepListening);
            dialog.PressButton(IDOK);
        });
        AnswerBoxes(expectedBoxes);
        MenuCommand(ID_CONNECTION_LISTEN);
    }
    // The port the log says TarnLink listens on.
    unsigned short LoggedPort() const
    {
        const std::string text = LogText();
        const std::string mark = "TarnLink Status>Listening on ";
        // The last match counts: a test may listen several times in one log, and the newest line
        // holds the current port.
        const std::size_t at = text.rfind(mark);
        // No such line gives 0, which cannot be the port of a listening socket, so a caller can
        // tell that listening failed.
        if (at == std::string::npos)
            return 0;
        // The search starts behind the mark and steps over the address, whatever colons it has. In
        // "Listening on ::1 port 40123" the number starts 6 characters after the match, the length
        // of " port ", and stoul stops at the line's end.
        const std::size_t port = text.find(" port ", at + mark.size());
        return static_cast<unsigned short>(std::stoul(text.substr(port + 6)));
    }
    // The client's local port is the remote port the application sees, so the expected line fits
    // this one client and not another from the same address.
    std::string Accepted(const std::string& address, const LoopbackPeer& client) const
    {
        return "TarnLink Status>Connection accepted from " + address + " port " + std::to_string(client.localPort())
            + "\r\n";
    }
    bool LogEndsWith(const std::string& tail)
    {
        return AfxPumpUntil([&] { return LogText().ends_with(tail); });
    }
    // Whether a client can connect to the port now.
    static bool PortAnswers(unsigned short port)
    {
        // The system completes a connection into a listening socket's backlog before the
        // application accepts it, so connecting succeeds as long as a listener exists, even if the
        // application handles no event meanwhile.
        LoopbackPeer probe;
        probe.connect(port);
        probe.waitIdleWithoutEvents();
        return probe.connectError() == 0;
    }
};

TEST_F(ListenTest, AClientIsGreetedByScriptAnsweredByHandAndItsCloseIsLogged)
{
    Listen({});
    const unsigned short port = LoggedPort();
    ASSERT_NE(port, 0) << LogText();
    const std::string listening = "TarnLink Status>Listening on 127.0.0.1 port " + std::to_string(port) + "\r\n";
    EXPECT_EQ(LogText(), listening);
    EXPECT_EQ(ConnectionPane(), "Listening");
    // While listening, no second connection can be made or awaited. Close Connection is enabled
    // although nobody is connected, since it also ends the listening, and Start TLS has to wait
    // for a client.
    EXPECT_FALSE(Enabled(ID_CONNECTION_MAKE));
    EXPECT_FALSE(Enabled(ID_CONNECTION_MAKE_TLS));
    EXPECT_FALSE(Enabled(ID_CONNECTION_LISTEN));
    EXPECT_TRUE(Enabled(ID_CONNECTION_CLOSE));
    EXPECT_FALSE(Enabled(ID_CONNECTION_START_TLS));

    LoopbackPeer client;
    client.connect(port);
    ASSERT_TRUE(AfxPumpUntil([&] { return Connected(); }));
    ASSERT_EQ(client.connectError(), 0);
    const std::string accepted = listening + Accepted("127.0.0.1", client);
    EXPECT_EQ(LogText(), accepted);
    EXPECT_EQ(ConnectionPane(), "Connected");
    EXPECT_TRUE(Enabled(ID_CONNECTION_START_TLS));
    EXPECT_FALSE(Enabled(ID_CONNECTION_LISTEN));
    EXPECT_FALSE(PortAnswers(port)) << "one client: the port closes once it is taken";
    // The connection's own accept notification is announced as a made
    // connection's is; the listener's accepted the client, unannounced.
    AnswerBoxes(1);
    PostMessage(frame->m_pSocket->m_hWnd, WM_SOCKET_NOTIFY, frame->m_pSocket->m_hSocket, winsock::FD_ACCEPT);
    EXPECT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes, std::vector<std::string> { "ACCEPT" });

    // The greeting goes out at once, but the expect line holds back "250 hello" until the client
    // has sent its EHLO, which is why the client checks the greeting before it sends.
    OpenScript(WriteFile("greet.txt", "220 tarnlink.test ESMTP\r\n;!expect EHLO \r\n250 hello\r\n"));
    EXPECT_TRUE(client.waitUntil([&] { return client.received() == "220 tarnlink.test ESMTP\r\n"; }));
    client.send("EHLO client.test\r\n");
    EXPECT_TRUE(client.waitUntil([&] { return client.received().ends_with("250 hello\r\n"); }));
    TypeLine("354 go on");
    EXPECT_TRUE(client.waitUntil([&] { return client.received().ends_with("354 go on\r\n"); }));
    client.close();
    ASSERT_TRUE(LogEndsWith("TarnLink Status>Connection closed by client\r\n"));
    // What the client sent has no prefix, and its line end is logged as CR CR LF: the CR stays as
    // received and the LF becomes CR LF. Lines sent from here carry Script or Echo, depending on
    // whether the script or the keyboard gave them.
    EXPECT_EQ(LogText(),
        accepted + "TarnLink Script>220 tarnlink.test ESMTP\r\n" + "EHLO client.test\r\r\n"
            + "TarnLink Script>250 hello\r\n" + "TarnLink Echo>354 go on\r\n"
            + "TarnLink Status>Connection closed by client\r\n");
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_TRUE(Enabled(ID_CONNECTION_LISTEN));
    EXPECT_TRUE(Enabled(ID_CONNECTION_MAKE));
}

// What the other end failed to do is said of the client, not of a server.
TEST_F(ListenTest, AClientThatTakesNoDataIsNamedAsTheClient)
{
    struct ShortStall {
        ShortStall() { SetSendStallPeriod(std::chrono::milliseconds(100)); }
        // The period is set for the whole program, so it goes back to ten seconds in a destructor,
        // which also runs when a failed ASSERT leaves the test early.
        ~ShortStall() { SetSendStallPeriod(std::chrono::seconds(10)); }
    } shortStall;
    Listen({});
    // The small receive buffer, together with stopReading below, lets little data leave, so that
    // sending stalls.
    LoopbackPeer client(LoopbackPeer::Options { .receiveBuffer = 4096 });
    client.connect(LoggedPort());
    ASSERT_TRUE(AfxPumpUntil([&] { return Connected(); }));
    client.stopReading();
    // More than the system's buffers hold, with a directive so that it runs
    // from the event loop.
    std::string script = ";!wait 1\r\n";
    // Each line is 99 characters and CR LF, 101 bytes, so the loop adds 10,100,000 bytes.
    for (int line = 0; line < 100000; ++line)
        script += std::string(99, 'x') + "\r\n";
    OpenScript(WriteFile("flood.txt", script), 1);
    EXPECT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1; }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].ends_with("which was not sent whole: the client took no data for 0.1 seconds.")) << boxes[0];
}

TEST_F(ListenTest, AnIpv6ClientOnLoopbackAndAnIpv4ClientOfTheAnyAddress)
{
    if (!AfxTestIpv6LoopbackAvailable())
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    Listen({ .address = "::1" });
    const unsigned short port = LoggedPort();
    EXPECT_EQ(LogText(), "TarnLink Status>Listening on ::1 port " + std::to_string(port) + "\r\n");
    LoopbackPeer client;
    client.connect(port, true);
    ASSERT_TRUE(AfxPumpUntil([&] { return Connected(); }));
    EXPECT_TRUE(LogText().ends_with(Accepted("::1", client)));
    client.send("over six\n");
    EXPECT_TRUE(LogEndsWith("over six\r\n"));
    // Listening again needs this close first, because the Listen command is disabled as long as a
    // client is connected.
    MenuCommand(ID_CONNECTION_CLOSE);

    // "::" takes IPv4 clients too, named as IPv4.
    Listen({ .address = "[::]" });
    LoopbackPeer four;
    four.connect(LoggedPort());
    ASSERT_TRUE(AfxPumpUntil([&] { return Connected(); }));
    EXPECT_TRUE(LogText().ends_with(Accepted("127.0.0.1", four))) << LogText();
}

TEST_F(ListenTest, KeepListeningTakesClientsFromTheBacklogOneAfterTheOther)
{
    Listen({ .keepListening = true });
    const unsigned short port = LoggedPort();
    LoopbackPeer first;
    LoopbackPeer second;
    first.connect(port);
    ASSERT_TRUE(AfxPumpUntil([&] { return Connected(); }));
    first.waitIdle();
    second.connect(port);
    // The second client can connect and send before the application accepts it: the system holds
    // the connection and its bytes in the backlog.
    second.send("second waits\n");
    ASSERT_TRUE(second.waitIdle());
    // This line serves as a fence. It is sent after the second client's data, so once it is in the
    // log, the absence of "second waits" shows that the second client was held back and not merely
    // slow.
    first.send("first\n");
    ASSERT_TRUE(LogEndsWith("first\r\n"));
    EXPECT_EQ(LogText().find("second waits"), std::string::npos) << "one client at a time";
    EXPECT_EQ(ConnectionPane(), "Connected");
    EXPECT_TRUE(frame->m_pListener);

    first.close();
    // Closing the first client is enough to bring in the second. The log must show the close, then
    // the acceptance, then the data that had been waiting.
    ASSERT_TRUE(LogEndsWith("second waits\r\n"));
    EXPECT_TRUE(LogText().ends_with("first\r\nTarnLink Status>Connection closed by client\r\n"
        + Accepted("127.0.0.1", second) + "second waits\r\n"))
        << LogText();
    second.close();
    // The log ended with "second waits" until now, so the first client's identical close line
    // cannot satisfy this wait.
    ASSERT_TRUE(LogEndsWith("TarnLink Status>Connection closed by client\r\n"));
    EXPECT_EQ(ConnectionPane(), "Listening");
    EXPECT_TRUE(PortAnswers(port)) << "still listening";
}

TEST_F(ListenTest, CloseConnectionStopsListeningAndFreesThePortAtOnce)
{
    Listen({});
    const unsigned short port = LoggedPort();
    MenuCommand(ID_CONNECTION_CLOSE);
    EXPECT_TRUE(LogText().ends_with("TarnLink Status>Stopped listening\r\n"));
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_FALSE(PortAnswers(port));

    // The same port again at once, now keeping on, and a client connected:
    // Close Connection ends both, and remembers what was chosen.
    Listen({ .port = std::to_string(port), .keepListening = true });
    // Getting the very same port back shows that the first listener released it, with no waiting
    // time in between.
    EXPECT_EQ(LoggedPort(), port) << LogText();
    LoopbackPeer client;
    client.connect(port);
    ASSERT_TRUE(AfxPumpUntil([&] { return Connected(); }));
    MenuCommand(ID_CONNECTION_CLOSE);
    // The listener's end is logged before the connection's, both by the time the menu command
    // returns, so nothing is pumped here.
    EXPECT_TRUE(LogText().ends_with("TarnLink Status>Stopped listening\r\nTarnLink Status>Connection closed\r\n"));
    EXPECT_FALSE(frame->m_pSocket);
    EXPECT_FALSE(frame->m_pListener);
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_TRUE(client.waitUntil([&] { return client.clientClosed(); }));
    EXPECT_FALSE(PortAnswers(port));
    EXPECT_EQ(app->GetProfileString("Listen", "Port", ""), std::to_string(port).c_str());
    EXPECT_EQ(app->GetProfileInt("Listen", "KeepListening", 0), 1u);

    // Exit leaves no port open either.
    Listen({});
    const unsigned short last = LoggedPort();
    // Without this check the refusal after the window is gone would prove nothing, as the port
    // might never have been open.
    ASSERT_TRUE(PortAnswers(last));
    frame->DestroyWindow();
    AfxPumpPending();
    EXPECT_FALSE(PortAnswers(last));
}

TEST_F(ListenTest, TheDialogSaysWhenOtherMachinesCanConnectAndRefusesWhatIsNoAddressOrPort)
{
    struct Seen {
        std::string address;
        bool note;
    };
    std::vector<Seen> seen;
    std::vector<std::string> refusals;
    AfxOnNextModal([&](CModalDriver& dialog) {
        EXPECT_EQ(dialog.GetCaption(), "Listen for a Connection");
        for (const char* address : { "127.0.0.1", "0.0.0.0", "::1", "::", "192.0.2.1", "127.5.5.5", "host.test" }) {
            dialog.SetDlgItemText(IDC_LISTEN_ADDRESS, address);
            seen.push_back({ address, dialog.GetDlgItem(IDC_LISTEN_ADDRESS_NOTE)->IsWindowVisible() != FALSE });
        }
        // A certificate to be made leaves no files to name.
        dialog.PressButton(IDC_LISTEN_MAKE_CERTIFICATE);
        EXPECT_FALSE(dialog.GetDlgItem(IDC_LISTEN_CERTIFICATE)->IsWindowEnabled());
        EXPECT_FALSE(dialog.GetDlgItem(IDC_LISTEN_KEY)->IsWindowEnabled());
        dialog.PressButton(IDC_LISTEN_MAKE_CERTIFICATE);
        EXPECT_TRUE(dialog.GetDlgItem(IDC_LISTEN_CERTIFICATE)->IsWindowEnabled());
        // A name is no address: the dialog stays open, the focus on it.
        dialog.SetDlgItemText(IDC_LISTEN_PORT, "2525");
        // This handler is registered while the Listen dialog is already open, so the next modal it
        // answers is the message box that OK brings up.
        AfxOnNextModal([&](CModalDriver& box) {
            refusals.push_back(box.GetText().str());
            box.PressButton(IDOK);
        });
        dialog.PressButton(IDOK);
        EXPECT_TRUE(dialog.IsOpen());
        EXPECT_EQ(dialog.GetFocusID(), IDC_LISTEN_ADDRESS);
        dialog.SetDlgItemText(IDC_LISTEN_ADDRESS, "127.0.0.1");
        // 65536 is one more than the highest port. The address is valid again by now, so the
        // refusal and the focus must concern the port.
        dialog.SetDlgItemText(IDC_LISTEN_PORT, "65536");
        AfxOnNextModal([&](CModalDriver& box) {
            refusals.push_back(box.GetText().str());
            box.PressButton(IDOK);
        });
        dialog.PressButton(IDOK);
        EXPECT_EQ(dialog.GetFocusID(), IDC_LISTEN_PORT);
        dialog.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_LISTEN);
    const std::vector<std::pair<std::string, bool>> expected = { { "127.0.0.1", false }, { "0.0.0.0", true },
        { "::1", false }, { "::", true }, { "192.0.2.1", true }, { "127.5.5.5", false }, { "host.test", false } };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].note, expected[i].second) << seen[i].address;
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0].rfind("Enter an address to listen on", 0), 0u) << refusals[0];
    EXPECT_EQ(refusals[1], "Enter a port from 1 to 65535, or 0 for one the system picks.");
    EXPECT_FALSE(frame->m_pListener);
    EXPECT_EQ(LogText(), "");
}

TEST_F(ListenTest, APortInUseIsReportedAndLeavesNothingListening)
{
    // The peer holds a port of its own from construction, which makes it a port in use without any
    // connection.
    LoopbackPeer taken;
    Listen({ .port = std::to_string(taken.port()) }, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot listen on 127.0.0.1 port " + std::to_string(taken.port()) + ": the port is in use.");
    EXPECT_FALSE(frame->m_pListener);
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(app->GetProfileString("Listen", "Port", ""), "") << "a failed listen is not remembered";
}

} // namespace
