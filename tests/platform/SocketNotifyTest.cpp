// Notifications of WSAAsyncSelect: what is posted, when it is posted again,
// and that nothing spins or outlives its socket.

#include "SocketHelpers.h"
#include "framework/Wnd.h"
#include "sockets/Sockets.h"
#include "support/LoopbackPeer.h"
#include "support/NamedCase.h"
#include "support/ProcessState.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace winsock {
namespace {

constexpr UINT WM_SOCKET_NOTIFY = WM_USER + 4;
// What the application asks for.
constexpr long kApplicationEvents = FD_READ | FD_OOB | FD_ACCEPT | FD_CLOSE;

// One notification taken apart: the socket comes in wParam, the event and the error code in the
// two halves of lParam.
struct Notice {
    SOCKET s;
    WORD event;
    WORD error;
    std::string bytes; // what the read after an FD_READ got
};

// A hidden window that records every notification; told to, it reads once
// for each FD_READ, as the log pane does.
class NoticeWnd : public CWnd {
public:
    // At 0 the window only records and the test decides when to call recv, which matters because a
    // recv is what lets the next FD_READ come.
    int nReadSize = 0;
    std::vector<Notice> notices;

    LRESULT OnSocketNotify(WPARAM wParam, LPARAM lParam)
    {
        Notice notice { static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam), {} };
        if (notice.event == FD_READ && nReadSize > 0) {
            // A single recv for each notice, never a loop: whatever is left over must bring
            // another FD_READ. An error or the end of the stream leaves the bytes empty.
            std::string buffer(nReadSize, '\0');
            int got = recv(notice.s, buffer.data(), nReadSize, 0);
            notice.bytes = buffer.substr(0, got > 0 ? got : 0);
        }
        notices.push_back(notice);
        return 0;
    }

    int Count(SOCKET s, long event) const
    {
        int count = 0;
        for (const Notice& notice : notices)
            count += notice.s == s && notice.event == event;
        return count;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NoticeWnd, CWnd)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
END_MESSAGE_MAP()

class SocketNotifications : public testing::Test {
protected:
    void SetUp() override
    {
        // Sockets work only between WSAStartup and WSACleanup, so this comes before any test makes
        // one.
        WSADATA data {};
        ASSERT_EQ(WSAStartup(WINSOCK_VERSION, &data), 0);
        ASSERT_TRUE(m_wnd.CreateEx(0, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, 0));
    }
    void TearDown() override { WSACleanup(); }

    // A library socket connected to the peer, accepted there.
    SOCKET Connected(LoopbackPeer& peer)
    {
        // The socket is not watched yet and therefore blocks, so the connect returns 0 once the
        // connection stands instead of WSAEWOULDBLOCK.
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(ConnectTo(s, peer.port()), 0);
        peer.accept();
        EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
        return s;
    }
    // Waits until the bytes have reached the socket, still blocking.
    bool WaitForUnread(SOCKET s, int length)
    {
        // MSG_PEEK copies the bytes without taking them, so the test's own reads still find them
        // all.
        std::string buffer(length, '\0');
        return LoopbackPeer::waitUntil([&] { return recv(s, buffer.data(), length, MSG_PEEK) == length; });
    }
    // Each call replaces the socket's earlier request, and a mask of 0 ends the watching. Watching
    // also makes the socket non-blocking.
    bool Watch(SOCKET s, long events) { return WSAAsyncSelect(s, m_wnd.m_hWnd, WM_SOCKET_NOTIFY, events) == 0; }
    bool WaitForNotices(std::size_t count)
    {
        // Satisfied by more notices than asked for, so tests that need an exact number check the
        // size afterwards.
        return LoopbackPeer::waitUntil([&] { return m_wnd.notices.size() >= count; });
    }
    // Runs the event loop for a while, to show that nothing more comes.
    static void RunQuietly(int ms = 150)
    {
        // The condition is never true, so the loop runs for the full time and delivers whatever is
        // posted meanwhile.
        AfxPumpUntil([] { return false; }, ms);
    }
    std::string BytesRead() const
    {
        std::string bytes;
        for (const Notice& notice : m_wnd.notices)
            bytes += notice.bytes;
        return bytes;
    }

