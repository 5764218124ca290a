// The sockets library's calls: starting and ending, sockets and connecting,
// names and addresses, and the table through which tests replace calls.

#include "sockets/Sockets.h"
#include "SocketHelpers.h"
#include "framework/Messages.h"
#include "framework/Wnd.h"
#include "sockets/SocketCalls.h"
#include "support/LoopbackPeer.h"
#include "support/ProcessState.h"
#include "support/SignalStorm.h"
#include "testing/LoopbackTesting.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace winsock {
namespace {

// Each test starts the library once in SetUp, and starts are counted, so a test may start or end
// it further times without spoiling the next. Sockets a test leaves open need no closing of their
// own, since the last WSACleanup closes them.
class SocketLibrary : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(WSAStartup(WINSOCK_VERSION, &m_data), 0); }
    void TearDown() override
    {
        // The default table goes back before anything else. A test that replaces calls and stops
        // early at a failed ASSERT would otherwise leave its stubs in place, and the next SetUp
        // would meet a WSAStartup that fails.
        SetSocketCalls(DefaultSocketCalls());
        // WSACleanup gives 0 while a start is outstanding and SOCKET_ERROR once none is. After a
        // test that started a second time the body runs twice over; after one that has ended the
        // library itself, the first call stops the loop.
        while (WSACleanup() == 0) { }
    }

    WSADATA m_data {};
};

