// TLS beneath the sockets calls: the handshake and the certificate checks,
// the decrypted stream under the notification rules, urgent data beside it,
// and the ends of the stream, with and without close_notify.

#include "sockets/Tls.h"
#include "SocketHelpers.h"
#include "framework/Wnd.h"
#include "sockets/Sockets.h"
#include "support/Files.h"
#include "support/LoopbackPeer.h"
#include "support/TlsPeer.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace winsock {
namespace {

// The window's message map and Watch must use the same number, or the notices WSAAsyncSelect posts
// reach no handler.
constexpr UINT WM_SOCKET_NOTIFY = WM_USER + 4;
// FD_WRITE is not asked for: the tests send small amounts and check the count that send returns
// instead.
constexpr long kApplicationEvents = FD_READ | FD_OOB | FD_ACCEPT | FD_CLOSE;
using Kind = TestCertificates::Kind;

// Reads once for each FD_READ, as the log pane does, and keeps what came.
class TlsNoticeWnd : public CWnd {
public:
    // Grows over all connections a test opens, so a test that makes a second connection clears it
    // first.
    std::string bytes;
    std::string urgent;
    // Counts every FD_READ, even one whose recv yields nothing, so zero means that no data was
    // announced at all.
    int reads = 0;
    bool closed = false;
    int closeError = 0;
    // Once set it stays set, so one FD_READ handled after FD_CLOSE is still seen at the end of the
    // test.
    bool readAfterClose = false;
    // When set, each read is checked against it and not kept.
    std::string block;
    // The place in the whole stream, kept from one read to the next. With a block of 64 bytes,
    // byte 130 is compared with block[2].
    std::size_t checked = 0;
    bool mismatch = false;

    // Runs while a test pumps messages in waitUntil or AfxPumpUntil. It only records what
    // happened; the test compares the fields afterwards.
    LRESULT OnSocketNotify(WPARAM wParam, LPARAM lParam)
    {
        SOCKET s = static_cast<SOCKET>(wParam);
        switch (WSAGETSELECTEVENT(lParam)) {
        case FD_READ: {
            char buffer[1024];
            // One recv of at most 1024 bytes for each notice, with no loop. Whatever is left has
            // to be announced again, so a message of 5000 bytes needs at least five notices.
            int got = recv(s, buffer, sizeof buffer, 0);
            // Noted before the result is looked at, so a notice after the close counts even when
            // its read returns nothing.
            readAfterClose = readAfterClose || closed;
            ++reads;
            // Leaves the switch on the end of the stream or an error. A result of -1 must not
            // reach the casts to size_t below, where it would be a huge length.
            if (got <= 0)
                break;
            if (block.empty()) {
                bytes.append(buffer, static_cast<std::size_t>(got));
                break;
            }
            // A read may end in the middle of a block; since checked is a member, the next read
            // goes on at the same place in the pattern.
            for (int i = 0; i < got; ++i, ++checked)
                mismatch = mismatch || buffer[i] != block[checked % block.size()];
            break;
        }
        case FD_OOB: {
            char byte;
            // MSG_OOB takes the urgent byte apart from the stream, so it is kept in urgent and
            // does not show up among bytes.
            if (recv(s, &byte, 1, MSG_OOB) == 1)
                urgent += byte;
            break;
        }
        case FD_CLOSE:
            closed = true;
            // The error travels in the high half of lParam: zero for an orderly end, WSAECONNRESET
            // for a reset connection.
            closeError = WSAGETSELECTERROR(lParam);
            break;
        default:
            break;
        }
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TlsNoticeWnd, CWnd)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
END_MESSAGE_MAP()

class TlsSockets : public testing::Test {
protected:
    // A fatal failure here makes googletest skip the test's body, so the tests can rely on a
    // started library and a window that exists.
    void SetUp() override
    {
        TestCertificates::Get();
        WSADATA data {};
        ASSERT_EQ(WSAStartup(WINSOCK_VERSION, &data), 0);
        ASSERT_TRUE(m_wnd.CreateEx(0, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, 0));
    }
    void TearDown() override
    {
        // The limits are set for no particular socket, so a test that shortened them, to 200 or
        // 300 ms for instance, would otherwise change the tests that run after it.
        WSATlsSetLimits(kTlsHandshakeLimitMs, kTlsCloseWaitMs);
        WSACleanup();
    }

    // The peer is told to accept before this thread connects, so its calls must only queue the
    // work and not wait for it. The caller closes the socket.
    SOCKET Connected(TlsPeer& peer)
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        peer.accept();
        // A function that returns a value cannot use the ASSERT macros, so a failed connect is
        // recorded and the socket is returned all the same.
        EXPECT_EQ(ConnectTo(s, peer.port()), 0);
        return s;
    }
    // A connection with TLS started against the peer, which handshakes; its
    // stream held until the certificate is accepted.
    SOCKET Started(TlsPeer& peer, const char* host = "127.0.0.1", const TlsOptions& options = {})
    {
        SOCKET s = Connected(peer);
        // Asked for before WSATlsStart, which returns only when the handshake has ended. The other
        // way round it would wait for a server that has not been told to answer.
        peer.handshake();
        std::string reason;
        EXPECT_EQ(WSATlsStart(s, host, reason, options), 0) << reason;
        return s;
    }
    // The same, with the certificate accepted.
    SOCKET Accepted(TlsPeer& peer)
    {
        SOCKET s = Started(peer);
        EXPECT_EQ(WSATlsAccept(s), 0);
        return s;
    }
    // Turns the call's zero for success into true, so that it can stand in ASSERT_TRUE.
    bool Watch(SOCKET s) { return WSAAsyncSelect(s, m_wnd.m_hWnd, WM_SOCKET_NOTIFY, kApplicationEvents) == 0; }
    // Takes a new snapshot at each call. Tests keep a copy for what the handshake settled and ask
    // again for what changes later, such as truncated or failure.
    static TlsState State(SOCKET s)
    {
        TlsState state;
        EXPECT_EQ(WSATlsGetState(s, &state), 0);
        return state;
    }

