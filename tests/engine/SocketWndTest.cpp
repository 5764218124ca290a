// The socket object: starting and ending the library, its guarded
// operations, and the notification it forwards.

#include "engine/SocketWnd.h"
#include "sockets/SocketCalls.h"
#include "support/LoopbackPeer.h"
#include "support/NamedCase.h"
#include "testing/ModalDriver.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace winsock;

namespace {

// Every call of the library, in order, as one letter each and the handle.
std::string g_calls;

void note(const char* what, SOCKET s = INVALID_SOCKET)
{
    g_calls += what;
    if (s != INVALID_SOCKET)
        g_calls += std::to_string(s);
    g_calls += ' ';
}

SocketCalls CountingCalls()
{
    SocketCalls calls = DefaultSocketCalls();
    calls.WSAStartup = [](WORD version, WSADATA* data) {
        note("startup");
        return DefaultSocketCalls().WSAStartup(version, data);
    };
    calls.WSACleanup = [] {
        note("cleanup");
        return DefaultSocketCalls().WSACleanup();
    };
    calls.closesocket = [](SOCKET s) {
        note("close", s);
        return DefaultSocketCalls().closesocket(s);
    };
    calls.recv = [](SOCKET s, char* buf, int len, int flags) {
        note("recv");
        return DefaultSocketCalls().recv(s, buf, len, flags);
    };
    calls.recvfrom = [](SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
        note("recvfrom");
        return DefaultSocketCalls().recvfrom(s, buf, len, flags, from, fromlen);
    };
    calls.send = [](SOCKET s, const char* buf, int len, int flags) {
        note("send");
        return DefaultSocketCalls().send(s, buf, len, flags);
    };
    calls.connect = [](SOCKET s, const sockaddr* name, int namelen) {
        note("connect");
        return DefaultSocketCalls().connect(s, name, namelen);
    };
    calls.setsockopt = [](SOCKET s, int level, int option, const char* value, int length) {
        note("setsockopt");
        return DefaultSocketCalls().setsockopt(s, level, option, value, length);
    };
    calls.WSAAsyncSelect = [](SOCKET s, HWND hWnd, UINT msg, long events) {
        note("select");
        return DefaultSocketCalls().WSAAsyncSelect(s, hWnd, msg, events);
    };
    calls.accept = [](SOCKET s, sockaddr* addr, int* len) {
        note("accept");
        return DefaultSocketCalls().accept(s, addr, len);
    };
    calls.bind = [](SOCKET s, const sockaddr* name, int len) {
        note("bind");
        return DefaultSocketCalls().bind(s, name, len);
    };
    calls.listen = [](SOCKET s, int backlog) {
        note("listen");
        return DefaultSocketCalls().listen(s, backlog);
    };
    calls.shutdown = [](SOCKET s, int how) {
        note("shutdown");
        return DefaultSocketCalls().shutdown(s, how);
    };
    calls.sendto = [](SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
        note("sendto");
        return DefaultSocketCalls().sendto(s, buf, len, flags, to, tolen);
    };
    calls.select = [](int n, winsock::fd_set* r, winsock::fd_set* w, winsock::fd_set* e, const winsock::timeval* t) {
        note("fdselect");
        return DefaultSocketCalls().select(n, r, w, e, t);
    };
    return calls;
}

class SocketWndTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
        SetSocketCalls(CountingCalls());
        g_calls.clear();
    }
    void TearDown() override { SetSocketCalls(DefaultSocketCalls()); }

    CWnd parent;
};

TEST_F(SocketWndTest, TheFirstObjectStartsTheLibraryAndTheLastEndsIt)
{
    auto* first = new CSocketWnd(&parent);
    auto* second = new CSocketWnd(&parent);
    EXPECT_EQ(g_nSocketWndCount, 2);
    EXPECT_EQ(g_calls, "startup ");
    delete first;
    EXPECT_EQ(g_calls, "startup ");
    delete second;
    EXPECT_EQ(g_calls, "startup cleanup ");
    EXPECT_EQ(g_nSocketWndCount, 0);
}

TEST_F(SocketWndTest, EveryObjectClosesTheSocketItHoldsAndTheLastThenEndsTheLibrary)
{
    auto* first = new CSocketWnd(&parent);
    auto* second = new CSocketWnd(&parent);
    SOCKET a = first->Socket(AF_INET, SOCK_STREAM, 0);
    SOCKET b = second->Socket(AF_INET, SOCK_STREAM, 0);
    first->Attach(a);
    second->Attach(b);
    g_calls.clear();
    delete first;
    EXPECT_EQ(g_calls, "close" + std::to_string(a) + " ");
    delete second;
    EXPECT_EQ(g_calls, "close" + std::to_string(a) + " close" + std::to_string(b) + " cleanup ");
}