// The low byte of a version is the major number: 0x0001 asks for 1.0 and is refused, while 0x0202
// asks for 2.2 and is answered with 1.1, the highest on offer. That second successful start is
// undone by TearDown's loop.
TEST_F(SocketLibrary, StartupGivesVersionOneOneAndRefusesOlderOnes)
{
    EXPECT_EQ(m_data.wVersion, 0x0101);
    WSADATA data {};
    EXPECT_EQ(WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(0x0202, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    // WSAStartup returns its error directly, where the other calls return SOCKET_ERROR and leave
    // the reason to WSAGetLastError.
    EXPECT_EQ(WSAStartup(WINSOCK_VERSION, nullptr), WSAEFAULT);
}

TEST_F(SocketLibrary, TheLastCleanupClosesEverySocketAndCallsFailUntilStarted)
{
    // Counted after SetUp's start, so whatever the library holds open for itself is in the figure
    // before and after.
    int before = OpenDescriptorCount();
    ASSERT_EQ(WSAStartup(WINSOCK_VERSION, &m_data), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    // The start count goes from two to one here, which must leave the socket open; the next
    // WSACleanup takes it to zero and closes the socket, though closesocket was not called.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(OpenDescriptorCount(), before + 1) << "started twice, ended once";
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(OpenDescriptorCount(), before);

    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // Cleared before each further call, so that WSANOTINITIALISED must come from the call just
    // made and cannot be left over from the one before.
    WSASetLastError(0);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    // The number once named a socket, but the check for a started library comes first: the error
    // is WSANOTINITIALISED and not WSAENOTSOCK.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(SocketLibrary, SocketsAreCloseOnExecAndOnlyTheLibrarysOwnAreTaken)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_TRUE(IsCloseOnExec(s));
    EXPECT_FALSE(IsNonBlocking(s));

    // Descriptors the library did not open, standard input among them, are
    // no sockets of its own: they are refused and left open.
    int before = OpenDescriptorCount();
    // Three ways to be foreign: the invalid value, a descriptor that belongs to the process, and a
    // number well above the last one handed out. Were descriptor 0 closed by mistake, the count
    // after the loop would be one short.
    for (SOCKET other : { INVALID_SOCKET, SOCKET { 0 }, s + 1000 }) {
        WSASetLastError(0);
        EXPECT_EQ(closesocket(other), SOCKET_ERROR) << other;
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK) << other;
        EXPECT_EQ(send(other, "x", 1, 0), SOCKET_ERROR) << other;
    }
    EXPECT_EQ(OpenDescriptorCount(), before);

    // One argument is wrong in each of these calls: the family, then the type, then a protocol
    // that does not go with a stream. Each mistake has its own error code.
    EXPECT_EQ(socket(AF_UNSPEC, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    EXPECT_EQ(socket(AF_INET, 3, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_UDP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEPROTONOSUPPORT);
    EXPECT_EQ(closesocket(s), 0);
    // The number leaves the library's own set at the first close. Handing it to the system a
    // second time could close an unrelated descriptor that has taken the number since.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR) << "closed already";
}

TEST_F(SocketLibrary, ConnectReachesAListenerAndFailsWhereNoneListens)
{
    LoopbackPeer peer;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(ConnectTo(s, peer.port()), 0) << WSAGetLastError();
    // The connect above can succeed before this accept, because the system finishes the handshake
    // for a listening socket and queues the connection.
    peer.accept();
    EXPECT_EQ(send(s, "hello", 5, 0), 5);
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "hello"; }));

    // A bound socket that never listens holds a port nobody answers on.
    unsigned short deadPort = 0;
    // The socket itself is not kept, but it stays open until TearDown's last WSACleanup. That
    // holds the port, so nothing else can start listening there before the connect below.
    ASSERT_NE(BoundSocket(SOCK_STREAM, &deadPort), INVALID_SOCKET);
    SOCKET t = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(ConnectTo(t, deadPort), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    sockaddr_in shortAddress = LoopbackAddress(peer.port());
    // Eight bytes are fewer than the 16 of a sockaddr_in. The length is refused as WSAEFAULT,
    // although the address itself names a port with a listener.
    EXPECT_EQ(connect(t, reinterpret_cast<const sockaddr*>(&shortAddress), 8), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(SocketLibrary, ABlockingConnectInterruptedBySignalsStillConnects)
{
    // With a backlog of 0 the listener queues one connection and drops the
    // SYN of the next, so the second connect blocks until the peer accepts
    // the first and the SYN is sent again (after about a second).
    LoopbackPeer peer({ .backlog = 0 });
    SOCKET first = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(ConnectTo(first, peer.port()), 0);
    SOCKET second = socket(AF_INET, SOCK_STREAM, 0);
    int result;
    {
        // The accept is handed to the storm because this thread sits in the connect until the
        // queue has room; written after the connect, it would come too late to help. By POSIX an
        // interrupted connect goes on in the background, so the library has to see the attempt
        // through and not report the interruption.
        SignalStorm storm(20, [&] { peer.accept(); });
        result = ConnectTo(second, peer.port());
    }
    // With fewer signals than that the connect may have returned at once, and its success would
    // say nothing about interruptions.
    EXPECT_GE(SignalStorm::Delivered(), 20) << "the connect was not kept waiting";
    ASSERT_EQ(result, 0) << WSAGetLastError();
    EXPECT_EQ(send(second, "x", 1, 0), 1);
}

TEST_F(SocketLibrary, SendToAPeerThatResetFailsAndTheProcessLives)
{
    LoopbackPeer peer;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(ConnectTo(s, peer.port()), 0);
    peer.accept();
    peer.reset();
    ASSERT_TRUE(peer.waitIdle());
    fd_set readable {};
    // This fd_set is Winsock's, a count and an array of sockets, not a bit mask. The first
    // argument of select is ignored there, so 0 does not mean "no sockets" as it would under
    // POSIX.
    readable.fd_count = 1;
    readable.fd_array[0] = s;
    timeval limit { 5, 0 };
    // A reset makes a socket readable. Without this wait the first send could leave before the
    // reset arrives and succeed.
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &limit), 1) << "the reset arrives";

    // The first send meets the reset; the second meets a closed connection,
    // which raises SIGPIPE unless the library prevents it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(send(s, "x", 1, 0), SOCKET_ERROR);
        // The system tells the two cases apart, a reset first and a broken pipe afterwards, but
        // both must come out as WSAECONNRESET.
        EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    }
}

TEST_F(SocketLibrary, TheSendQueueHoldsWhatThePeerHasNotTaken)
{
    LoopbackPeer peer(LoopbackPeer::Options { 4096, 16 });
    peer.accept();
    peer.stopReading();
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(ConnectTo(s, peer.port()), 0);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    u_long queued = 1;
    ASSERT_EQ(ioctlsocket(s, FIONWRITE, &queued), 0);
    EXPECT_EQ(queued, 0u);

    // More than the peer's buffers hold, less than ours: the rest waits on
    // our side, and the blocking sends return.
    const std::string bytes = Pattern(16 * 1024);
    int sent = 0;
    // A send may take part of what it is given, so the loop goes on from what was sent. The
    // assertion also ends the loop on an error or a 0, which would otherwise repeat without
    // progress.
    while (sent < static_cast<int>(bytes.size())) {
        int result = send(s, bytes.data() + sent, static_cast<int>(bytes.size()) - sent, 0);
        ASSERT_GT(result, 0);
        sent += result;
    }
    ASSERT_EQ(ioctlsocket(s, FIONWRITE, &queued), 0);
    // How the 16,384 bytes divide between the two ends depends on the system's buffers, so the
    // test checks bounds and no exact figure: something waits here, and no more than was sent.
    EXPECT_GT(queued, 0u);
    EXPECT_LE(queued, bytes.size());
    peer.resumeReading();
    // An empty queue shows that the other end's system has taken the bytes, not that the peer has
    // read them, hence the separate wait for the received size.
    EXPECT_TRUE(peer.waitUntil([&] { return ioctlsocket(s, FIONWRITE, &queued) == 0 && queued == 0; }));
    EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() == bytes.size(); }));

    struct Refusal {
        SOCKET socket;
        long command;
        u_long* argument;
        int error;
    };
    // Each row breaks one thing and keeps the other two valid: the command, the pointer for the
    // result, then the socket. So the error can be traced to that one fault.
    const Refusal refusals[] = {
        { s, 0x40047307, &queued, WSAEINVAL },
        { s, FIONWRITE, nullptr, WSAEFAULT },
        { s + 1000, FIONWRITE, &queued, WSAENOTSOCK },
    };
    for (const Refusal& refusal : refusals) {
        WSASetLastError(0);
        EXPECT_EQ(ioctlsocket(refusal.socket, refusal.command, refusal.argument), SOCKET_ERROR) << refusal.command;
        EXPECT_EQ(WSAGetLastError(), refusal.error) << refusal.command;
    }
    closesocket(s);
}