    TlsNoticeWnd m_wnd;
};

TEST_F(TlsSockets, ImplicitTlsCarriesBothDirectionsByteExactAndEndsAfterTheLastByte)
{
    TlsPeer peer;
    SOCKET s = Accepted(peer);
    TlsState state = State(s);
    EXPECT_TRUE(state.on);
    EXPECT_TRUE(state.verified) << state.verifyFailure;
    EXPECT_FALSE(state.held);
    EXPECT_EQ(state.protocol, "TLSv1.3");
    EXPECT_FALSE(state.cipher.empty());
    EXPECT_EQ(state.certificate.commonName, "localhost");
    EXPECT_EQ(state.certificate.fingerprint, peer.identity().fingerprint);
    // The client's side of the handshake can be done before the peer's, so the peer is waited for
    // before it is asked what name it saw.
    ASSERT_TRUE(peer.waitIdle());
    EXPECT_EQ(peer.serverName(), "") << "no SNI for an address";

    ASSERT_TRUE(Watch(s));
    // Far longer than one 1024-byte read and closed by a short line, so both a gap between reads
    // and a lost tail would show in the comparison.
    std::string lines = Pattern(5000) + "\r\nend\n";
    peer.send(lines);
    std::string request = "EHLO test\r\n" + Pattern(3000);
    ASSERT_EQ(send(s, request.data(), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));
    peer.expect(request);
    // The peer works in order: its close_notify goes out only after it has read the whole request,
    // so the close cannot cut the client's data short.
    peer.closeNotify();
    // Waits for the close alone. The comparison after it then holds only if FD_CLOSE came behind
    // the last byte.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.closed; }));
    EXPECT_EQ(m_wnd.bytes, lines);
    EXPECT_FALSE(m_wnd.readAfterClose);
    EXPECT_FALSE(State(s).truncated);
    EXPECT_TRUE(peer.waitIdle());
    EXPECT_EQ(peer.received(), request);
    closesocket(s);
}

TEST_F(TlsSockets, StartTlsOnAWatchedConnectionAfterAPlainExchange)
{
    TlsPeer peer;
    SOCKET s = Connected(peer);
    // The only Watch in this test. The same registration has to announce the plain lines and,
    // after the TLS start, the decrypted ones.
    ASSERT_TRUE(Watch(s));
    peer.sendPlain("220 ready\r\n");
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes == "220 ready\r\n"; }));
    std::string command = "STARTTLS\r\n";
    ASSERT_EQ(send(s, command.data(), static_cast<int>(command.size()), 0), 10);
    peer.expectPlain(command);
    peer.sendPlain("220 go ahead\r\n");
    // The go-ahead must have been read before TLS starts; plain bytes still waiting in the socket
    // would be taken as the start of the server's handshake.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes.ends_with("220 go ahead\r\n"); }));
    peer.handshake();
    std::string reason;
    ASSERT_EQ(WSATlsStart(s, "localhost", reason), 0) << reason;
    EXPECT_TRUE(State(s).verified);
    // The go-ahead line itself does not count, only what was read after its end, and here nothing
    // was.
    EXPECT_EQ(State(s).plainAfterReply, 0u);
    ASSERT_EQ(WSATlsAccept(s), 0);
    peer.send("250 secret\r\n");
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes.ends_with("250 secret\r\n"); }));
    // Plain and decrypted text follow each other with nothing between: no byte of the handshake
    // was handed to the window.
    EXPECT_EQ(m_wnd.bytes, "220 ready\r\n220 go ahead\r\n250 secret\r\n");
    EXPECT_EQ(peer.serverName(), "localhost");
    ASSERT_EQ(send(s, "QUIT\r\n", 6, 0), 6);
    peer.expect("QUIT\r\n");
    ASSERT_TRUE(peer.waitIdle());
    // The peer keeps plain and decrypted input apart, so this shows that STARTTLS went out in the
    // clear and QUIT did not.
    EXPECT_EQ(peer.receivedPlain(), command);
    EXPECT_EQ(peer.received(), "QUIT\r\n");
    closesocket(s);
}

struct VerifyCase {
    const char* name;
    Kind kind;
    const char* host;
    const char* failure; // empty when it verifies
};

// Found by googletest through the argument's namespace; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const VerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

// TlsSockets already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class TlsVerification : public TlsSockets, public testing::WithParamInterface<VerifyCase> { };

