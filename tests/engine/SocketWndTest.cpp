// The socket object: starting and ending the library, its guarded
// operations, and the notification it forwards.

#include "engine/SocketWnd.h"
#include "sockets/SocketCalls.h"
#include "support/LoopbackPeer.h"
#include "support/NamedCase.h"
#include "support/ProcessState.h"
#include "testing/ModalDriver.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace winsock;

namespace {

// Every call of the library, in order, as one letter each and the handle.
std::string g_calls;

// Appends the word, the handle if a valid one is given, and a blank, so a test compares a whole
// sequence of calls as one string: closing handle 7 adds "close7 ", closing INVALID_SOCKET only
// "close ".
void note(const char* what, SOCKET s = INVALID_SOCKET)
{
    g_calls += what;
    if (s != INVALID_SOCKET)
        g_calls += std::to_string(s);
    g_calls += ' ';
}

// Begins with the default table, so calls not replaced here, such as socket, work but leave no
// mark in g_calls. Each replacement notes itself first and then forwards, so a call that fails is
// recorded too.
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
        // The one call noted with its handle, because the tests must tell which socket was closed
        // and in what order.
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
        // Noted as "select", the notification request; the plain select further down is
        // "fdselect", so the two cannot be mixed up in the record.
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
        // The window is made before the counting table goes in, and the record is emptied last, so
        // each test starts with an empty string. ASSERT_TRUE leaves SetUp at once if there is no
        // window to be the parent.
        ASSERT_TRUE(parent.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
        SetSocketCalls(CountingCalls());
        g_calls.clear();
    }
    // Puts the default table back for whatever test runs next in this process; the table is
    // shared, not the fixture's own.
    void TearDown() override { SetSocketCalls(DefaultSocketCalls()); }

    CWnd parent;
};

// The library's start and end hang on the shared count g_nSocketWndCount: 0 to 1 starts it, 1 to 0
// ends it, and the steps between call nothing. The exact 2 and 0 also mean that no earlier test
// may leave an object alive.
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
    // Socket only returns a handle; the object holds it, and closes it when deleted, once it is
    // attached.
    first->Attach(a);
    second->Attach(b);
    // Drops the "startup " of the first constructor, so the strings below hold only what the
    // deletions call.
    g_calls.clear();
    delete first;
    EXPECT_EQ(g_calls, "close" + std::to_string(a) + " ");
    delete second;
    EXPECT_EQ(g_calls, "close" + std::to_string(a) + " close" + std::to_string(b) + " cleanup ");
}

// Without a socket these operations return before they reach the library. The result is 0, not
// SOCKET_ERROR, so a caller cannot tell from it alone that nothing was done.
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
    // The operations return different types; wrapping each in a function that gives a long lets
    // one loop run them all and name the one that fails.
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
    // Accept stands apart from the table because its guard is INVALID_SOCKET: it returns a handle,
    // and 0 could be taken for one.
    EXPECT_EQ(socketWnd.Accept(name, &length), INVALID_SOCKET);
    // One comparison after all the operations: a single call that got past its guard would leave
    // its word here.
    EXPECT_EQ(g_calls, "");
}