TEST_F(SocketLibrary, NoDescriptorIsLeftAfterAThousandCycles)
{
    LoopbackPeer peer;
    unsigned short deadPort = 0;
    ASSERT_NE(BoundSocket(SOCK_STREAM, &deadPort), INVALID_SOCKET);
    // Taken after the peer and the socket on the dead port exist, since both stay open to the end.
    // One descriptor lost per cycle would show as 1,000 more, one lost per watched connection as
    // 500.
    int before = OpenDescriptorCount();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(s, INVALID_SOCKET);
        // Every other cycle connects and is watched; the rest are refused.
        bool toPeer = cycle % 2 == 0;
        // One comparison covers both kinds of cycle: the connect must succeed for the peer's port
        // and must fail for the dead one.
        ASSERT_EQ(ConnectTo(s, toPeer ? peer.port() : deadPort) == 0, toPeer) << cycle;
        if (toPeer) {
            // The watch is not withdrawn before the close, so closesocket has to release whatever
            // watching took as well.
            ASSERT_EQ(WSAAsyncSelect(s, nullptr, WM_USER + 4, FD_READ | FD_OOB | FD_CLOSE), 0);
        }
        ASSERT_EQ(closesocket(s), 0);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(SocketLibrary, NameLookupGivesAnIpv4EntryOrNull)
{
    struct Case {
        const char* name;
        bool found;
    };
    // The .invalid domain is reserved and never resolves, so those rows need no particular
    // network. The second spelling, in capitals and with the final dot of a full name, must fail
    // in the same way.
    for (const Case& c : { Case { "localhost", true }, Case { "127.0.0.1", true },
             Case { "nonexistent.invalid", false }, Case { "NONEXISTENT.INVALID.", false }, Case { "", false } }) {
        WSASetLastError(0);
        hostent* host = gethostbyname(c.name);
        if (!c.found) {
            EXPECT_EQ(host, nullptr) << c.name;
            EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND) << c.name;
            continue;
        }
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_EQ(host->h_addrtype, AF_INET);
        EXPECT_EQ(host->h_length, 4);
        ASSERT_NE(host->h_addr_list[0], nullptr);
        EXPECT_EQ(std::memcmp(host->h_addr_list[0], "\x7f\x00\x00\x01", 4), 0) << c.name;
    }
    EXPECT_EQ(gethostbyname(nullptr), nullptr);
}

// The family and address of a getaddrinfo entry, as text: "4 127.0.0.1:80".
std::string EntryText(const addrinfo* entry)
{
    // An IPv6 entry reads as family, address, port, scope and record length: "6 ::1:80%0 28". The
    // address is told only as loopback or "other", which is all the expected texts need.
    if (entry->ai_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
        const in6_addr loopback { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } };
        bool isLoopback = std::memcmp(&v6->sin6_addr, &loopback, sizeof loopback) == 0;
        return std::string("6 ") + (isLoopback ? "::1" : "other") + ":" + std::to_string(ntohs(v6->sin6_port)) + "%"
            + std::to_string(v6->sin6_scope_id) + " " + std::to_string(entry->ai_addrlen);
    }
    // Whatever is not AF_INET6 is read as a sockaddr_in, so an entry of a third family must not be
    // passed in. inet_ntoa's text lies in a shared buffer and is copied into the string at once.
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    return std::string("4 ") + inet_ntoa(v4->sin_addr) + ":" + std::to_string(ntohs(v4->sin_port)) + " "
        + std::to_string(entry->ai_addrlen);
}

TEST_F(SocketLibrary, GetAddrInfoGivesEachAddressOfANodeOrTheResolversReason)
{
    struct Case {
        const char* node;
        const char* service;
        int family;
        int flags;
        int result;
        std::vector<std::string> entries; // for SOCK_STREAM
    };
    // "localhost" is asked for as AF_INET in the first row, so a machine that also lists ::1 for
    // it still gives one entry. In "fe80::1%lo" the zone becomes scope 1, the index of the
    // loopback interface. With AI_NUMERICHOST "localhost" is not looked up and fails as no numeric
    // address.
    for (const Case& c : {
             Case { "localhost", "7", AF_INET, 0, 0, { "4 127.0.0.1:7 16" } },
             Case { "127.0.0.1", nullptr, AF_UNSPEC, 0, 0, { "4 127.0.0.1:0 16" } },
             Case { "::1", "80", AF_UNSPEC, AI_NUMERICHOST, 0, { "6 ::1:80%0 28" } },
             Case { "fe80::1%lo", nullptr, AF_INET6, AI_NUMERICHOST, 0, { "6 other:0%1 28" } },
             Case { "localhost", nullptr, AF_UNSPEC, AI_NUMERICHOST, EAI_NONAME, {} },
             Case { "::1", nullptr, AF_INET, 0, EAI_NODATA, {} },
             Case { "nonexistent.invalid", nullptr, AF_UNSPEC, 0, EAI_NONAME, {} },
             Case { "127.0.0.1", "no-such-service", AF_UNSPEC, 0, EAI_SERVICE, {} },
             Case { "127.0.0.1", "7", AF_UNSPEC, 0x10000, EAI_BADFLAGS, {} },
             Case { "127.0.0.1", "7", 99, 0, EAI_FAMILY, {} },
             Case { nullptr, nullptr, AF_UNSPEC, 0, EAI_NONAME, {} },
         }) {
        SCOPED_TRACE(std::string(c.node ? c.node : "(null)") + " " + (c.service ? c.service : "(null)"));
        addrinfo hints {};
        hints.ai_family = c.family;
        // Without a socket type getaddrinfo lists the same address once for each type it supports,
        // and the single expected entries would not match.
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = c.flags;
        // Points at something that is no result, so that the null expected after a failure must
        // have been stored by the call.
        addrinfo* found = reinterpret_cast<addrinfo*>(&hints);
        WSASetLastError(0);
        EXPECT_EQ(getaddrinfo(c.node, c.service, &hints, &found), c.result);
        if (c.result != 0) {
            // The reason is given twice, as the return value and as the last error, with the same
            // number.
            EXPECT_EQ(WSAGetLastError(), c.result);
            EXPECT_EQ(found, nullptr);
            continue;
        }
        std::vector<std::string> entries;
        for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
            EXPECT_EQ(entry->ai_socktype, SOCK_STREAM);
            entries.push_back(EntryText(entry));
        }
        EXPECT_EQ(entries, c.entries);
        freeaddrinfo(found);
    }
}