// Whatever the check found: only the caller's decision lets the stream go.
TEST_P(TlsVerification, EveryCertificateHoldsTheStreamUntilAccepted)
{
    TlsPeer peer(GetParam().kind);
    SOCKET s = Started(peer, GetParam().host);
    TlsState state = State(s);
    EXPECT_TRUE(state.on);
    // An empty failure text means that the certificate should verify; the handshake itself
    // succeeds in every case, as Started expects.
    EXPECT_EQ(state.verified, *GetParam().failure == '\0');
    EXPECT_EQ(state.verifyFailure, GetParam().failure);
    EXPECT_TRUE(state.held);
    EXPECT_EQ(state.certificate.fingerprint, peer.identity().fingerprint);
    EXPECT_FALSE(state.certificate.notAfter.empty());

    // Held: nothing goes out and nothing is announced.
    ASSERT_TRUE(Watch(s));
    peer.send("greeting\r\n");
    // The TCP connection stands, yet a held stream answers as if it were not connected, and the
    // bytes must be refused, not kept for later.
    EXPECT_EQ(send(s, "secret\r\n", 8, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    ASSERT_TRUE(peer.waitIdle());
    // The condition is never true, so this pumps for the full 100 ms and gives a wrongly posted
    // FD_READ time to arrive. The peer is idle by now, so its greeting has been sent.
    AfxPumpUntil([] { return false; }, 100);
    EXPECT_EQ(m_wnd.reads, 0);

    ASSERT_EQ(WSATlsAccept(s), 0);
    EXPECT_FALSE(State(s).held);
    // The greeting that came during the hold is not lost: accepting announces it, with no second
    // Watch.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes == "greeting\r\n"; }));
    ASSERT_EQ(send(s, "hello\r\n", 7, 0), 7);
    peer.expect("hello\r\n");
    ASSERT_TRUE(peer.waitIdle());
    // An exact match, so the "secret" line refused during the hold did not go out later either.
    EXPECT_EQ(peer.received(), "hello\r\n");
    closesocket(s);
}

// Each case has one fault only. Expired, for instance, is checked against an address its
// certificate covers, because a wrong name would be found first and reported in its place. The
// names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Certificates, TlsVerification,
    testing::Values(VerifyCase { "Verified", Kind::Good, "localhost", "" },
        VerifyCase { "AddressOnlyForItsAddress", Kind::AddressOnly, "127.0.0.1", "" },
        // Its common name says localhost, but a name is looked for among the
        // alternative names only.
        VerifyCase { "AddressOnlyForAName", Kind::AddressOnly, "localhost", "name mismatch" },
        VerifyCase { "Expired", Kind::Expired, "127.0.0.1", "expired" },
        VerifyCase { "NotYetValid", Kind::NotYetValid, "127.0.0.1", "not yet valid" },
        VerifyCase { "WrongName", Kind::WrongName, "localhost", "name mismatch" },
        VerifyCase { "WrongAddress", Kind::Good, "127.0.0.2", "name mismatch" },
        VerifyCase { "SelfSigned", Kind::SelfSigned, "127.0.0.1", "self-signed" },
        VerifyCase { "UnknownIssuer", Kind::UnknownIssuer, "127.0.0.1", "unknown issuer" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsSockets, TheCertificateIsCheckedAgainstEachFormOfTheHost)
{
    // The good certificate names localhost and 127.0.0.1.
    const struct {
        const char* host;
        bool verified;
    } cases[] = { { "127.0.0.1", true }, { "127.1", true }, { "localhost", true }, { "LOCALHOST", true },
        { "[::1]", false }, { "::1", false }, { "other.localhost", false } };
    for (const auto& c : cases) {
        TlsPeer peer;
        SOCKET s = Started(peer, c.host);
        // A host that does not match leaves the handshake successful; only the verified flag tells
        // the cases apart.
        EXPECT_EQ(State(s).verified, c.verified) << c.host;
        closesocket(s);
    }
}

TEST_F(TlsSockets, HandshakeFailuresSayWhy)
{
    {
        TlsPeer peer;
        SOCKET s = Connected(peer);
        // Nothing watches this socket, so the text stays unread and is the first thing the TLS
        // start finds where a server's handshake should be.
        peer.sendPlain("220 plain text here, no TLS\r\n");
        ASSERT_TRUE(peer.waitIdle());
        std::string reason;
        EXPECT_EQ(WSATlsStart(s, "127.0.0.1", reason), SOCKET_ERROR);
        EXPECT_EQ(reason, "the server does not speak TLS");
        // A failed start leaves the socket without TLS, and its state can still be asked for.
        EXPECT_FALSE(State(s).on);
        closesocket(s);
    }
    {
        TlsPeer peer;
        SOCKET s = Connected(peer);
        peer.closeWithoutNotify();
        // Makes sure the close has happened before the start, so the handshake meets the end of
        // the stream and not a peer that is merely slow.
        ASSERT_TRUE(peer.waitIdle());
        std::string reason;
        EXPECT_EQ(WSATlsStart(s, "127.0.0.1", reason), SOCKET_ERROR);
        EXPECT_EQ(reason, "the server closed the connection during the TLS handshake");
        closesocket(s);
    }
    {
        // A peer that says nothing: the handshake limit ends the wait.
        WSATlsSetLimits(200, kTlsCloseWaitMs);
        TlsPeer peer;
        SOCKET s = Connected(peer);
        ASSERT_TRUE(peer.waitIdle());
        std::string reason;
        EXPECT_EQ(WSATlsStart(s, "127.0.0.1", reason), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
        // The wait ends by the 200 ms limit set above, while the text speaks of whole seconds and
        // gives 1 as the least.
        EXPECT_EQ(reason, "the server did not complete the TLS handshake within 1 second");
        closesocket(s);
    }
}

// Records the message that ends a handshake in the event loop.
class HandshakeWnd : public CWnd {
public:
    // Counts over both handshakes of the test and is not reset, so the second one is awaited as 2.
    int messages = 0;
    LRESULT OnEnded(WPARAM, LPARAM)
    {
        ++messages;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

constexpr UINT WM_HANDSHAKE_ENDED = WM_USER + 9;

BEGIN_MESSAGE_MAP(HandshakeWnd, CWnd)
ON_MESSAGE(WM_HANDSHAKE_ENDED, OnEnded)
END_MESSAGE_MAP()

TEST_F(TlsSockets, AHandshakeInTheEventLoopEndsWithOneMessageEitherWay)
{
    // The end of a handshake goes to this window and the stream's notices go to m_wnd, so neither
    // can be counted as the other.
    HandshakeWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, 0));
    {
        TlsPeer peer;
        SOCKET s = Connected(peer);
        peer.handshake();
        std::string reason;
        // Zero means only that the handshake has begun. How it ended is learnt from WSATlsFinish.
        ASSERT_EQ(WSATlsStartAsync(s, "localhost", wnd.m_hWnd, WM_HANDSHAKE_ENDED, reason), 0) << reason;
        // Asked before the end, the handshake goes on; a fast server may
        // have ended it within the first step already.
        const int early = WSATlsFinish(s, reason);
        if (early == SOCKET_ERROR) {
            EXPECT_EQ(WSAGetLastError(), WSAEINPROGRESS) << reason;
        }
        // The message comes even when the early WSATlsFinish already gave the result, so it can be
        // waited for in both cases.
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return wnd.messages == 1; }));
        // The result is asked for a second time only if the first answer was "in progress";
        // otherwise the early answer must already have been success.
        if (early == SOCKET_ERROR)
            ASSERT_EQ(WSATlsFinish(s, reason), 0) << reason;
        else
            EXPECT_EQ(early, 0) << reason;
        EXPECT_TRUE(State(s).verified);
        ASSERT_EQ(WSATlsAccept(s), 0);
        ASSERT_TRUE(Watch(s));
        peer.send("over TLS\r\n");
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes == "over TLS\r\n"; }));
        closesocket(s);
    }
    {
        TlsPeer peer;
        SOCKET s = Connected(peer);
        peer.sendPlain("220 not TLS\r\n");
        std::string reason;
        ASSERT_EQ(WSATlsStartAsync(s, "localhost", wnd.m_hWnd, WM_HANDSHAKE_ENDED, reason), 0) << reason;
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return wnd.messages == 2; }));
        // With no TLS on the other side the start still succeeds and the message still comes; the
        // failure and its reason appear only here.
        EXPECT_EQ(WSATlsFinish(s, reason), SOCKET_ERROR);
        EXPECT_EQ(reason, "the server does not speak TLS");
        closesocket(s);
    }
    // Keeps pumping for 50 ms after the last handshake, so a second message for either of them
    // would be counted.
    AfxPumpUntil([] { return false; }, 50);
    EXPECT_EQ(wnd.messages, 2);
}