    LoopbackPeer m_peer;
    NoticeWnd m_wnd;
};

TEST_F(SocketNotifications, ReadIsPostedOnceUntilRecvAndAgainWhileDataRemains)
{
    SOCKET s = Connected(m_peer);
    m_peer.send(Pattern(1500));
    // The data is there before the watching starts, so the notice has to come from what is waiting
    // and not from a new arrival.
    ASSERT_TRUE(WaitForUnread(s, 1500));
    ASSERT_TRUE(Watch(s, kApplicationEvents));
    EXPECT_TRUE(IsNonBlocking(s));

    ASSERT_TRUE(WaitForNotices(1));
    RunQuietly();
    ASSERT_EQ(m_wnd.notices.size(), 1u) << "no second FD_READ before a recv";
    char buffer[1024];
    // Takes 1,024 of 1,500 bytes. The 476 left over bring the second notice, and reading those
    // brings none.
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 1024);
    ASSERT_TRUE(WaitForNotices(2));
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 476);
    RunQuietly();
    ASSERT_EQ(m_wnd.notices.size(), 2u) << "nothing more once the data is read";
    for (const Notice& notice : m_wnd.notices) {
        EXPECT_EQ(notice.s, s);
        EXPECT_EQ(notice.event, FD_READ);
        EXPECT_EQ(notice.error, 0);
    }
    // With nothing left, the non-blocking socket reports an error at once instead of waiting.
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(SocketNotifications, ReadsAfterANoticeKeepTheStreamWholeAndInOrder)
{
    SOCKET s = Connected(m_peer);
    ASSERT_TRUE(Watch(s, kApplicationEvents));
    m_peer.send("first ");
    ASSERT_TRUE(WaitForNotices(1));
    // No recv has answered the first notice yet, so the stream now holds both pieces, twelve bytes
    // in all.
    m_peer.send("second");
    ASSERT_TRUE(m_peer.waitIdle());
    // A peek sees everything that has come, and takes nothing.
    char buffer[64] = {};
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return recv(s, buffer, 12, MSG_PEEK) == 12; }));
    EXPECT_EQ(std::string(buffer, 12), "first second");

    fd_set readable {};
    readable.fd_count = 1;
    readable.fd_array[0] = s;
    // A zero timeout makes select a mere poll: it has to find the waiting data at once, although
    // the socket is being watched as well.
    timeval now {};
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &now), 1);

    // Asking again, after a pause in the watching, announces what waits.
    RunQuietly(50);
    // Counted only after the loop has run for a while, so that the checks below measure from a
    // settled number.
    std::size_t before = m_wnd.notices.size();
    ASSERT_TRUE(Watch(s, 0));
    ASSERT_TRUE(Watch(s, kApplicationEvents));
    ASSERT_TRUE(WaitForNotices(before + 1));
    EXPECT_EQ(m_wnd.notices.back().event, FD_READ);

    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 12);
    EXPECT_EQ(std::string(buffer, 12), "first second");
    RunQuietly();
    EXPECT_EQ(m_wnd.notices.size(), before + 1) << "nothing more once the data is read";

    // Two reads in a row leave one notice for what remains.
    const std::string data = Pattern(3000);
    m_peer.send(data);
    ASSERT_TRUE(WaitForNotices(before + 2));
    std::string got(3000, '\0');
    // Two reads of 100 out of 3,000 bytes come with no event loop between them. They must leave
    // one further notice for the remaining 2,800, not one each.
    ASSERT_EQ(recv(s, got.data(), 100, 0), 100);
    ASSERT_EQ(recv(s, got.data() + 100, 100, 0), 100);
    RunQuietly();
    EXPECT_EQ(m_wnd.notices.size(), before + 3);
    EXPECT_EQ(recv(s, got.data() + 200, 2800, 0), 2800);
    EXPECT_EQ(got, data);
}

TEST_F(SocketNotifications, ReadingAllThatIsReadAheadInOneNoticeLeavesNoNoticeBehind)
{
    SOCKET s = Connected(m_peer);
    ASSERT_TRUE(Watch(s, kApplicationEvents));
    const std::string data = Pattern(10000);
    m_peer.send(data);
    ASSERT_TRUE(WaitForNotices(1));
    // What the library has read ahead is all there is, and recv takes it
    // without the system, a kilobyte at a time, each read posting nothing
    // that outlives the buffer.
    u_long ahead = 0;
    ASSERT_EQ(ioctlsocket(s, FIONREAD, &ahead), 0);
    EXPECT_EQ(ahead, data.size());
    std::string got;
    char buffer[1024];
    for (u_long left = ahead; left > 0;) {
        int n = recv(s, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
        ASSERT_EQ(ioctlsocket(s, FIONREAD, &left), 0);
    }
    EXPECT_EQ(got, data);
    RunQuietly();
    EXPECT_EQ(m_wnd.Count(s, FD_READ), 1) << "no FD_READ for bytes already read";

    // Reads that stop half-way leave one, for the rest; new data, another.
    m_peer.send(data);
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.Count(s, FD_READ) == 2; }));
    ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), 1024);
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.Count(s, FD_READ) == 3; }));
    ASSERT_EQ(ioctlsocket(s, FIONREAD, &ahead), 0);
    EXPECT_EQ(ahead, data.size() - 1024);
    // A socket nobody watches counts what the system holds.
    SOCKET plain = Connected(m_peer);
    m_peer.send("held by the system");
    ASSERT_TRUE(WaitForUnread(plain, 18));
    ASSERT_EQ(ioctlsocket(plain, FIONREAD, &ahead), 0);
    EXPECT_EQ(ahead, 18u);
}