TEST_F(SocketLibrary, GetAddrInfoListsCanBeJoinedAndAreFreedEntryByEntry)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_CANONNAME;
    addrinfo* first = nullptr;
    addrinfo* second = nullptr;
    ASSERT_EQ(getaddrinfo("::1", nullptr, &hints, &first), 0);
    ASSERT_EQ(getaddrinfo("127.0.0.1", nullptr, &hints, &second), 0);
    ASSERT_NE(first->ai_canonname, nullptr);
    EXPECT_STREQ(first->ai_canonname, "::1");
    // Joining writes over ai_next, which loses nothing because a numeric address with a fixed
    // socket type gives one entry. The freeing must then follow the links across both lists and
    // release each entry with its own address and name, not a whole list as one block.
    first->ai_next = second;
    EXPECT_EQ(EntryText(first->ai_next), "4 127.0.0.1:0 16");
    // The sanitizers' build sees a leak or a double free here.
    freeaddrinfo(first);
    freeaddrinfo(nullptr);

    hints.ai_flags = 0;
    addrinfo* result = &hints;
    // This ends the start made in SetUp. The call below must then fail and also clear the result
    // pointer, which was set to a non-null value for that purpose.
    ASSERT_EQ(WSACleanup(), 0);
    EXPECT_EQ(getaddrinfo("localhost", nullptr, &hints, &result), WSANOTINITIALISED);
    EXPECT_EQ(result, nullptr);
}