TEST_F(SocketWndTest, GuardedOperationsWithoutASocketCallNothingAndReturnTheirGuard)
{
    CSocketWnd socketWnd(&parent);
    g_calls.clear();
    sockaddr_in address {};
    auto* name = reinterpret_cast<sockaddr*>(&address);
    int length = sizeof address;
    char buffer[8] = {};
    winsock::fd_set set {};
    winsock::timeval timeout {};
    const std::vector<std::pair<const char*, std::function<long()>>> operations = {
        { "AsyncSelect", [&] { return socketWnd.AsyncSelect(0x2D); } },
        { "Send", [&] { return socketWnd.Send("x", 1, 0); } },
        { "Connect on a given invalid handle", [&] { return socketWnd.Connect(name, length, INVALID_SOCKET); } },
        { "Connect", [&] { return socketWnd.Connect(name, length); } },
        { "SetSockOpt", [&] { return socketWnd.SetSockOpt(SOL_SOCKET, SO_KEEPALIVE, buffer, 4); } },
        { "Bind", [&] { return socketWnd.Bind(name, length); } },
        { "Listen", [&] { return socketWnd.Listen(5); } },
        { "ShutDown", [&] { return socketWnd.ShutDown(SD_SEND); } },
        { "SendTo", [&] { return socketWnd.SendTo("x", 1, 0, name, length); } },
        { "Select", [&] { return socketWnd.Select(0, &set, nullptr, nullptr, &timeout); } },
    };
    for (const auto& [operation, call] : operations)
        EXPECT_EQ(call(), 0) << operation;
    EXPECT_EQ(socketWnd.Accept(name, &length), INVALID_SOCKET);
    EXPECT_EQ(g_calls, "");
}