// One way for the peer to end the connection, with what the client should see: the error in
// FD_CLOSE, the result of a recv afterwards, and whether the peer can still receive.
struct Ending : NamedCase<Ending> {
    void (LoopbackPeer::*end)();
    WORD closeError;
    int recvAfterClose;
    bool peerStillReads;
};

class ConnectionEnd : public SocketNotifications, public testing::WithParamInterface<Ending> { };

TEST_P(ConnectionEnd, EveryByteComesBeforeTheOneClose)
{
    const Ending& ending = GetParam();
    SOCKET s = Connected(m_peer);
    const std::string data = Pattern(5000);
    m_peer.sendSplit(data, { 1000, 3000 });
    (m_peer.*ending.end)();
    ASSERT_TRUE(m_peer.waitIdle());
    // All the bytes are in the socket before it is watched, so FD_CLOSE coming last is due to the
    // order of the notices and not to late data.
    ASSERT_TRUE(WaitForUnread(s, 5000));

    m_wnd.nReadSize = 1024;
    ASSERT_TRUE(Watch(s, kApplicationEvents));
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.Count(s, FD_CLOSE) > 0; }));
    EXPECT_EQ(BytesRead(), data);
    const Notice& last = m_wnd.notices.back();
    EXPECT_EQ(last.event, FD_CLOSE);
    EXPECT_EQ(last.error, ending.closeError);
    // 5,000 bytes take four reads of 1,024 and one of 904. With the one FD_CLOSE that makes the
    // six notices checked below.
    EXPECT_EQ(m_wnd.Count(s, FD_READ), 5) << "1,024 bytes a read";

    // A recv after the end re-enables nothing.
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), ending.recvAfterClose);
    // After a reset the recv fails with the same code that the close reported; after an orderly
    // end it returns 0.
    if (ending.recvAfterClose == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), ending.closeError);
    }
    RunQuietly();
    EXPECT_EQ(m_wnd.Count(s, FD_CLOSE), 1);
    EXPECT_EQ(m_wnd.notices.size(), 6u);

    // After a half-close the client can still be heard.
    if (ending.peerStillReads) {
        // The peer has ended only its own direction, so the client's sending side must still work
        // after FD_CLOSE.
        EXPECT_EQ(send(s, "bye", 3, 0), 3);
        EXPECT_TRUE(m_peer.waitUntil([&] { return m_peer.received() == "bye"; }));
    }
}

// Close and HalfClose look the same to the client, error 0 and an empty read; only the half-closed
// peer can still be sent something.
INSTANTIATE_TEST_SUITE_P(Endings, ConnectionEnd,
    testing::Values(Ending { "Close", &LoopbackPeer::close, 0, 0, false },
        Ending { "HalfClose", &LoopbackPeer::halfClose, 0, 0, true },
        Ending { "Reset", &LoopbackPeer::reset, WSAECONNRESET, SOCKET_ERROR, false }),
    CaseName());

