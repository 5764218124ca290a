// The socket object: starting and ending the library, its guarded
// operations, and the notification it forwards.

#include "engine/SocketWnd.h"
#include "framework/Testing.h"
#include "sockets/SocketCalls.h"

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
    calls.select = [](int n, fd_set* r, fd_set* w, fd_set* e, const timeval* t) {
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
    sockaddr_in address{};
    auto* name = reinterpret_cast<sockaddr*>(&address);
    int length = sizeof address;
    char buffer[8] = {};
    fd_set set{};
    timeval timeout{};
    const std::vector<std::pair<const char*, std::function<long()>>> operations = {
        {"AsyncSelect", [&] { return socketWnd.AsyncSelect(0x2D); }},
        {"Send", [&] { return socketWnd.Send("x", 1, 0); }},
        {"Connect on a given invalid handle", [&] { return socketWnd.Connect(name, length, INVALID_SOCKET); }},
        {"Connect", [&] { return socketWnd.Connect(name, length); }},
        {"SetSockOpt", [&] { return socketWnd.SetSockOpt(SOL_SOCKET, SO_KEEPALIVE, buffer, 4); }},
        {"Bind", [&] { return socketWnd.Bind(name, length); }},
        {"Listen", [&] { return socketWnd.Listen(5); }},
        {"ShutDown", [&] { return socketWnd.ShutDown(SD_SEND); }},
        {"SendTo", [&] { return socketWnd.SendTo("x", 1, 0, name, length); }},
        {"Select", [&] { return socketWnd.Select(0, &set, nullptr, nullptr, &timeout); }},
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
    EXPECT_EQ(receiver.received[0], std::make_pair(WPARAM{77}, withError));
    EXPECT_EQ(receiver.received[1], std::make_pair(WPARAM{78}, LPARAM{FD_READ}));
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
    EXPECT_EQ(receiver.received[0].first, WPARAM{1});
    EXPECT_EQ(g_nSocketWndCount, 0);
}

} // namespace