TEST_F(SocketWndTest, CloseReceiveAndReceiveFromCallTheLibraryEvenWithoutASocket)
{
    CSocketWnd socketWnd(&parent);
    g_calls.clear();
    char buffer[16];
    EXPECT_EQ(socketWnd.Close(), SOCKET_ERROR);
    EXPECT_EQ(socketWnd.m_hSocket, INVALID_SOCKET);
    EXPECT_EQ(socketWnd.Receive(buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(socketWnd.ReceiveFrom(buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(g_calls, "close recv recvfrom ");
}

TEST_F(SocketWndTest, AttachClosesTheHeldSocketFirstAndDetachLeavesTheHandleOpen)
{
    CSocketWnd socketWnd(&parent);
    SOCKET a = socketWnd.Socket(AF_INET, SOCK_STREAM, 0);
    SOCKET b = socketWnd.Socket(AF_INET, SOCK_STREAM, 0);
    socketWnd.Attach(a);
    g_calls.clear();
    socketWnd.Attach(b);
    EXPECT_EQ(g_calls, "close" + std::to_string(a) + " ");
    EXPECT_EQ(socketWnd.m_hSocket, b);

    g_calls.clear();
    EXPECT_EQ(socketWnd.Detach(), b);
    EXPECT_EQ(socketWnd.m_hSocket, INVALID_SOCKET);
    EXPECT_EQ(g_calls, "");
    // The detached handle is still a socket of the library's.
    EXPECT_EQ(closesocket(b), 0);
}

// A stand-in for the frame: it receives what the socket object forwards,
// and may end the connection from inside the chain as the log pane does.
class ReceiverWnd : public CWnd {
public:
    std::vector<std::pair<WPARAM, LPARAM>> received;
    CSocketWnd* destroyOnNotify = nullptr;

    LRESULT OnSocketNotify(WPARAM wParam, LPARAM lParam)
    {
        received.emplace_back(wParam, lParam);
        if (destroyOnNotify) {
            destroyOnNotify->DestroyWindow();
            delete destroyOnNotify;
            destroyOnNotify = nullptr;
        }
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReceiverWnd, CWnd)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
END_MESSAGE_MAP()

TEST(SocketNotification, TheSocketObjectSendsEachNotificationToItsParentUnchanged)
{
    ReceiverWnd receiver;
    ASSERT_TRUE(receiver.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    CSocketWnd socketWnd(&receiver);
    const LPARAM withError = WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET);
    PostMessage(socketWnd.m_hWnd, WM_SOCKET_NOTIFY, 77, withError);
    PostMessage(socketWnd.m_hWnd, WM_SOCKET_NOTIFY, 78, FD_READ);
    EXPECT_TRUE(AfxPumpUntil([&] { return receiver.received.size() == 2; }));
    ASSERT_EQ(receiver.received.size(), 2u);
    EXPECT_EQ(receiver.received[0], std::make_pair(WPARAM { 77 }, withError));
    EXPECT_EQ(receiver.received[1], std::make_pair(WPARAM { 78 }, LPARAM { FD_READ }));
}

TEST(SocketNotification, AReceiverThatDestroysTheSocketObjectInsideTheChainLeavesNothingTouched)
{
    ReceiverWnd receiver;
    ASSERT_TRUE(receiver.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    auto* socketWnd = new CSocketWnd(&receiver);
    receiver.destroyOnNotify = socketWnd;
    HWND handle = socketWnd->m_hWnd;
    PostMessage(handle, WM_SOCKET_NOTIFY, 1, FD_CLOSE);
    // Queued behind the first, for a window that will be gone by then.
    PostMessage(handle, WM_SOCKET_NOTIFY, 2, FD_READ);
    EXPECT_TRUE(AfxPumpUntil([&] { return receiver.destroyOnNotify == nullptr; }));
    AfxPumpPending();
    EXPECT_FALSE(IsWindow(handle));
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].first, WPARAM { 1 });
    EXPECT_EQ(g_nSocketWndCount, 0);
}

} // namespace

// Connecting, against the loopback peer. The library's name look-up and
// connect are replaced so that nothing but a loopback address and the peer's
// port is ever tried for real.
namespace {

struct ConnectRecord {
    std::vector<std::string> lookups;
    std::vector<int> ports;
    std::vector<winsock::u_long> addresses;
    int sockets = 0;
    int closes = 0;
    bool failSocket = false;
    int peerPort = 0;
} g_connect;

SocketCalls RecordingCalls()
{
    SocketCalls calls = DefaultSocketCalls();
    calls.gethostbyname = [](const char* name) -> hostent* {
        g_connect.lookups.emplace_back(name);
        if (std::string(name) != "localhost") {
            WSASetLastError(WSAHOST_NOT_FOUND);
            return nullptr;
        }
        return DefaultSocketCalls().gethostbyname(name);
    };
    calls.socket = [](int af, int type, int protocol) {
        ++g_connect.sockets;
        if (g_connect.failSocket) {
            WSASetLastError(WSAEMFILE);
            return INVALID_SOCKET;
        }
        return DefaultSocketCalls().socket(af, type, protocol);
    };
    calls.connect = [](SOCKET s, const sockaddr* name, int namelen) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(name);
        int port = DefaultSocketCalls().ntohs(address->sin_port);
        winsock::u_long host = DefaultSocketCalls().ntohl(address->sin_addr.s_addr);
        g_connect.ports.push_back(port);
        g_connect.addresses.push_back(host);
        if ((host >> 24) != 127 || port != g_connect.peerPort) {
            WSASetLastError(WSAECONNREFUSED);
            return SOCKET_ERROR;
        }
        return DefaultSocketCalls().connect(s, name, namelen);
    };
    calls.closesocket = [](SOCKET s) {
        ++g_connect.closes;
        return DefaultSocketCalls().closesocket(s);
    };
    return calls;
}

struct ConnectCase : NamedCase<ConnectCase> {
    std::string host;
    std::string port; // "PEER" stands for the peer's port
    bool connects;
    std::string message; // "" for none
    std::vector<std::string> lookups;
    int connectPort; // the port connect was asked for; 0 when not asked
};

class ConnectTest : public testing::TestWithParam<ConnectCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
        g_connect = ConnectRecord();
        g_connect.peerPort = peer.port();
        SetSocketCalls(RecordingCalls());
        AfxResetModalDriver();
        AfxEndUnexpectedModals(TRUE);
    }
    void TearDown() override
    {
        SetSocketCalls(DefaultSocketCalls());
        AfxEndUnexpectedModals(FALSE);
    }

    CWnd parent;
    LoopbackPeer peer;
};

TEST_P(ConnectTest, TurnsTheHostAndPortTextsIntoAConnectionOrAMessage)
{
    const ConnectCase& c = GetParam();
    std::string port = c.port == "PEER" ? std::to_string(peer.port()) : c.port;
    if (c.connects)
        peer.accept();

    CString shown;
    UINT icon = 0;
    if (!c.message.empty()) {
        AfxOnNextModal([&](CModalDriver& box) {
            shown = box.GetText();
            icon = box.GetIcon();
            box.PressButton(IDOK);
        });
    }
    auto* socketWnd = new CSocketWnd(&parent);
    SOCKET result = socketWnd->Connect(c.host.c_str(), port.c_str());

    if (c.connects) {
        EXPECT_NE(result, -1);
        EXPECT_EQ(socketWnd->m_hSocket, result);
        EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(socketWnd->m_hSocket, INVALID_SOCKET);
        // A handle opened for the attempt does not outlive it.
        EXPECT_EQ(g_connect.closes, g_connect.sockets - (g_connect.failSocket ? 1 : 0));
    }
    EXPECT_EQ(shown, c.message.c_str());
    if (!c.message.empty()) {
        EXPECT_EQ(icon, MB_ICONHAND);
    }
    EXPECT_EQ(AfxModalCallbacksLeft(), 0);
    EXPECT_EQ(AfxUnhandledModalCount(), 0) << AfxLastUnhandledModal().GetString();
    EXPECT_EQ(g_connect.lookups, c.lookups);
    std::vector<int> asked;
    if (c.connectPort)
        asked.push_back(c.connectPort == -2 ? peer.port() : c.connectPort);
    EXPECT_EQ(g_connect.ports, asked);
    delete socketWnd;
}

const std::string kLongHost = std::string(252, 'h') + ".bad";

INSTANTIATE_TEST_SUITE_P(Texts, ConnectTest,
    testing::Values(ConnectCase { "DottedAddress", "127.0.0.1", "PEER", true, "", {}, -2 },
        ConnectCase { "NameAfterThreeBlanks", "   localhost", "PEER", true, "", { "localhost" }, -2 },
        ConnectCase {
            "LeadingTabIsKept", "\tlocalhost", "7", false, "Error: Connecting to \tlocalhost.", { "\tlocalhost" }, 0 },
        ConnectCase { "EmptyHost", "", "7", false, "", {}, 0 },
        ConnectCase { "BlankHost", "    ", "7", false, "", {}, 0 },
        ConnectCase { "EmptyPort", "127.0.0.1", "", false, "", {}, 0 },
        ConnectCase { "PortZero", "127.0.0.1", "0", false, "", {}, 0 },
        ConnectCase { "PortDoubleZero", "127.0.0.1", "00", false, "", {}, 0 },
        ConnectCase { "PortLetter", "127.0.0.1", "a", false, "", {}, 0 },
        ConnectCase { "PortAbove65535", "127.0.0.1", "65559", false, "", {}, 0 },
        ConnectCase { "PortMinusOne", "127.0.0.1", "-1", false, "", {}, 0 },
        ConnectCase { "PortAfterABlank", "127.0.0.1", " 23", false, "Cannot connect to 127.0.0.1 on port  23", {}, 23 },
        ConnectCase {
            "PortBeforeALetter", "127.0.0.1", "23x", false, "Cannot connect to 127.0.0.1 on port 23x", {}, 23 },
        ConnectCase {
            "DigitNameIsLookedUp", "1e100.net", "7", false, "Error: Connecting to 1e100.net.", { "1e100.net" }, 0 },
        ConnectCase { "DottedIsNeverLookedUp", "10.1.2.3", "7", false, "Cannot connect to 10.1.2.3 on port 7", {}, 7 },
        ConnectCase { "LongUnresolvableName", kLongHost, "7", false, "Error: Connecting to " + kLongHost + ".",
            { kLongHost }, 0 }),
    CaseName());

TEST_F(ConnectTest, ASocketThatCannotBeOpenedIsReported)
{
    g_connect.failSocket = true;
    CString shown;
    AfxOnNextModal([&](CModalDriver& box) {
        shown = box.GetText();
        box.PressButton(IDOK);
    });
    CSocketWnd socketWnd(&parent);
    EXPECT_EQ(socketWnd.Connect("127.0.0.1", "7"), -1);
    EXPECT_EQ(shown, "Error opening stream socket");
}

TEST_F(ConnectTest, ARefusedConnectionIsReportedWithThePortTextAsTyped)
{
    std::string port = FreePort();
    g_connect.peerPort = std::stoi(port);
    CString shown;
    AfxOnNextModal([&](CModalDriver& box) {
        shown = box.GetText();
        box.PressButton(IDOK);
    });
    CSocketWnd socketWnd(&parent);
    EXPECT_EQ(socketWnd.Connect("127.0.0.1", port.c_str()), -1);
    EXPECT_EQ(shown, ("Cannot connect to 127.0.0.1 on port " + port).c_str());
    EXPECT_EQ(g_connect.closes, 1);
}

} // namespace