TEST_F(SocketNotifications, EachUrgentByteGivesOneOobAndNothingSpins)
{
    SOCKET s = Connected(m_peer);
    ASSERT_TRUE(Watch(s, kApplicationEvents));
    m_peer.sendUrgent('!');
    ASSERT_TRUE(WaitForNotices(1));

    // A watcher that keeps waking on the urgent byte burns the whole wait.
    double cpuBefore = ProcessCpuMs();
    RunQuietly(300);
    double cpuSpent = ProcessCpuMs() - cpuBefore;
    // A watcher that spins would use about the whole 300 ms of processor time; one that sleeps
    // uses next to none.
    EXPECT_LT(cpuSpent, 100.0);
    ASSERT_EQ(m_wnd.notices.size(), 1u);
    EXPECT_EQ(m_wnd.notices[0].event, FD_OOB);

    char byte = 0;
    // The peek must leave the urgent byte in place for the real read after it, and a third read
    // then finds nothing.
    EXPECT_EQ(recv(s, &byte, 1, MSG_OOB | MSG_PEEK), 1);
    EXPECT_EQ(recv(s, &byte, 1, MSG_OOB), 1);
    EXPECT_EQ(byte, '!');
    EXPECT_EQ(recv(s, &byte, 1, MSG_OOB), SOCKET_ERROR) << "taken already";

    // The next urgent byte is announced afresh, and ordinary data around it
    // stays ordinary.
    m_peer.send("ab");
    m_peer.sendUrgent('?');
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.Count(s, FD_OOB) == 2; }));
    EXPECT_EQ(recv(s, &byte, 1, MSG_OOB), 1);
    EXPECT_EQ(byte, '?');
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.Count(s, FD_READ) == 1; }));
    char buffer[8];
    // Two bytes and not three: the urgent byte is kept out of the ordinary stream.
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    RunQuietly();
    EXPECT_EQ(m_wnd.Count(s, FD_OOB), 2);
}

TEST_F(SocketNotifications, AnUrgentByteRightAfterDataAlreadyAnnouncedIsAnnouncedToo)
{
    SOCKET s = Connected(m_peer);
    ASSERT_TRUE(Watch(s, kApplicationEvents));
    m_peer.send("abc");
    ASSERT_TRUE(WaitForNotices(1));
    // The urgent byte and more data come while nothing runs the event loop;
    // the read that follows must stop before the urgent byte's place.
    m_peer.sendUrgent('!');
    m_peer.send("def");
    ASSERT_TRUE(m_peer.waitIdleWithoutEvents());
    char buffer[16] = {};
    int first = recv(s, buffer, sizeof buffer, 0);
    // Six ordinary bytes have been sent and the buffer has room for 16, yet the read ends at the
    // urgent byte's place. "def" comes only with a later read.
    ASSERT_EQ(first, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    // The urgent byte arrived while FD_READ was already announced and unanswered, and it still has
    // to get a notice of its own.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.Count(s, FD_OOB) == 1; }));
    char urgent = 0;
    EXPECT_EQ(recv(s, &urgent, 1, MSG_OOB), 1);
    EXPECT_EQ(urgent, '!');
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return recv(s, buffer, sizeof buffer, MSG_PEEK) == 3; }));
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "def");
}

TEST_F(SocketNotifications, AcceptIsPostedUntilAcceptAndAcceptedSocketsInheritTheRequest)
{
    unsigned short port = 0;
    SOCKET listener = BoundSocket(SOCK_STREAM, &port);
    // Asked for before listen, so the request has to hold for a socket that does not listen yet.
    ASSERT_TRUE(Watch(listener, kApplicationEvents));
    ASSERT_EQ(listen(listener, 5), 0);
    SOCKET a = socket(AF_INET, SOCK_STREAM, 0);
    SOCKET b = socket(AF_INET, SOCK_STREAM, 0);
    // The system completes both connections while they wait in the listen queue, so neither
    // connect needs an accept first.
    ASSERT_EQ(ConnectTo(a, port), 0);
    ASSERT_EQ(ConnectTo(b, port), 0);
    // Sent before the accept: the data is already waiting when the accepted socket takes over the
    // listener's request.
    ASSERT_EQ(send(a, "hi", 2, 0), 2);

    ASSERT_TRUE(WaitForNotices(1));
    RunQuietly();
    // Two connections are waiting, but the second is not announced until accept has taken the
    // first.
    ASSERT_EQ(m_wnd.Count(listener, FD_ACCEPT), 1) << "once until accept";
    sockaddr_in from {};
    int fromLength = sizeof from;
    SOCKET first = accept(listener, reinterpret_cast<sockaddr*>(&from), &fromLength);
    ASSERT_NE(first, INVALID_SOCKET);
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_TRUE(IsNonBlocking(first));
    EXPECT_TRUE(IsCloseOnExec(first));

    // The second connection is announced; the first, accepted, reports the
    // data waiting on it.
    ASSERT_TRUE(LoopbackPeer::waitUntil(
        [&] { return m_wnd.Count(listener, FD_ACCEPT) == 2 && m_wnd.Count(first, FD_READ) == 1; }));
    SOCKET second = accept(listener, nullptr, nullptr);
    ASSERT_NE(second, INVALID_SOCKET);
    RunQuietly();
    EXPECT_EQ(m_wnd.Count(listener, FD_ACCEPT), 2);
    // Two accepts and one read. The second accepted socket has no data and so reports nothing.
    EXPECT_EQ(m_wnd.notices.size(), 3u);
}