TEST_F(TlsSockets, AStreamCutShortWithoutCloseNotifyIsReportedAfterItsLastByte)
{
    TlsPeer peer;
    SOCKET s = Accepted(peer);
    ASSERT_TRUE(Watch(s));
    std::string data = Pattern(4000);
    peer.send(data);
    // The connection ends without close_notify. The window sees the same order as in a proper end,
    // all the data and then FD_CLOSE; truncated is what tells the two apart.
    peer.closeWithoutNotify();
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.closed; }));
    EXPECT_EQ(m_wnd.bytes, data);
    EXPECT_FALSE(m_wnd.readAfterClose);
    EXPECT_TRUE(State(s).truncated);
    closesocket(s);
}

TEST_F(TlsSockets, ATamperedRecordFailsTheStreamWithOpenSslsReasonAndAResetSaysItIsOne)
{
    {
        TlsPeer peer;
        SOCKET s = Accepted(peer);
        ASSERT_TRUE(Watch(s));
        peer.send("first\r\n");
        peer.sendTampered("forged\r\n");
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.closed; }));
        // The record before the forged one is delivered, and nothing of the forged one is.
        EXPECT_EQ(m_wnd.bytes, "first\r\n");
        EXPECT_EQ(State(s).failure, "decryption failed or bad record mac");
        // A broken record and a stream cut short are reported apart: this one sets failure and
        // leaves truncated false.
        EXPECT_FALSE(State(s).truncated);
        closesocket(s);
    }
    // The window outlives both connections. Were closed still true, the next wait would end at
    // once, before anything had arrived.
    m_wnd.closed = false;
    m_wnd.bytes.clear();
    {
        TlsPeer peer;
        SOCKET s = Accepted(peer);
        ASSERT_TRUE(Watch(s));
        peer.send("last\r\n");
        peer.reset();
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.closed; }));
        EXPECT_EQ(m_wnd.bytes, "last\r\n");
        // A reset is an error of the socket and not of TLS, so it comes with FD_CLOSE and leaves
        // failure empty. The data sent before it is still delivered.
        EXPECT_EQ(m_wnd.closeError, WSAECONNRESET);
        EXPECT_EQ(State(s).failure, "");
        closesocket(s);
    }
}

TEST_F(TlsSockets, ACaFileIsTrustedBesideTheSystemsStoreAndOneThatCannotBeReadSaysSo)
{
    const TlsOptions stranger { .caFile = TestCertificates::Get().StrangerFile() };
    std::string reason;
    ASSERT_EQ(WSATlsPrepare(stranger, reason), 0) << reason;
    // Two servers with the same options: the first verifies only through the added file, the
    // second shows that the file did not replace the authorities trusted without it.
    for (Kind kind : { Kind::UnknownIssuer, Kind::Good }) {
        TlsPeer peer(kind);
        SOCKET s = Started(peer, "127.0.0.1", stranger);
        EXPECT_TRUE(State(s).verified) << State(s).verifyFailure;
        closesocket(s);
    }
    // Without it the same server does not verify.
    TlsPeer peer(Kind::UnknownIssuer);
    // Started with default options after the file was used above, so this also shows that the
    // added trust stays with the options that name it.
    SOCKET s = Started(peer);
    EXPECT_EQ(State(s).verifyFailure, "unknown issuer");
    closesocket(s);

    const std::string missing = TestCertificates::Get().StrangerFile() + ".missing";
    EXPECT_EQ(WSATlsPrepare({ .caFile = missing }, reason), SOCKET_ERROR);
    // rfind from position 0 tests for a prefix. The system's own wording follows the bracket and
    // is left out of the comparison.
    EXPECT_EQ(reason.rfind("the certificates of " + missing + " cannot be read (", 0), 0u) << reason;
}

// What a STARTTLS server said after its go-ahead, before TLS: counted when
// the application has read it, handed to TLS when not.
TEST_F(TlsSockets, PlainBytesReadAfterTheReplyToTheLastSendAreCountedAtTlsStart)
{
    struct Case {
        const char* name;
        std::vector<std::string> replies; // each read by the application before the next comes
        std::size_t counted;
    };
    // The count starts after the first line end that follows the last send. "250 INJECTED\r\n"
    // makes 4 + 8 + 2 = 14. In pieces, "250 X" gives 5 and "\r\n" another 2, so 7, though the
    // go-ahead line itself came in two parts.
    const Case cases[] = {
        { "InjectedWithTheGoAhead", { "220 go ahead\r\n250 INJECTED\r\n" }, 14 },
        { "GoAheadInPieces", { "220 go", " ahead\r\n250 X", "\r\n" }, 7 },
        { "GoAheadAlone", { "220 go ahead\r\n" }, 0 },
    };
    for (const Case& c : cases) {
        TlsPeer peer;
        SOCKET s = Connected(peer);
        // One window serves all the cases, and the wait for the greeting compares the whole of
        // bytes.
        m_wnd.bytes.clear();
        ASSERT_TRUE(Watch(s));
        peer.sendPlain("220 ready\r\n");
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes == "220 ready\r\n"; })) << c.name;
        // This send is the mark from which the reply is counted; the greeting read before it plays
        // no part.
        ASSERT_EQ(send(s, "STARTTLS\r\n", 10, 0), 10);
        peer.expectPlain("STARTTLS\r\n");
        // The total expected so far. Waiting for it after each reply makes the pieces arrive in
        // separate reads and leaves none of them unread when TLS starts.
        std::string all = m_wnd.bytes;
        for (const std::string& reply : c.replies) {
            all += reply;
            peer.sendPlain(reply);
            ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes == all; })) << c.name;
        }
        peer.handshake();
        std::string reason;
        ASSERT_EQ(WSATlsStart(s, "127.0.0.1", reason), 0) << c.name << reason;
        EXPECT_EQ(State(s).plainAfterReply, c.counted) << c.name;
        closesocket(s);
    }
}