// These three have no guard: they pass INVALID_SOCKET on, and the SOCKET_ERROR is the library's
// own answer. A caller that closes twice therefore gets an error where the guarded operations
// would give 0.
TEST_F(SocketWndTest, CloseReceiveAndReceiveFromCallTheLibraryEvenWithoutASocket)
{
    CSocketWnd socketWnd(&parent);
    g_calls.clear();
    char buffer[16];
    EXPECT_EQ(socketWnd.Close(), SOCKET_ERROR);
    EXPECT_EQ(socketWnd.m_hSocket, INVALID_SOCKET);
    EXPECT_EQ(socketWnd.Receive(buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(socketWnd.ReceiveFrom(buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    // No number follows "close", since note leaves out an invalid handle.
    EXPECT_EQ(g_calls, "close recv recvfrom ");
}

TEST_F(SocketWndTest, AttachClosesTheHeldSocketFirstAndDetachLeavesTheHandleOpen)
{
    CSocketWnd socketWnd(&parent);
    SOCKET a = socketWnd.Socket(AF_INET, SOCK_STREAM, 0);
    SOCKET b = socketWnd.Socket(AF_INET, SOCK_STREAM, 0);
    socketWnd.Attach(a);
    g_calls.clear();
    // Attaching takes ownership of b and ends that of a. Without the close, nothing would hold a
    // any longer and it would stay open.
    socketWnd.Attach(b);
    EXPECT_EQ(g_calls, "close" + std::to_string(a) + " ");
    EXPECT_EQ(socketWnd.m_hSocket, b);

    g_calls.clear();
    // Detach gives the handle back to the caller, who must close it from then on; the object
    // forgets it, so its destructor will not close it a second time.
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
    // When set, the receiver deletes this object at the first notification. The test reads the
    // pointer's return to null as the sign that this has happened.
    CSocketWnd* destroyOnNotify = nullptr;

    LRESULT OnSocketNotify(WPARAM wParam, LPARAM lParam)
    {
        // Recorded before the object may be destroyed, so the notification that triggers the end
        // is counted as well.
        received.emplace_back(wParam, lParam);
        if (destroyOnNotify) {
            // The window goes first, then the object, all while the object's own handler is still
            // on the stack below this call. The pointer is cleared so that a further notification
            // could not delete it again.
            destroyOnNotify->DestroyWindow();
            delete destroyOnNotify;
            destroyOnNotify = nullptr;
        }
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

// Without this entry the forwarded message would pass the receiver by and nothing would be
// recorded.
BEGIN_MESSAGE_MAP(ReceiverWnd, CWnd)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
END_MESSAGE_MAP()

TEST(SocketNotification, TheSocketObjectSendsEachNotificationToItsParentUnchanged)
{
    ReceiverWnd receiver;
    ASSERT_TRUE(receiver.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    CSocketWnd socketWnd(&receiver);
    // The event sits in the low word and the error in the high word. Comparing the whole LPARAM
    // below shows that the error half arrives too; the second message, a bare FD_READ, carries
    // error 0.
    const LPARAM withError = WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET);
    PostMessage(socketWnd.m_hWnd, WM_SOCKET_NOTIFY, 77, withError);
    PostMessage(socketWnd.m_hWnd, WM_SOCKET_NOTIFY, 78, FD_READ);
    // Posted messages are delivered only while messages are pumped. The ASSERT after this guards
    // the indexing should one of them not arrive.
    EXPECT_TRUE(AfxPumpUntil([&] { return receiver.received.size() == 2; }));
    ASSERT_EQ(receiver.received.size(), 2u);
    EXPECT_EQ(receiver.received[0], std::make_pair(WPARAM { 77 }, withError));
    EXPECT_EQ(receiver.received[1], std::make_pair(WPARAM { 78 }, LPARAM { FD_READ }));
}

TEST(SocketNotification, AReceiverThatDestroysTheSocketObjectInsideTheChainLeavesNothingTouched)
{
    ReceiverWnd receiver;
    ASSERT_TRUE(receiver.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    // On the heap because the receiver deletes it; a local object would be destroyed a second time
    // at the end of the test.
    auto* socketWnd = new CSocketWnd(&receiver);
    receiver.destroyOnNotify = socketWnd;
    // Copied now, since socketWnd may not be read once the receiver has deleted the object, while
    // IsWindow still needs the handle.
    HWND handle = socketWnd->m_hWnd;
    PostMessage(handle, WM_SOCKET_NOTIFY, 1, FD_CLOSE);
    // Queued behind the first, for a window that will be gone by then.
    PostMessage(handle, WM_SOCKET_NOTIFY, 2, FD_READ);
    EXPECT_TRUE(AfxPumpUntil([&] { return receiver.destroyOnNotify == nullptr; }));
    // The wait above ends as soon as the object is deleted. This goes through what is still
    // queued, so that the second message has its chance to arrive wrongly before the count is
    // checked.
    AfxPumpPending();
    EXPECT_FALSE(IsWindow(handle));
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].first, WPARAM { 1 });
    EXPECT_EQ(g_nSocketWndCount, 0);
}

} // namespace

// Connecting, against the loopback peer. The library's name look-up and
// connect are replaced so that nothing but a loopback address is ever tried
// for real: a name resolves only to loopback addresses, and a connect to any
// other address is refused.
namespace {

// What the replaced calls saw, and how they are to behave. It is global because the replacements
// capture nothing; the fixture assigns a fresh record before each test, so names and failSocket do
// not carry over.
struct ConnectRecord {
    // Each look-up's node, " numeric" added for one that must be an address.
    std::vector<std::string> lookups;
    // Each connect's address and port: "127.0.0.1 7", "::1 7".
    std::vector<std::string> connects;
    // Names of the test's own and the addresses they resolve to, in order.
    std::map<std::string, std::vector<std::string>> names;
    // Counts attempts to open, including those that failSocket makes fail. A check of opened
    // against closed handles must take a failed one off.
    int sockets = 0;
    int closes = 0;
    bool failSocket = false;
} g_connect;

// The numeric look-up of an address, as the real library makes it.
addrinfo* AddressEntry(const std::string& address, const addrinfo* hints)
{
    // Works on a copy, so the caller's hints keep their flags. They are read without a check and
    // must not be null. The look-up uses the default table directly and so does not appear among
    // the recorded ones; an address that cannot be read gives null.
    addrinfo numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    addrinfo* found = nullptr;
    return DefaultSocketCalls().getaddrinfo(address.c_str(), nullptr, &numeric, &found) == 0 ? found : nullptr;
}

// The family decides which structure the record is read as. An IPv6 address other than loopback is
// shown only as "other6", so 2001:db8::1 at port 7 becomes "other6 7"; the port is turned from
// network order first.
std::string AddressText(const sockaddr* name)
{
    if (name->sa_family == AF_INET6) {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(name);
        const in6_addr loopback { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } };
        bool isLoopback = std::memcmp(&address->sin6_addr, &loopback, sizeof loopback) == 0;
        return (isLoopback ? "::1 " : "other6 ") + std::to_string(DefaultSocketCalls().ntohs(address->sin6_port));
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(name);
    return std::string(DefaultSocketCalls().inet_ntoa(address->sin_addr)) + " "
        + std::to_string(DefaultSocketCalls().ntohs(address->sin_port));
}

// Looks up names and connects under the test's control, and counts sockets opened and closed. What
// is not replaced, or is let through, is the default library's work.
SocketCalls RecordingCalls()
{
    SocketCalls calls = DefaultSocketCalls();
    calls.getaddrinfo = [](const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
        bool numeric = hints && (hints->ai_flags & AI_NUMERICHOST);
        g_connect.lookups.push_back(std::string(node) + (numeric ? " numeric" : ""));
        // Addresses and localhost need no name server, so the real look-up answers them. The match
        // is exact: "\tlocalhost" with its tab goes on to the test's own names and is not found
        // there.
        if (numeric || std::string(node) == "localhost")
            return DefaultSocketCalls().getaddrinfo(node, service, hints, result);
        auto name = g_connect.names.find(node);
        if (name == g_connect.names.end()) {
            // The error is given both ways, as the last error and as the result, so it is found
            // whichever of them the caller reads.
            WSASetLastError(WSAHOST_NOT_FOUND);
            return WSAHOST_NOT_FOUND;
        }
        // The library's own entries, one look-up each, joined in order.
        addrinfo** link = result;
        for (const std::string& address : name->second) {
            *link = AddressEntry(address, hints);
            while (*link)
                link = &(*link)->ai_next;
        }
        return 0;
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
        std::string address = AddressText(name);
        g_connect.connects.push_back(address);
        if (address.rfind("127.0.0.1 ", 0) != 0 && address.rfind("::1 ", 0) != 0) {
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

// One row of the table below. The first text of a row goes to the NamedCase base, the others to
// these fields in order.
struct ConnectCase : NamedCase<ConnectCase> {
    std::string host;
    std::string port; // "PEER" stands for the peer's port
    bool connects;
    std::string message; // "" for none
    std::vector<std::string> lookups;
    std::vector<std::string> tried; // the connects; "PEER" in them stands for the peer's port
};

std::string WithPeerPort(std::string text, unsigned short port)
{
    if (auto at = text.find("PEER"); at != std::string::npos)
        text.replace(at, 4, std::to_string(port));
    return text;
}

// Serves the table's test and the single tests alike. The single ones, written with TEST_F, have
// no row and must not call GetParam.
class ConnectTest : public testing::TestWithParam<ConnectCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
        g_connect = ConnectRecord();
        SetSocketCalls(RecordingCalls());
        // Clears what an earlier test may have left with the modal driver, so that an old answer
        // does not meet this test's box.
        AfxResetModalDriver();
        AfxEndUnexpectedModals(TRUE);
    }
    void TearDown() override
    {
        SetSocketCalls(DefaultSocketCalls());
        AfxEndUnexpectedModals(FALSE);
    }

    // Connects as the socket object does, answering the box that comes; the
    // result, and the box's text in *pShown.
    SOCKET ConnectAnswering(CSocketWnd& socketWnd, const std::string& host, const std::string& port, CString* pShown)
    {
        // Set up before Connect, because the box is modal: Connect does not return until the box
        // is answered, and this runs inside it.
        AfxOnNextModal([pShown](CModalDriver& box) {
            *pShown = box.GetText();
            box.PressButton(IDOK);
        });
        SOCKET result = socketWnd.Connect(host.c_str(), port.c_str());
        // After a success no box has come and the answer is still waiting. It holds pShown, which
        // points to a string of the caller's, so it must be dropped before that string is gone or
        // another box opens.
        if (result != -1)
            AfxResetModalDriver();
        return result;
    }

    CWnd parent;
    LoopbackPeer peer;
};

// Runs one row through Connect and checks each trace it leaves: the result, the handle held, the
// box, the look-ups and the addresses tried. A row with neither message nor traces must fail
// silently, before anything is asked of the network.
TEST_P(ConnectTest, TurnsTheHostAndPortTextsIntoAConnectionOrAMessage)
{
    const ConnectCase& c = GetParam();
    std::string port = WithPeerPort(c.port, peer.port());
    if (c.connects)
        peer.accept();

    CString shown;
    UINT icon = 0;
    // An answer is set up only for rows that expect a box. In the others a box would count as
    // unhandled, and in these a missing box leaves the answer unused; the two checks on the modal
    // driver below catch both.
    if (!c.message.empty()) {
        AfxOnNextModal([&](CModalDriver& box) {
            shown = box.GetText();
            icon = box.GetIcon();
            box.PressButton(IDOK);
        });
    }
    // Made after the answer is set up and deleted only at the end, so that the handle can be
    // checked while the object still holds it.
    auto* socketWnd = new CSocketWnd(&parent);
    SOCKET result = socketWnd->Connect(c.host.c_str(), port.c_str());

    if (c.connects) {
        EXPECT_NE(result, -1);
        EXPECT_EQ(socketWnd->m_hSocket, result);
        EXPECT_FALSE(IsNonBlocking(result)) << "blocking until notifications are asked for";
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
    // The peer's port is known only at run time, so it is put into the expected attempts here, as
    // it was into the port text above.
    std::vector<std::string> connects;
    for (const std::string& connect : c.tried)
        connects.push_back(WithPeerPort(connect, peer.port()));
    EXPECT_EQ(g_connect.connects, connects);
    delete socketWnd;
}

// 252 letters and ".bad" make 256 characters; the message must still show the name whole.
const std::string kLongHost = std::string(252, 'h') + ".bad";
const std::string kRefused = ": the connection was refused.";
const std::string kUnknown = ": no such host is known.";

// Columns: name, host, port, success, message, look-ups, connects. Port 65559 is 65536 + 23, so
// cut to 16 bits it would pass as 23; it must be turned down instead. " 23" and "23x" both connect
// to 23, while the message repeats the text as typed, hence its two blanks before 23. A dotted
// address makes no look-up at all, an IPv6 one a numeric look-up only. Brackets are taken off for
// the look-up but kept in the message. Leading blanks are dropped, a tab is not.
INSTANTIATE_TEST_SUITE_P(Texts, ConnectTest,
    testing::Values(ConnectCase { "DottedAddress", "127.0.0.1", "PEER", true, "", {}, { "127.0.0.1 PEER" } },
        ConnectCase { "NameAfterThreeBlanks", "   localhost", "PEER", true, "", { "localhost" }, { "127.0.0.1 PEER" } },
        ConnectCase { "LeadingTabIsKept", "\tlocalhost", "7", false, "Error: Connecting to \tlocalhost" + kUnknown,
            { "\tlocalhost" }, {} },
        ConnectCase { "EmptyHost", "", "7", false, "", {}, {} },
        ConnectCase { "BlankHost", "    ", "7", false, "", {}, {} },
        ConnectCase { "EmptyPort", "127.0.0.1", "", false, "", {}, {} },
        ConnectCase { "PortZero", "127.0.0.1", "0", false, "", {}, {} },
        ConnectCase { "PortDoubleZero", "127.0.0.1", "00", false, "", {}, {} },
        ConnectCase { "PortLetter", "127.0.0.1", "a", false, "", {}, {} },
        ConnectCase { "PortAbove65535", "127.0.0.1", "65559", false, "", {}, {} },
        ConnectCase { "PortMinusOne", "127.0.0.1", "-1", false, "", {}, {} },
        ConnectCase { "PortAfterABlank", "10.1.2.3", " 23", false, "Cannot connect to 10.1.2.3 on port  23" + kRefused,
            {}, { "10.1.2.3 23" } },
        ConnectCase { "PortBeforeALetter", "10.1.2.3", "23x", false,
            "Cannot connect to 10.1.2.3 on port 23x" + kRefused, {}, { "10.1.2.3 23" } },
        ConnectCase { "DigitNameIsLookedUp", "1e100.net", "7", false, "Error: Connecting to 1e100.net" + kUnknown,
            { "1e100.net" }, {} },
        ConnectCase { "DottedIsNeverLookedUp", "10.1.2.3", "7", false,
            "Cannot connect to 10.1.2.3 on port 7" + kRefused, {}, { "10.1.2.3 7" } },
        ConnectCase { "IPv6AddressIsNeverLookedUpByName", "2001:db8::1", "7", false,
            "Cannot connect to 2001:db8::1 on port 7" + kRefused, { "2001:db8::1 numeric" }, { "other6 7" } },
        ConnectCase { "IPv6AddressWithItsInterface", "fe80::1%lo", "7", false,
            "Cannot connect to fe80::1%lo on port 7" + kRefused, { "fe80::1%lo numeric" }, { "other6 7" } },
        ConnectCase { "BracketedIPv6Address", "[2001:db8::1]", "7", false,
            "Cannot connect to [2001:db8::1] on port 7" + kRefused, { "2001:db8::1 numeric" }, { "other6 7" } },
        ConnectCase { "BracketsHoldNoName", "[localhost]", "7", false, "Error: Connecting to [localhost]" + kUnknown,
            { "localhost numeric" }, {} },
        // The name's root dot meets no punctuation of the message's.
        ConnectCase { "NameEndingInADot", "nowhere.bad.", "7", false, "Error: Connecting to nowhere.bad" + kUnknown,
            { "nowhere.bad." }, {} },
        ConnectCase { "LongUnresolvableName", kLongHost, "7", false, "Error: Connecting to " + kLongHost + kUnknown,
            { kLongHost }, {} }),
    CaseName());

TEST_F(ConnectTest, ASocketThatCannotBeOpenedIsReported)
{
    // Set after SetUp, which starts a fresh record. A dotted address needs no look-up, so opening
    // the socket is the first thing that can fail.
    g_connect.failSocket = true;
    CSocketWnd socketWnd(&parent);
    CString shown;
    EXPECT_EQ(ConnectAnswering(socketWnd, "127.0.0.1", "7", &shown), -1);
    EXPECT_EQ(shown, "Error opening stream socket");
}

TEST_F(ConnectTest, EveryAddressOfANameIsTriedInTurnAndOnlyTheWinnerStaysOpen)
{
    // The first refuses through the seam, or for real where nothing listens
    // on ::1 at the peer's port (an error of another kind without IPv6).
    g_connect.names["refused-first.test"] = { "2001:db8::1", "127.0.0.1" };
    g_connect.names["ipv6-first.test"] = { "::1", "127.0.0.1" };
    // Taken before the first object exists and compared after both passes, so a handle left open
    // by either name, the loser's or the winner's, shows as a difference.
    const int before = OpenDescriptorCount();
    for (const char* name : { "refused-first.test", "ipv6-first.test" }) {
        SCOPED_TRACE(name);
        g_connect.connects.clear();
        // Deleting the object at the end of a pass closes the winner's handle and adds to closes.
        // Without this reset the second pass would not start from zero, and the exact 2 and 1
        // below would not hold.
        g_connect.sockets = g_connect.closes = 0;
        peer.accept();
        auto* socketWnd = new CSocketWnd(&parent);
        CString shown;
        SOCKET result = ConnectAnswering(*socketWnd, name, std::to_string(peer.port()), &shown);
        EXPECT_NE(result, -1) << shown.GetString();
        EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
        // back() on an empty vector is undefined, so the test stops here if no connect was made.
        ASSERT_FALSE(g_connect.connects.empty());
        EXPECT_EQ(g_connect.connects.back(), "127.0.0.1 " + std::to_string(peer.port()));
        // Two addresses, two handles: the loser's is closed during Connect, and the winner's is
        // still open at this point, so closes is 1.
        EXPECT_EQ(g_connect.sockets, 2);
        EXPECT_EQ(g_connect.closes, 1) << "the loser's handle";
        delete socketWnd;
        // The peer is brought to rest before the next pass, which uses the same listener again.
        peer.close();
        EXPECT_TRUE(peer.waitIdle());
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// The log's lines of a connection name the address that answered, in its
// usual form: for a name of several, the one that took the connection.
TEST_F(ConnectTest, TheConnectionsLinesNameTheAddressThatAnswered)
{
    // A second listener, on IPv6 with a port of its own. Which of the two ports is given decides
    // which address of two.test can answer.
    LoopbackPeer peer6(LoopbackPeer::Options { .ipv6 = true });
    g_connect.names["two.test"] = { "::1", "127.0.0.1" };
    const struct {
        const char* host;
        LoopbackPeer& listener;
        const char* reached;
    } cases[] = {
        { "127.0.0.1", peer, "127.0.0.1" },
        { "::1", peer6, "::1" },
        { "[::1]", peer6, "::1" },
        // Nothing listens on ::1 at the IPv4 peer's port, nor on 127.0.0.1
        // at the IPv6 one's.
        { "two.test", peer, "127.0.0.1" },
        { "two.test", peer6, "::1" },
    };
    for (const auto& c : cases) {
        c.listener.accept();
        CSocketWnd socketWnd(&parent);
        CString shown;
        const std::string port = std::to_string(c.listener.port());
        const SOCKET result = ConnectAnswering(socketWnd, c.host, port, &shown);
        ASSERT_NE(result, -1) << c.host << " " << shown.GetString();
        // The code in the first line is the socket handle itself, so the expected text is built
        // from result. For "[::1]" the second line shows the address without its brackets, and for
        // two.test the address reached, not the name.
        EXPECT_EQ(ConnectionMadeLines(&socketWnd).str(),
            "TarnLink Status>Connection made OK (code " + std::to_string(result) + ")\r\nTarnLink Status>Connected to "
                + c.reached + " port " + port + "\r\n")
            << c.host;
        EXPECT_TRUE(c.listener.waitUntil([&] { return c.listener.connected(); }));
        c.listener.close();
        EXPECT_TRUE(c.listener.waitIdle());
    }
}

// The error every connect and every look-up fails with, through the seam.
int g_nFailWith = 0;

TEST_F(ConnectTest, EveryReasonOfAFailureIsInItsBox)
{
    struct Case {
        int error;
        bool lookup;
        const char* reason;
    };
    // Starts from the recording table and replaces connect and the look-up again, so nothing here
    // reaches the network. The error comes from g_nFailWith, as the replacements capture nothing
    // and each row needs another one.
    SocketCalls calls = RecordingCalls();
    calls.connect = [](SOCKET, const sockaddr*, int) {
        WSASetLastError(g_nFailWith);
        return SOCKET_ERROR;
    };
    calls.getaddrinfo = [](const char*, const char*, const addrinfo*, addrinfo** result) {
        *result = nullptr;
        WSASetLastError(g_nFailWith);
        return g_nFailWith;
    };
    SetSocketCalls(calls);
    for (const Case& c : {
             Case { WSAECONNREFUSED, false, "the connection was refused" },
             Case { WSAETIMEDOUT, false, "no answer within 30 seconds" },
             Case { WSAEHOSTUNREACH, false, "no route to the host" },
             Case { WSAENETUNREACH, false, "the network is unreachable" },
             Case { WSAENETDOWN, false, "the network is down" },
             Case { WSAEHOSTDOWN, false, "the host is down" },
             Case { WSAECONNRESET, false, "the connection was reset" },
             Case { WSAEADDRNOTAVAIL, false, "no local address could be used for it" },
             Case { WSAEACCES, false, "the system does not permit it" },
             Case { WSAEAFNOSUPPORT, false, "this system cannot reach that kind of address" },
             Case { WSAENOBUFS, false, "the system is out of buffer space" },
             Case { 12345, false, "error 12345" },
             Case { WSAHOST_NOT_FOUND, true, "no such host is known" },
             Case { WSATRY_AGAIN, true, "the name server did not answer" },
             Case { WSANO_RECOVERY, true, "the name server failed" },
             Case { WSANO_DATA, true, "the name has no address" },
         }) {
        g_nFailWith = c.error;
        CSocketWnd socketWnd(&parent);
        CString shown;
        EXPECT_EQ(ConnectAnswering(socketWnd, c.lookup ? "name.test" : "10.1.2.3", "7", &shown), -1);
        std::string expected = c.lookup ? "Error: Connecting to name.test: " : "Cannot connect to 10.1.2.3 on port 7: ";
        EXPECT_EQ(shown, (expected + c.reason + ".").c_str());
    }
}

TEST_F(ConnectTest, ANameWhoseEveryAddressRefusesSaysSoAndLeavesNothingOpen)
{
    // The same address stands first and last on purpose: it is tried both times, so the list is
    // followed as it is, without leaving out repeats.
    g_connect.names["refusing.test"] = { "127.0.0.1", "2001:db8::1", "127.0.0.1" };
    const std::string port = FreePort();
    const int before = OpenDescriptorCount();
    CSocketWnd socketWnd(&parent);
    CString shown;
    EXPECT_EQ(ConnectAnswering(socketWnd, "refusing.test", port, &shown), -1);
    // Three refusals make one box, which names the host as given and not the addresses tried.
    EXPECT_EQ(shown, ("Cannot connect to refusing.test on port " + port + kRefused).c_str());
    EXPECT_EQ(
        g_connect.connects, (std::vector<std::string> { "127.0.0.1 " + port, "other6 " + port, "127.0.0.1 " + port }));
    // Counted while socketWnd is still alive, so these are closes made by Connect for its failed
    // attempts, not by the destructor.
    EXPECT_EQ(g_connect.closes, 3);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

} // namespace