TEST_F(SocketNotifications, ConnectAndWriteFollowTheAttemptAndABlockedSend)
{
    // A small receive buffer at a peer that does not read makes the sends below block after a
    // modest amount.
    LoopbackPeer peer({ .receiveBuffer = 4096 });
    peer.stopReading();
    peer.accept();
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_TRUE(Watch(s, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE));
    // The watched socket does not block, so the connect only starts here and its outcome arrives
    // as FD_CONNECT.
    EXPECT_EQ(ConnectTo(s, peer.port()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(WaitForNotices(2));
    EXPECT_EQ(m_wnd.notices[0].event, FD_CONNECT);
    EXPECT_EQ(m_wnd.notices[0].error, 0);
    EXPECT_EQ(m_wnd.notices[1].event, FD_WRITE);

    // Fill the buffers of both ends while the peer does not read.
    const std::string chunk(65536, 'w');
    std::size_t total = 0;
    int sent;
    // Sends until the socket accepts no more. The cap of 64 MB ends the loop if that never
    // happens, and the check below then fails instead of the test running on. A send may take part
    // of a chunk, so the amount actually taken is added.
    while ((sent = send(s, chunk.data(), static_cast<int>(chunk.size()), 0)) > 0 && total < (64u << 20))
        total += static_cast<std::size_t>(sent);
    ASSERT_EQ(sent, SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    RunQuietly();
    EXPECT_EQ(m_wnd.notices.size(), 2u) << "no FD_WRITE while sending is blocked";

    peer.resumeReading();
    ASSERT_TRUE(WaitForNotices(3));
    // FD_WRITE comes again only because a send was refused and there is room once more.
    EXPECT_EQ(m_wnd.notices[2].event, FD_WRITE);
    // Every byte counted as sent has to arrive, including those from partly accepted chunks.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() == total; }));
}

TEST_F(SocketNotifications, ARefusedConnectIsReportedWithItsError)
{
    unsigned short deadPort = 0;
    // Bound but not listening, and left open: the port stays taken, so no other program can answer
    // there and the connect is refused.
    ASSERT_NE(BoundSocket(SOCK_STREAM, &deadPort), INVALID_SOCKET);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_TRUE(Watch(s, FD_CONNECT | FD_WRITE | kApplicationEvents));
    EXPECT_EQ(ConnectTo(s, deadPort), SOCKET_ERROR);
    ASSERT_TRUE(WaitForNotices(1));
    RunQuietly();
    // A failed attempt gives FD_CONNECT alone, although write, read and close were asked for too.
    ASSERT_EQ(m_wnd.notices.size(), 1u);
    EXPECT_EQ(m_wnd.notices[0].event, FD_CONNECT);
    EXPECT_EQ(m_wnd.notices[0].error, WSAECONNREFUSED);
}

TEST_F(SocketNotifications, AClosedSocketsWatchingEndsWithIt)
{
    LoopbackPeer other;
    SOCKET old = Connected(m_peer);
    ASSERT_TRUE(Watch(old, kApplicationEvents));
    ASSERT_EQ(closesocket(old), 0);

    // The system hands out the lowest free number: the new socket takes the
    // old one's, and must not hear what the old one asked for.
    SOCKET reused = Connected(other);
    // Checks the premise of the test: without the same number, silence would prove nothing about
    // the old request.
    EXPECT_EQ(reused, old);
    EXPECT_FALSE(IsNonBlocking(reused));
    other.send("data");
    other.close();
    // Data has arrived and the peer has closed, both of which the old request covered. Any notice
    // now would come from the closed socket's watching.
    ASSERT_TRUE(WaitForUnread(reused, 4));
    RunQuietly();
    EXPECT_TRUE(m_wnd.notices.empty());

    // Watching stops too when asked with an empty mask.
    ASSERT_TRUE(Watch(reused, kApplicationEvents));
    // The waiting data could be announced at once, so withdrawing the request before the event
    // loop runs must also hold back anything already on its way.
    ASSERT_TRUE(Watch(reused, 0));
    RunQuietly();
    EXPECT_TRUE(m_wnd.notices.empty());
}

} // namespace
} // namespace winsock