TEST_F(TlsSockets, UrgentDataIsAnnouncedBesideAWholeTlsStream)
{
    TlsPeer peer;
    SOCKET s = Accepted(peer);
    ASSERT_TRUE(Watch(s));
    peer.send("first\r\n");
    // The urgent byte travels outside the TLS records but within the same TCP connection. Taken
    // for part of a record it would break the decryption of what follows.
    peer.sendUrgent('!');
    peer.send("second\r\n");
    // 7 bytes of "first\r\n" and 8 of "second\r\n" make 15. Both conditions are needed, since the
    // urgent byte and the stream come by separate notices.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes.size() >= 15 && !m_wnd.urgent.empty(); }));
    EXPECT_EQ(m_wnd.bytes, "first\r\nsecond\r\n");
    EXPECT_EQ(m_wnd.urgent, "!");
    EXPECT_FALSE(m_wnd.closed);
    closesocket(s);
}

TEST_F(TlsSockets, AFloodOf64MiBArrivesWithNoByteLost)
{
    TlsPeer peer;
    SOCKET s = Accepted(peer);
    ASSERT_TRUE(Watch(s));
    std::string line = Pattern(63) + "\n";
    // 67,108,864 bytes in lines of 64 make 1,048,576 lines.
    constexpr std::size_t kLines = 64 * 1024 * 1024 / 64;
    // Set before the peer sends, so every byte is compared as it comes and the 64 MiB are not
    // gathered in memory.
    m_wnd.block = line;
    peer.sendRepeated(line, kLines);
    peer.closeNotify();
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.closed; }, 60000));
    // The count shows that nothing is missing or doubled at the end, the mismatch flag that
    // nothing is wrong in between.
    EXPECT_EQ(m_wnd.checked, kLines * line.size());
    EXPECT_FALSE(m_wnd.mismatch);
    EXPECT_FALSE(State(s).truncated);
    closesocket(s);
}

TEST_F(TlsSockets, ClosingSendsCloseNotifyThatThePeerSees)
{
    TlsPeer peer;
    SOCKET s = Accepted(peer);
    ASSERT_TRUE(Watch(s));
    ASSERT_TRUE(peer.waitIdle());
    EXPECT_EQ(closesocket(s), 0);
    // The peer sees the end in its own time after closesocket has returned, so it is waited for
    // before its record is read.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_TRUE(peer.closeNotifyReceived());
}

// How the peer meets the client's close_notify.
enum class CloseReply { Answers, Holds, KeepsSending };

struct CloseWaitCase {
    const char* name;
    CloseReply reply;
    // Handed to WSATlsSetLimits as the time closesocket may wait for the peer's close_notify, in
    // milliseconds.
    int limitMs;
    // The close waits out the limit, or returns on the peer's answer long
    // before it.
    bool waitsOutTheLimit;
};