TEST_F(SocketLibrary, AStreamSocketConnectsOverIpv6)
{
    if (!AfxTestIpv6LoopbackAvailable())
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    LoopbackPeer peer(LoopbackPeer::Options { .ipv6 = true });
    SOCKET s = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_TRUE(IsCloseOnExec(s));
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(peer.port());
    // With the other fifteen bytes zero, a last byte of 1 makes the address ::1.
    address.sin6_addr.s6_addr[15] = 1;
    // 27 bytes instead of 28. The refusal must leave the socket unused, because the full record is
    // connected on the same one next.
    EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address - 1), SOCKET_ERROR)
        << "a record cut short";
    ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << WSAGetLastError();
    peer.accept();
    // The length is given because the text begins with a NUL, at which a plain literal would end.
    // NUL, 0xff and CR LF are bytes that handling the stream as text would change.
    peer.send(std::string("\0\xff\r\n", 4));
    EXPECT_EQ(send(s, "hello", 5, 0), 5);
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "hello"; }));
    char buffer[8] = {};
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), std::string("\0\xff\r\n", 4));
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(SocketLibrary, AnIpv6ListenerBindsAcceptsAndNamesItsAddressesInTheirFamily)
{
    if (!AfxTestIpv6LoopbackAvailable())
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    SOCKET listener = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr.s6_addr[15] = 1;
    // Port 0 lets the system choose; getsockname below tells which one it took.
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << WSAGetLastError();
    ASSERT_EQ(listen(listener, 4), 0);
    sockaddr_in shortRecord {};
    int length = sizeof shortRecord;
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&shortRecord), &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT) << "16 bytes hold no IPv6 address";
    sockaddr_in6 bound {};
    // The length is read as the room available and written as the size used, so it is set again
    // before each call that takes it.
    length = sizeof bound;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(length, static_cast<int>(sizeof bound));
    EXPECT_EQ(bound.sin6_family, AF_INET6);
    EXPECT_NE(bound.sin6_port, 0);

    LoopbackPeer client;
    client.connect(ntohs(bound.sin6_port), true);
    ASSERT_TRUE(client.waitIdle());
    ASSERT_EQ(client.connectError(), 0);
    // A record too short takes no connection: it is there for the next.
    length = sizeof shortRecord;
    // The room is checked before a connection is taken from the queue. Checked afterwards, the
    // client would be lost to an accept that reports failure.
    EXPECT_EQ(accept(listener, reinterpret_cast<sockaddr*>(&shortRecord), &length), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    sockaddr_in6 from {};
    length = sizeof from;
    SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&from), &length);
    ASSERT_NE(accepted, INVALID_SOCKET) << WSAGetLastError();
    EXPECT_EQ(from.sin6_family, AF_INET6);
    // The port shows that this is the very connection the client made, and that the refused accept
    // did not use it up.
    EXPECT_EQ(ntohs(from.sin6_port), client.localPort());
    char text[INET6_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET6, &from.sin6_addr, text, sizeof text), "::1");
    client.send("six");
    char buffer[4] = {};
    // Three bytes go into a zeroed buffer of four, so the last zero ends the string compared
    // below.
    EXPECT_EQ(recv(accepted, buffer, sizeof buffer, 0), 3);
    EXPECT_STREQ(buffer, "six");

    // Bound to every address with IPV6_V6ONLY off, it takes IPv4 clients as
    // IPv4-mapped addresses.
    SOCKET any = socket(AF_INET6, SOCK_STREAM, 0);
    const int off = 0;
    // The option has to be set before the bind, as the system does not let it change on a bound
    // socket.
    ASSERT_EQ(setsockopt(any, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off), 0);
    EXPECT_EQ(setsockopt(any, IPPROTO_IPV6, IPV6_V6ONLY, nullptr, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // An address of all zeros stands for every local address, and port 0 again leaves the choice
    // to the system.
    sockaddr_in6 everywhere {};
    everywhere.sin6_family = AF_INET6;
    ASSERT_EQ(bind(any, reinterpret_cast<const sockaddr*>(&everywhere), sizeof everywhere), 0);
    ASSERT_EQ(listen(any, 4), 0);
    length = sizeof bound;
    ASSERT_EQ(getsockname(any, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    LoopbackPeer four;
    four.connect(ntohs(bound.sin6_port));
    ASSERT_TRUE(four.waitIdle());
    length = sizeof from;
    ASSERT_NE(accept(any, reinterpret_cast<sockaddr*>(&from), &length), INVALID_SOCKET);
    EXPECT_STREQ(inet_ntop(AF_INET6, &from.sin6_addr, text, sizeof text), "::ffff:127.0.0.1");
}

TEST_F(SocketLibrary, AddressTextsBothWays)
{
    struct Case {
        int family;
        const char* text;
        int result; // of inet_pton
        const char* shown; // by inet_ntop, for a text that is an address
    };
    // A result of 0 means the text is no address of that family, and such rows have nothing to
    // show. Accepted texts come back in shortest lower-case form: "2001:DB8::0:1" is shown as
    // "2001:db8::1".
    for (const Case& c : {
             Case { AF_INET, "127.0.0.1", 1, "127.0.0.1" },
             Case { AF_INET, "127.1", 0, nullptr }, // only a.b.c.d, unlike inet_addr
             Case { AF_INET, "1.2.3.256", 0, nullptr },
             Case { AF_INET, "::1", 0, nullptr },
             Case { AF_INET6, "::1", 1, "::1" },
             Case { AF_INET6, "0:0:0:0:0:0:0:0", 1, "::" },
             Case { AF_INET6, "2001:DB8::0:1", 1, "2001:db8::1" },
             Case { AF_INET6, "::ffff:10.1.2.3", 1, "::ffff:10.1.2.3" },
             Case { AF_INET6, "127.0.0.1", 0, nullptr },
             Case { AF_INET6, "[::1]", 0, nullptr },
         }) {
        unsigned char address[16] = {};
        EXPECT_EQ(inet_pton(c.family, c.text, address), c.result) << c.text;
        if (!c.shown)
            continue;
        char text[INET6_ADDRSTRLEN];
        EXPECT_STREQ(inet_ntop(c.family, address, text, sizeof text), c.shown) << c.text;
        // The size given is the length of the text alone. For "::1" that is 3, where 4 are needed
        // with the terminating NUL.
        EXPECT_EQ(inet_ntop(c.family, address, text, std::strlen(c.shown)), nullptr) << "no room for the NUL";
        EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    }
    unsigned char address[16];
    // A family that is not supported gives -1 and sets an error, unlike the 0 for a malformed
    // text.
    EXPECT_EQ(inet_pton(AF_UNSPEC, "::1", address), -1);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    char text[INET6_ADDRSTRLEN];
    EXPECT_EQ(inet_ntop(AF_INET6, nullptr, text, sizeof text), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// Receives what asynchronous requests post.
class RequestWnd : public CWnd {
public:
    // Messages in order of arrival. The first value is the request's handle for a look-up and the
    // socket for WSAAsyncSelect; the second is the packed reply, left for the test to take apart.
    std::vector<std::pair<WPARAM, LPARAM>> done;

    LRESULT OnDone(WPARAM wParam, LPARAM lParam)
    {
        done.emplace_back(wParam, lParam);
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

// One message serves the look-ups and the socket notices alike; the tests tell them apart by using
// a window for one kind at a time.
constexpr UINT WM_LOOKED_UP = WM_USER + 9;

BEGIN_MESSAGE_MAP(RequestWnd, CWnd)
ON_MESSAGE(WM_LOOKED_UP, OnDone)
END_MESSAGE_MAP()

// The look-ups the library's threads have finished, through the seam.
std::atomic<int> g_lookupsDone = 0;

TEST_F(SocketLibrary, AnAsynchronousLookUpPostsItsOutcomeOnceAndNothingWhenWithdrawn)
{
    SocketCalls calls = DefaultSocketCalls();
    calls.getaddrinfo = [](const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
        int error = DefaultSocketCalls().getaddrinfo(node, service, hints, result);
        // Counted after the real look-up returns and on the library's thread, which is why the
        // counter is atomic. It is global because a replacement cannot capture anything.
        ++g_lookupsDone;
        return error;
    };
    SetSocketCalls(calls);
    g_lookupsDone = 0;
    RequestWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_INET;

    addrinfo* found = nullptr;
    HANDLE found1 = WSAAsyncGetAddrInfo(wnd.m_hWnd, WM_LOOKED_UP, "localhost", "7", &hints, &found);
    // Set to a non-null value so that the null checked later must have been stored for the failed
    // look-up.
    addrinfo* missing = &hints;
    HANDLE missing1 = WSAAsyncGetAddrInfo(wnd.m_hWnd, WM_LOOKED_UP, "nonexistent.invalid", nullptr, &hints, &missing);
    ASSERT_NE(found1, nullptr);
    ASSERT_NE(missing1, nullptr);
    EXPECT_NE(found1, missing1);
    EXPECT_EQ(found, nullptr) << "filled only as the message is posted";
    ASSERT_TRUE(AfxPumpUntil([&] { return wnd.done.size() == 2; }));
    // The two look-ups may finish in either order, so each reply is matched to its request by
    // handle and not by position.
    for (const auto& [handle, reply] : wnd.done) {
        if (reinterpret_cast<HANDLE>(handle) == found1) {
            EXPECT_EQ(WSAGETASYNCERROR(reply), 0);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(EntryText(found), "4 127.0.0.1:7 16");
        } else {
            EXPECT_EQ(reinterpret_cast<HANDLE>(handle), missing1);
            EXPECT_EQ(WSAGETASYNCERROR(reply), WSAHOST_NOT_FOUND);
            EXPECT_EQ(missing, nullptr);
        }
    }
    // A list that was delivered belongs to the caller, who frees it just as after a direct
    // getaddrinfo.
    freeaddrinfo(found);

    // Withdrawn, or for a window that went: nothing is posted, and what was
    // found is freed (the sanitizers' build sees a leak).
    addrinfo* withdrawn = nullptr;
    HANDLE withdrawn1 = WSAAsyncGetAddrInfo(wnd.m_hWnd, WM_LOOKED_UP, "localhost", nullptr, &hints, &withdrawn);
    // Withdrawn before the event loop runs again, so no message can have been handled. A handle
    // works for one withdrawal; the second is refused as unknown.
    EXPECT_EQ(WSACancelAsyncRequest(withdrawn1), 0);
    EXPECT_EQ(WSACancelAsyncRequest(withdrawn1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    RequestWnd gone;
    ASSERT_TRUE(gone.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    addrinfo* orphan = nullptr;
    ASSERT_NE(WSAAsyncGetAddrInfo(gone.m_hWnd, WM_LOOKED_UP, "localhost", nullptr, &hints, &orphan), nullptr);
    gone.DestroyWindow();
    // Four requests so far: found, missing, withdrawn and orphan. The last two still run to their
    // end, and waiting for them is what gives the check for silence a meaning.
    ASSERT_TRUE(AfxPumpUntil([&] { return g_lookupsDone == 4; }));
    // The counter rises before the library has dealt with the result, so pending events are run,
    // and run again, to let a message posted by mistake arrive.
    AfxPumpPending();
    AfxPumpPending();
    EXPECT_EQ(wnd.done.size(), 2u);
    EXPECT_EQ(withdrawn, nullptr);
    EXPECT_EQ(orphan, nullptr);
    // A window that is already gone is refused at once with a null handle, unlike one destroyed
    // while its look-up was under way.
    EXPECT_EQ(WSAAsyncGetAddrInfo(gone.m_hWnd, WM_LOOKED_UP, "localhost", nullptr, &hints, &orphan), nullptr);
}

// Asks without waiting, since the timeout is zero. An error from select gives false too, because
// only a count of exactly one passes.
bool IsWritableNow(SOCKET s)
{
    winsock::fd_set writable {};
    writable.fd_count = 1;
    writable.fd_array[0] = s;
    const winsock::timeval now {};
    return select(0, nullptr, &writable, nullptr, &now) == 1;
}

TEST_F(SocketLibrary, ANonBlockingConnectIsWritableOnceItSucceedsAndAWatchStartedLaterTellsItsEnd)
{
    LoopbackPeer peer;
    RequestWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    u_long on = 1;

    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    // On the loopback a non-blocking connect may finish at once or be left pending; both are in
    // order, and the wait for writability below covers either.
    if (ConnectTo(s, peer.port()) != 0) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    EXPECT_TRUE(AfxPumpUntil([&] { return IsWritableNow(s); }));
    // Connected as far as the library knows: watched, it reads and closes.
    peer.accept();
    peer.send("hi");
    peer.close();
    ASSERT_EQ(WSAAsyncSelect(s, wnd.m_hWnd, WM_LOOKED_UP, FD_READ | FD_CLOSE), 0);
    ASSERT_TRUE(AfxPumpUntil([&] { return !wnd.done.empty(); }));
    // The peer sends before it closes, so the data has to be announced first.
    EXPECT_EQ(WSAGETSELECTEVENT(wnd.done[0].second), FD_READ);

    // Refused: never writable, and FD_CONNECT tells the error, though the
    // watch began after the connect.
    unsigned short deadPort = 0;
    ASSERT_NE(BoundSocket(SOCK_STREAM, &deadPort), INVALID_SOCKET);
    SOCKET t = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(ioctlsocket(t, FIONBIO, &on), 0);
    // The call reports only that the attempt is pending; the refusal itself is kept for the
    // notice.
    EXPECT_EQ(ConnectTo(t, deadPort), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    RequestWnd refused;
    ASSERT_TRUE(refused.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    ASSERT_EQ(WSAAsyncSelect(t, refused.m_hWnd, WM_LOOKED_UP, FD_CONNECT), 0);
    ASSERT_TRUE(AfxPumpUntil([&] { return !refused.done.empty(); }));
    // The whole value is compared: the event in the low word and the error in the high word.
    EXPECT_EQ(refused.done[0].second, WSAMAKESELECTREPLY(FD_CONNECT, WSAECONNREFUSED));
    // The system reports a failed connect as writable as well, so the library has to tell the two
    // outcomes apart for select.
    EXPECT_FALSE(IsWritableNow(t));
}

TEST_F(SocketLibrary, IoctlSocketSwitchesBlockingUnlessNotificationsAreAskedFor)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    u_long on = 1;
    u_long off = 0;
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    EXPECT_TRUE(IsNonBlocking(s));
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &off), 0);
    EXPECT_FALSE(IsNonBlocking(s));
    EXPECT_EQ(ioctlsocket(s, 0x40047307, &off), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(ioctlsocket(s, FIONBIO, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    RequestWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, nullptr, 0));
    ASSERT_EQ(WSAAsyncSelect(s, wnd.m_hWnd, WM_LOOKED_UP, FD_CONNECT), 0);
    // Notifications need a non-blocking socket, so switching back is refused while a watch is set,
    // and the socket's mode must not have changed.
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &off), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_TRUE(IsNonBlocking(s));
    // An empty mask ends the watch but does not make the socket blocking again; that takes the
    // FIONBIO call that follows, which is now allowed.
    ASSERT_EQ(WSAAsyncSelect(s, wnd.m_hWnd, 0, 0), 0);
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &off), 0);
    EXPECT_FALSE(IsNonBlocking(s));
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(SocketLibrary, DottedAddressesAndByteOrder)
{
    struct Case {
        const char* text;
        u_long hostOrder;
    };
    // The last part fills the bytes that remain: 515 is 2 * 256 + 3 and gives .2.3, and 66051 is
    // 65536 + 2 * 256 + 3 and gives .1.2.3. A leading 0 means octal, so "08" fails on its 8.
    for (const Case& c : {
             Case { "127.0.0.1", 0x7F000001 },
             Case { "10.1.2.3", 0x0A010203 },
             Case { "10.1.2.3 trailing", 0x0A010203 }, // the classic parse stops at white space
             Case { "10.1.515", 0x0A010203 }, // a.b.c: the last part fills 16 bits
             Case { "10.66051", 0x0A010203 }, // a.b: 24 bits
             Case { "167838211", 0x0A010203 }, // a: all 32
             Case { "0x0a.01.0x2.03", 0x0A010203 }, // hexadecimal and octal parts
             Case { "1.2.3.256", INADDR_NONE },
             Case { "1.2.3.4.5", INADDR_NONE },
             Case { "1.2.3.x", INADDR_NONE },
             Case { "08.1.1.1", INADDR_NONE },
             Case { "host", INADDR_NONE },
             Case { "", INADDR_NONE },
         }) {
        u_long address = inet_addr(c.text);
        // A parsed address is in network order and is turned round before comparing; the failure
        // value is no address and is compared as it stands.
        EXPECT_EQ(c.hostOrder == INADDR_NONE ? address : ntohl(address), c.hostOrder) << c.text;
    }
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
    in_addr dotted {};
    dotted.s_addr = static_cast<std::uint32_t>(inet_addr("10.1.2.3"));
    EXPECT_STREQ(inet_ntoa(dotted), "10.1.2.3");

    u_short port = htons(0x1234);
    // Comparing bytes in memory instead of numbers makes the check hold whatever the machine's own
    // byte order.
    EXPECT_EQ(std::memcmp(&port, "\x12\x34", 2), 0) << "network order is big-endian";
    EXPECT_EQ(ntohs(port), 0x1234);
    auto address = static_cast<std::uint32_t>(htonl(0x0A010203));
    EXPECT_EQ(std::memcmp(&address, "\x0a\x01\x02\x03", 4), 0);
}

TEST_F(SocketLibrary, AnOptionWithoutAValueIsRefused)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    linger abortive { 1, 0 };
    // Each option is refused without a value and with one of 2 bytes, shorter than an int or a
    // linger, and then accepted with a full one. The last step shows that the refusals were about
    // the value and not the option.
    for (int option : { SO_LINGER, SO_REUSEADDR, SO_KEEPALIVE, SO_OOBINLINE }) {
        EXPECT_EQ(setsockopt(s, SOL_SOCKET, option, nullptr, 0), SOCKET_ERROR) << option;
        EXPECT_EQ(WSAGetLastError(), WSAEFAULT) << option;
        EXPECT_EQ(setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&on), 2), SOCKET_ERROR);
        // SO_LINGER takes a structure where the others take an int. Here it is on with a time of
        // zero, which makes a close reset the connection.
        const char* value
            = option == SO_LINGER ? reinterpret_cast<const char*>(&abortive) : reinterpret_cast<const char*>(&on);
        EXPECT_EQ(setsockopt(s, SOL_SOCKET, option, value, option == SO_LINGER ? sizeof abortive : sizeof on), 0)
            << option;
    }
    // The value is a good one this time, so the error can only concern the option.
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x1001, reinterpret_cast<const char*>(&on), sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

TEST_F(SocketLibrary, DatagramsTravelThroughSendToAndRecvFrom)
{
    unsigned short fromPort = 0;
    unsigned short toPort = 0;
    // The sending socket is bound as well, so its port is known and can be compared with the
    // sender that recvfrom reports.
    SOCKET from = BoundSocket(SOCK_DGRAM, &fromPort);
    SOCKET to = BoundSocket(SOCK_DGRAM, &toPort);
    ASSERT_NE(from, INVALID_SOCKET);
    ASSERT_NE(to, INVALID_SOCKET);
    sockaddr_in target = LoopbackAddress(toPort);
    ASSERT_EQ(sendto(from, "ping", 4, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target), 4);

    char buffer[16] = {};
    sockaddr_in sender {};
    int senderLength = sizeof sender;
    // The socket is blocking, so the call waits for the datagram. The length goes in as the room
    // in sender and comes back as the 16 bytes of an IPv4 address record.
    ASSERT_EQ(recvfrom(to, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength), 4);
    EXPECT_STREQ(buffer, "ping");
    EXPECT_EQ(ntohs(sender.sin_port), fromPort);
    EXPECT_EQ(senderLength, 16);
}

// Counts of the replaced calls; captureless replacements reach them here.
struct Counts {
    // Plain integers are enough, unlike the counter for look-ups, because the test makes these
    // calls on its own thread.
    int startup = 0;
    int socket = 0;
    int lookup = 0;
    int connect = 0;
    int send = 0;
} g_counts;

TEST_F(SocketLibrary, TheTableReplacesCallsToFailOrCountThem)
{
    LoopbackPeer peer;
    // Opened before the table changes, since socket itself is about to be replaced by a stub that
    // fails.
    SOCKET real = socket(AF_INET, SOCK_STREAM, 0);
    g_counts = {};
    // Starting from the defaults keeps the entries that are not replaced working.
    SocketCalls calls = DefaultSocketCalls();
    calls.WSAStartup = [](WORD, WSADATA*) {
        ++g_counts.startup;
        return WSASYSNOTREADY;
    };
    calls.socket = [](int, int, int) -> SOCKET {
        ++g_counts.socket;
        // A stub has to set the last error itself, as the real call would; its callers learn the
        // reason from WSAGetLastError.
        WSASetLastError(WSAEMFILE);
        return INVALID_SOCKET;
    };
    calls.gethostbyname = [](const char*) -> hostent* {
        ++g_counts.lookup;
        WSASetLastError(WSATRY_AGAIN);
        return nullptr;
    };
    calls.send = [](SOCKET, const char*, int, int) {
        ++g_counts.send;
        WSASetLastError(WSAENOBUFS);
        return SOCKET_ERROR;
    };
    // This one counts and hands on to the real library.
    calls.connect = [](SOCKET s, const sockaddr* name, int namelen) {
        ++g_counts.connect;
        // Goes through the default table and not through connect, which would look up the replaced
        // entry and call this function again without end.
        return DefaultSocketCalls().connect(s, name, namelen);
    };
    SetSocketCalls(calls);

    WSADATA data {};
    EXPECT_EQ(WSAStartup(WINSOCK_VERSION, &data), WSASYSNOTREADY);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSATRY_AGAIN);
    EXPECT_EQ(ConnectTo(real, peer.port()), 0);
    EXPECT_EQ(send(real, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
    EXPECT_EQ(g_counts.startup, 1);
    EXPECT_EQ(g_counts.socket, 1);
    EXPECT_EQ(g_counts.lookup, 1);
    // ConnectTo, an inline helper in a header, is counted too: it calls the library's connect and
    // so passes through the table.
    EXPECT_EQ(g_counts.connect, 1);
    EXPECT_EQ(g_counts.send, 1);

    SetSocketCalls(DefaultSocketCalls());
    // The failed send was a stub that did not touch the connection, so the same socket works once
    // the defaults are back. The counts standing at 1 show that the stubs are out of the way.
    EXPECT_EQ(send(real, "x", 1, 0), 1);
    SOCKET another = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(another, INVALID_SOCKET);
    EXPECT_EQ(g_counts.socket, 1);
    EXPECT_EQ(g_counts.send, 1);
}

} // namespace
} // namespace winsock