void PrintTo(const CloseWaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsCloseWait : public TlsSockets, public testing::WithParamInterface<CloseWaitCase> { };

TEST_P(TlsCloseWait, ClosingWaitsForThePeersCloseNotifyNoLongerThanTheLimit)
{
    const CloseWaitCase& c = GetParam();
    // Set before the connection is made; TearDown puts the usual limits back.
    WSATlsSetLimits(kTlsHandshakeLimitMs, c.limitMs);
    TlsPeer peer;
    SOCKET s = Accepted(peer);
    if (c.reply == CloseReply::Holds)
        peer.holdAfterCloseNotify();
    // A peer that sends until the client closes would not become idle before the close, so only
    // the other two replies are waited for.
    if (c.reply == CloseReply::KeepsSending)
        peer.sendUntilClosed(Pattern(16 * 1024));
    else
        ASSERT_TRUE(peer.waitIdle());

    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    // Running into the limit is not an error: closesocket returns 0 in every case.
    EXPECT_EQ(closesocket(s), 0);
    auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (c.waitsOutTheLimit) {
        // Allows the wait to end 30 ms early by this clock: with a limit of 300 at least 270 ms
        // must pass. The upper bound of 5000 only catches a close that hangs.
        EXPECT_GE(tookMs, c.limitMs - 30);
        EXPECT_LT(tookMs, 5000);
    } else {
        // With the limit of 4000 the close must be done within 2000 ms, which a wait for the limit
        // could not meet.
        EXPECT_LT(tookMs, c.limitMs / 2);
    }

    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_TRUE(peer.closeNotifyReceived());
    // Proves that the peer was in fact still sending when the close_notify reached it, so the case
    // tests what its name says.
    if (c.reply == CloseReply::KeepsSending) {
        EXPECT_GT(peer.sentAfterCloseNotify(), 0u);
    }
}

// The limit is short where it has to be waited out, to keep the test quick, and long where the
// answer must come clearly before it.
INSTANTIATE_TEST_SUITE_P(Peers, TlsCloseWait,
    testing::Values(CloseWaitCase { "SilentButOpen", CloseReply::Holds, 300, true },
        CloseWaitCase { "SendingDataInstead", CloseReply::KeepsSending, 300, true },
        CloseWaitCase { "AnsweringAtOnce", CloseReply::Answers, 4000, false }),
    [](const auto& info) { return std::string(info.param.name); });

// What the client says of itself: its certificate, as the server asks.
struct ClientCertificateCase {
    const char* name;
    // What the peer demands of the client, and the TLS version it speaks.
    TlsPeer::Handshake server;
    // The certificate and key files given; empty for none.
    std::string certFile;
    // May be empty with certFile given: the key is then looked for in the certificate's own file.
    std::string keyFile;
    // Why the handshake fails; empty when it completes.
    const char* handshakeFailure;
    // Why the stream fails after it (TLS 1.3); empty when it does not.
    const char* streamFailure;
    // This and sent are compared only after a completed handshake; for a case whose handshake
    // fails they are not looked at.
    bool asked;
    bool sent;
};

void PrintTo(const ClientCertificateCase& c, std::ostream* os)
{
    *os << c.name;
}

using ClientCertificate = TlsPeer::Handshake::ClientCertificate;
using Version = TlsPeer::Handshake::Version;

// Called when googletest registers the tests, before any SetUp has run, so it has to fetch the
// certificates itself.
std::vector<ClientCertificateCase> ClientCertificateCases()
{
    const TestCertificates::ClientFiles& tester = TestCertificates::Get().Client();
    const TestCertificates::ClientFiles& stranger = TestCertificates::Get().StrangerClient();
    // The same texts serve both versions: as the reason of the failed start in TLS 1.2, as the
    // failure of the running stream in TLS 1.3.
    const char* asks = "the server asks for a client certificate";
    const char* refused = "the server did not accept the client certificate (tlsv1 alert unknown ca)";
    return {
        { "RequiredGiven13", { ClientCertificate::Required, Version::Tls13 }, tester.certificate, tester.key, "", "",
            true, true },
        { "RequiredGiven12", { ClientCertificate::Required, Version::Tls12 }, tester.certificate, tester.key, "", "",
            true, true },
        { "KeyInTheCertificatesFile", { ClientCertificate::Required, Version::Tls13 }, tester.combined, "", "", "",
            true, true },
        // TLS 1.3 finishes the client's side before the server looks at its
        // certificate: the refusal comes after the handshake.
        { "RequiredMissing13", { ClientCertificate::Required, Version::Tls13 }, "", "", "", asks, true, false },
        { "RequiredMissing12", { ClientCertificate::Required, Version::Tls12 }, "", "", asks, "", true, false },
        { "RefusedIssuer13", { ClientCertificate::Required, Version::Tls13 }, stranger.certificate, stranger.key, "",
            refused, true, true },
        { "RefusedIssuer12", { ClientCertificate::Required, Version::Tls12 }, stranger.certificate, stranger.key,
            refused, "", true, true },
        { "RequestedMissing", { ClientCertificate::Requested, Version::Tls13 }, "", "", "", "", true, false },
        { "NotAsked", { ClientCertificate::None, Version::Tls13 }, tester.certificate, tester.key, "", "", false,
            false },
    };
}

class TlsClientCertificate : public TlsSockets, public testing::WithParamInterface<ClientCertificateCase> { };

TEST_P(TlsClientCertificate, IsSentWhenAskedAndARefusalSaysWhy)
{
    const ClientCertificateCase& c = GetParam();
    const TlsOptions options { .certFile = c.certFile, .keyFile = c.keyFile };
    std::string reason;
    // The files are good in every case, even those the server will refuse, so preparing them
    // succeeds and later failures come from the server.
    ASSERT_EQ(WSATlsPrepare(options, reason), 0) << reason;
    TlsPeer peer;
    SOCKET s = Connected(peer);
    peer.handshake(c.server);
    const int started = WSATlsStart(s, "127.0.0.1", reason, options);
    if (*c.handshakeFailure) {
        EXPECT_EQ(started, SOCKET_ERROR);
        EXPECT_EQ(reason, c.handshakeFailure);
        closesocket(s);
        // No stream exists after a failed handshake, so nothing below applies.
        return;
    }
    ASSERT_EQ(started, 0) << reason;
    TlsState state = State(s);
    EXPECT_EQ(state.clientCertificateAsked, c.asked);
    EXPECT_EQ(state.clientCertificateSent, c.sent);
    // The client's certificate is described whenever one was given, even if the server did not ask
    // for it and it was not sent, as in NotAsked.
    EXPECT_EQ(state.clientCertificate.fingerprint.empty(), c.certFile.empty());
    ASSERT_EQ(WSATlsAccept(s), 0);
    ASSERT_TRUE(Watch(s));
    if (*c.streamFailure) {
        // The start returned success and the stream was accepted; the refusal arrives only now, as
        // a close with its reason in the state.
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.closed; }));
        state = State(s);
        EXPECT_EQ(state.failure, c.streamFailure);
        EXPECT_TRUE(state.clientCertificateRefused);
        EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return peer.handshakeFailed(); }));
    } else {
        peer.send("welcome\r\n");
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes == "welcome\r\n"; }));
        ASSERT_TRUE(peer.waitIdle());
        // The server's own view must agree: it sees the tester's name exactly when the certificate
        // was sent, so not in NotAsked, although the files were given there too.
        EXPECT_EQ(peer.clientSubject().find("/CN=tester") != std::string::npos, c.sent) << peer.clientSubject();
    }
    closesocket(s);
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsClientCertificate, testing::ValuesIn(ClientCertificateCases()),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsSockets, AnEncryptedKeyIsUnlockedOnceForTheRunAndAgainWhenItsFileChanges)
{
    const TestCertificates::ClientFiles& tester = TestCertificates::Get().Client();
    const TlsOptions options { .certFile = tester.certificate, .keyFile = tester.encryptedKey };
    std::string reason;
    // Locked is a state of its own: the files are usable, but a passphrase is needed first. This
    // expects that nothing in the same run has unlocked the key before.
    EXPECT_EQ(WSATlsLoadClientCertificate(options, reason), TlsKeyState::Locked);
    EXPECT_EQ(reason, "the key " + tester.encryptedKey + " is encrypted");
    // Until it is unlocked no handshake can use it.
    EXPECT_EQ(WSATlsPrepare(options, reason), SOCKET_ERROR);
    // A wrong passphrase leaves the key locked and not unusable, so another can be tried.
    EXPECT_EQ(WSATlsUnlockClientKey(options, "wrong horse", reason), TlsKeyState::Locked);
    EXPECT_EQ(reason, "the passphrase does not unlock the key " + tester.encryptedKey);
    EXPECT_EQ(WSATlsUnlockClientKey(options, TestCertificates::kPassphrase, reason), TlsKeyState::Ready) << reason;
    // Ready without a passphrase this time: the unlocked key is kept for later calls with the same
    // files.
    EXPECT_EQ(WSATlsLoadClientCertificate(options, reason), TlsKeyState::Ready);

    TlsPeer peer;
    SOCKET s = Connected(peer);
    peer.handshake({ ClientCertificate::Required, Version::Tls13 });
    ASSERT_EQ(WSATlsStart(s, "127.0.0.1", reason, options), 0) << reason;
    EXPECT_TRUE(State(s).clientCertificateSent);
    EXPECT_EQ(State(s).clientCertificate.fingerprint, tester.fingerprint);
    ASSERT_EQ(WSATlsAccept(s), 0);
    ASSERT_TRUE(peer.waitIdle());
    EXPECT_NE(peer.clientSubject().find("/CN=tester"), std::string::npos);
    closesocket(s);

    // The same key written anew is another file as far as the run knows.
    const std::string pem = ReadWholeFile(tester.encryptedKey);
    // Removed first, so that the write creates a new file instead of filling the old one.
    std::filesystem::remove(tester.encryptedKey);
    WriteWholeFile(tester.encryptedKey, pem);
    // The contents are the same as before, so the kept key goes by the file and not by what it
    // holds. The key also ends locked, as the test found it.
    EXPECT_EQ(WSATlsLoadClientCertificate(options, reason), TlsKeyState::Locked);
}

TEST_F(TlsSockets, AClientCertificateThatCannotBeUsedSaysWhy)
{
    const TestCertificates::ClientFiles& tester = TestCertificates::Get().Client();
    const TestCertificates::ClientFiles& stranger = TestCertificates::Get().StrangerClient();
    // Built from a real path, so that only the file itself is absent and not its directory.
    const std::string missing = tester.certificate + ".missing";
    const struct {
        const char* name;
        TlsOptions options;
        std::string reason;
    } cases[] = {
        { "Missing", { .certFile = missing },
            "the certificate " + missing + " cannot be read (No such file or directory)" },
        { "MissingKey", { .certFile = tester.certificate, .keyFile = missing },
            "the key " + missing + " cannot be read (No such file or directory)" },
        { "NoKeyBesideIt", { .certFile = tester.certificate },
            "the certificate " + tester.certificate + " holds no private key (PEM) beside it" },
        { "NotACertificate", { .certFile = tester.key, .keyFile = tester.key },
            "the certificate " + tester.key + " holds no certificate (PEM)" },
        { "NotAKey", { .certFile = tester.certificate, .keyFile = tester.certificate },
            "the key " + tester.certificate + " holds no private key (PEM)" },
        { "AnotherCertificatesKey", { .certFile = tester.certificate, .keyFile = stranger.key },
            "the key " + stranger.key + " is not the key of the certificate " + tester.certificate },
        { "KeyWithoutCertificate", { .keyFile = tester.key },
            "the key " + tester.key + " was given without its certificate" },
    };
    // No server takes part: each fault is found from the files alone, before any connection is
    // made.
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(WSATlsLoadClientCertificate(c.options, reason), TlsKeyState::Unusable) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        // The same options must also be refused here. This call may overwrite reason, so it comes
        // after the comparison.
        EXPECT_EQ(WSATlsPrepare(c.options, reason), SOCKET_ERROR) << c.name;
    }
}

// A server reached by its address and checked by its name, as an
// administrator tests one before its name points at it.
TEST_F(TlsSockets, TheServerNameIsSentAndCheckedInPlaceOfTheHost)
{
    const struct {
        const char* serverName;
        const char* failure;
        const char* checked;
    } cases[] = { { "mail.example", "", "mail.example" }, { "", "name mismatch", "127.0.0.1" },
        { "other.example", "name mismatch", "other.example" } };
    for (const auto& c : cases) {
        TlsPeer peer(Kind::MailServer);
        // The host stays the address throughout. With an empty serverName the address is checked
        // and no name is sent, so the peer sees "" in that case.
        SOCKET s = Started(peer, "127.0.0.1", { .serverName = c.serverName });
        const TlsState state = State(s);
        EXPECT_EQ(state.verifyFailure, c.failure) << c.serverName;
        EXPECT_EQ(state.checkedName, c.checked) << c.serverName;
        ASSERT_TRUE(peer.waitIdle());
        EXPECT_EQ(peer.serverName(), c.serverName) << "SNI";
        closesocket(s);
    }
}

TEST_F(TlsSockets, TheChainTheServerSentIsDescribedWithEveryErrorFound)
{
    {
        TlsPeer peer(Kind::WithIntermediate);
        SOCKET s = Started(peer);
        const TlsState state = State(s);
        EXPECT_TRUE(state.verified) << state.verifyFailure;
        // The server's own certificate and the intermediate. The authority that issued the
        // intermediate was not sent and is not listed, though the chain verifies up to it.
        ASSERT_EQ(state.chain.size(), 2u);
        EXPECT_EQ(state.chain[0].fingerprint, peer.identity().fingerprint);
        EXPECT_EQ(state.chain[0].issuer, "CN=TarnLink Test Intermediate,O=TarnLink tests");
        EXPECT_EQ(state.chain[1].subject, state.chain[0].issuer);
        EXPECT_EQ(state.chain[1].issuer, "CN=TarnLink Test Authority,O=TarnLink tests");
        EXPECT_EQ(state.certificate.altNames, (std::vector<std::string> { "DNS:localhost", "IP Address:127.0.0.1" }));
        EXPECT_EQ(state.certificate.keyType, "EC (P-256)");
        EXPECT_EQ(state.certificate.keyBits, 256);
        EXPECT_EQ(state.certificate.signatureAlgorithm, "ecdsa-with-SHA256");
        // Joined in the order sent, the server's own first, the texts must equal the peer's file
        // byte for byte.
        EXPECT_EQ(state.chain[0].pem + state.chain[1].pem, peer.identity().certificatePem);
        EXPECT_FALSE(state.intermediateMissing);
        closesocket(s);
    }
    const struct {
        const char* name;
        Kind kind;
        const char* serverName;
        // Depth 0 is the server's own certificate and 1 the one that follows it in the chain; the
        // order is that in which the errors are listed.
        std::vector<std::string> failures; // each "DEPTH FAILURE"
        bool intermediateMissing;
    } cases[] = {
        { "IntermediateLeftOut", Kind::NoIntermediate, "", { "0 unknown issuer" }, true },
        // The server sent its authority, which nobody trusts: nothing is
        // missing.
        { "UntrustedAuthority", Kind::UnknownIssuer, "", { "1 unknown issuer" }, false },
        { "ExpiredAndForAnotherName", Kind::Expired, "other.example", { "0 name mismatch", "0 expired" }, false },
    };
    for (const auto& c : cases) {
        TlsPeer peer(c.kind);
        SOCKET s = Started(peer, "127.0.0.1", { .serverName = c.serverName });
        const TlsState state = State(s);
        // Turns each error into the form used in the table, so that number, order and depth are
        // compared in one step.
        std::vector<std::string> found;
        for (const TlsVerifyError& error : state.verifyErrors)
            found.push_back(std::to_string(error.depth) + " " + error.failure);
        EXPECT_EQ(found, c.failures) << c.name;
        // verifyFailure is the first of the errors. substr(2) drops the depth and the space, "0
        // name mismatch" becoming "name mismatch", which works for depths of one digit.
        EXPECT_EQ(state.verifyFailure, c.failures.front().substr(2)) << c.name;
        EXPECT_EQ(state.intermediateMissing, c.intermediateMissing) << c.name;
        EXPECT_FALSE(state.verifyErrors.front().subject.empty()) << c.name;
        closesocket(s);
    }
}

TEST_F(TlsSockets, ALegacyServerIsReachedOnlyWithTheLowestVersionLowered)
{
    // Without this the test would fail on a system whose OpenSSL has TLS 1.0 disabled, whatever
    // the sockets layer does.
    if (!TlsPeer::CanSpeakTls10())
        GTEST_SKIP() << "this system's OpenSSL cannot complete a TLS 1.0 handshake at all";
    {
        TlsPeer peer;
        SOCKET s = Connected(peer);
        peer.handshake({ ClientCertificate::None, Version::Tls10 });
        std::string reason;
        EXPECT_EQ(WSATlsStart(s, "127.0.0.1", reason), SOCKET_ERROR);
        // With default options the lowest version is TLS 1.2, and the text names the range the
        // client would have taken.
        EXPECT_EQ(reason, "the server offers no TLS version in common (TLS 1.2 or later)");
        closesocket(s);
    }
    // A new peer and a new connection, as the failed handshake has used up the first.
    TlsPeer peer;
    SOCKET s = Connected(peer);
    peer.handshake({ ClientCertificate::None, Version::Tls10 });
    std::string reason;
    ASSERT_EQ(WSATlsStart(s, "127.0.0.1", reason, { .minVersion = TlsVersion::Tls10 }), 0) << reason;
    // OpenSSL writes TLS 1.0 as "TLSv1", without the minor number.
    EXPECT_EQ(State(s).protocol, "TLSv1");
    EXPECT_TRUE(State(s).verified) << State(s).verifyFailure;
    ASSERT_EQ(WSATlsAccept(s), 0);
    ASSERT_TRUE(Watch(s));
    peer.send("old but alive\r\n");
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return m_wnd.bytes == "old but alive\r\n"; }));
    closesocket(s);
}

TEST_F(TlsSockets, TheLowestVersionRaisedRefusesAnOlderServer)
{
    TlsPeer peer;
    SOCKET s = Connected(peer);
    peer.handshake({ ClientCertificate::None, Version::Tls12 });
    std::string reason;
    EXPECT_EQ(WSATlsStart(s, "127.0.0.1", reason, { .minVersion = TlsVersion::Tls13 }), SOCKET_ERROR);
    // No "or later" here, unlike the text for TLS 1.2: 1.3 is the only version left in the range.
    EXPECT_EQ(reason, "the server offers no TLS version in common (TLS 1.3)");
    closesocket(s);
}

TEST_F(TlsSockets, ThePeerOfAConnectionIsItsAddressInItsUsualForm)
{
    // Both peers are declared before the table, which holds references to them.
    LoopbackPeer peer4;
    LoopbackPeer peer6(LoopbackPeer::Options { .ipv6 = true });
    const struct {
        int family;
        LoopbackPeer& peer;
        const char* text;
    } cases[] = { { AF_INET, peer4, "127.0.0.1" }, { AF_INET6, peer6, "::1" } };
    for (const auto& c : cases) {
        c.peer.accept();
        SOCKET s = socket(c.family, SOCK_STREAM, 0);
        // The larger of the two address records, so it has room for either family and is read as
        // sockaddr_in for IPv4.
        sockaddr_in6 address {};
        int length = sizeof address;
        if (c.family == AF_INET) {
            ASSERT_EQ(ConnectTo(s, c.peer.port()), 0);
        } else {
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(c.peer.port());
            // ::1 written by hand: fifteen zero bytes from the initialiser and a last byte of 1.
            address.sin6_addr.s6_addr[15] = 1;
            ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            // Cleared after the connect, so that the address compared below can only have come
            // from getpeername.
            address = {};
        }
        ASSERT_EQ(getpeername(s, reinterpret_cast<sockaddr*>(&address), &length), 0) << c.text;
        char text[INET6_ADDRSTRLEN];
        // The address lies at a different place in each record, and inet_ntop wants a pointer to
        // the address itself.
        const void* raw = c.family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&address)->sin_addr)
            : &address.sin6_addr;
        ASSERT_NE(inet_ntop(c.family, raw, text, sizeof text), nullptr);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(ntohs(c.family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port : address.sin6_port),
            c.peer.port());
        // A record too short for the family is refused.
        int shortLength = c.family == AF_INET ? 8 : static_cast<int>(sizeof(sockaddr_in));
        EXPECT_EQ(getpeername(s, reinterpret_cast<sockaddr*>(&address), &shortLength), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
        closesocket(s);
    }
    SOCKET unconnected = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    int length = sizeof address;
    // The record is large enough this time, so the missing connection is the only reason left to
    // fail.
    EXPECT_EQ(getpeername(unconnected, reinterpret_cast<sockaddr*>(&address), &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    closesocket(unconnected);
}

} // namespace
} // namespace winsock
