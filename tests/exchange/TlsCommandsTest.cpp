// Make TLS Connection and Start TLS, end to end: the real application against
// the TLS loopback peer, the certificate box answered through the modal
// driver.

#include "support/LoopbackPeer.h"
#include "support/TlsPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "engine/ConnectAttempt.h"
#include "engine/TlsStart.h"
#include "resources/Resource.h"
#include "sockets/Tls.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Kind = TestCertificates::Kind;

class TlsCommandsTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TestCertificates::Get();
        // No "Starting TLS" box unless a test asks for one: a slow run's
        // handshake must not open a box that takes a queued answer.
        CConnectAttempt::SetLimits({ .nBoxDelayMs = 60000 });
        TarnlinkFixture::SetUp();
        Start();
    }
    void TearDown() override
    {
        TarnlinkFixture::TearDown();
        winsock::WSATlsSetLimits(winsock::kTlsHandshakeLimitMs, winsock::kTlsCloseWaitMs);
        CConnectAttempt::SetLimits({});
    }

    // Make TLS Connection to the peer, which accepts and handshakes; the
    // boxes that follow the dialog are answered as answerBoxes queues.
    void MakeTlsConnection(TlsPeer& peer, const std::function<void()>& answerBoxes = {}, bool handshake = true)
    {
        peer.accept();
        if (handshake)
            peer.handshake();
        AfxOnNextModal([&](CModalDriver& dialog) {
            dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
            dialog.SetDlgItemText(IDC_PORT, std::to_string(peer.port()).c_str());
            dialog.PressButton(IDOK);
        });
        if (answerBoxes)
            answerBoxes();
        MenuCommand(ID_CONNECTION_MAKE_TLS);
    }
    std::string MadeOk() const
    {
        return "TarnLink Status>Connection made OK (code " + std::to_string(frame->m_pSocket->m_hSocket) + ")\r\n";
    }
    bool LogEndsWith(const std::string& tail)
    {
        return AfxPumpUntil([&] { return LogText().ends_with(tail); });
    }
    // Answers the certificate box: its caption, text and focus are kept.
    void AnswerCertificate(int button, bool alwaysTrust = false)
    {
        AfxOnNextModal([=, this](CModalDriver& box) {
            boxCaption = box.GetCaption().str();
            boxText = box.GetText().str();
            boxFocus = box.GetFocusID();
            boxAlways = box.GetDlgItemText(IDC_CERTIFICATE_ALWAYS).str();
            if (alwaysTrust)
                box.CheckDlgButton(IDC_CERTIFICATE_ALWAYS, TRUE);
            box.PressButton(button);
        });
    }
    std::string Remembered(const TlsPeer& peer) const
    {
        return app
            ->GetProfileString(kTrustedCertificatesSection, ("127.0.0.1:" + std::to_string(peer.port())).c_str(), "")
            .str();
    }

    std::string boxCaption;
    std::string boxText;
    std::string boxAlways;
    int boxFocus = 0;
};

TEST_F(TlsCommandsTest, MakeTlsConnectionCarriesTheExchangeByteExactAndClosesWithCloseNotify)
{
    TlsPeer peer;
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    std::string start = MadeOk()
        + "TarnLink Status>TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, certificate CN=localhost, verified\r\n";
    EXPECT_EQ(LogText(), start);
    EXPECT_EQ(ConnectionPane(), "Connected (TLS)");
    EXPECT_TRUE(AfxTestPaneShowsWhole(static_cast<CStatusBar*>(frame->GetMessageBar()), 1));
    EXPECT_FALSE(Enabled(ID_CONNECTION_START_TLS));
    EXPECT_FALSE(Enabled(ID_CONNECTION_MAKE_TLS));
    EXPECT_EQ(app->GetProfileString("Connect", "Port", ""), std::to_string(peer.port()).c_str());

    peer.send("220 tls.example ESMTP\r\nline\x01two\n\n");
    ASSERT_TRUE(LogEndsWith("line\x01two\r\n"));
    TypeLine("EHLO me");
    peer.expect("EHLO me\r\n");
    ASSERT_TRUE(peer.waitIdle());
    EXPECT_EQ(peer.received(), "EHLO me\r\n");
    EXPECT_EQ(LogText(), start + "220 tls.example ESMTP\r\r\nline\x01two\r\n" + "TarnLink Echo>EHLO me\r\n");

    MenuCommand(ID_CONNECTION_CLOSE);
    EXPECT_EQ(ConnectionPane(), "No connection");
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_TRUE(peer.closeNotifyReceived());
}

TEST_F(TlsCommandsTest, StartTlsUpgradesAPlainSessionAfterTheServersGoAhead)
{
    TlsPeer peer;
    peer.accept();
    MakeConnection(peer.port());
    ASSERT_TRUE(Connected());
    std::string made = MadeOk();
    EXPECT_FALSE(Enabled(ID_CONNECTION_MAKE_TLS));
    peer.sendPlain("220 ready\r\n");
    ASSERT_TRUE(LogEndsWith("220 ready\r\r\n"));
    TypeLine("STARTTLS");
    peer.expectPlain("STARTTLS\r\n");
    peer.sendPlain("220 go ahead\r\n");
    ASSERT_TRUE(LogEndsWith("220 go ahead\r\r\n"));
    ASSERT_TRUE(Enabled(ID_CONNECTION_START_TLS));
    peer.handshake();
    MenuCommand(ID_CONNECTION_START_TLS);
    ASSERT_TRUE(Connected());
    EXPECT_EQ(ConnectionPane(), "Connected (TLS)");
    EXPECT_FALSE(Enabled(ID_CONNECTION_START_TLS));

    peer.send("250 secured\r\n");
    ASSERT_TRUE(LogEndsWith("250 secured\r\r\n"));
    TypeLine("QUIT");
    peer.expect("QUIT\r\n");
    ASSERT_TRUE(peer.waitIdle());
    EXPECT_EQ(LogText(),
        made + "220 ready\r\r\n" + "TarnLink Echo>STARTTLS\r\n" + "220 go ahead\r\r\n"
            + "TarnLink Status>TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, certificate CN=localhost, verified\r\n"
            + "250 secured\r\r\n" + "TarnLink Echo>QUIT\r\n");
    EXPECT_EQ(peer.receivedPlain(), "STARTTLS\r\n");
    EXPECT_EQ(peer.received(), "QUIT\r\n");
    EXPECT_EQ(peer.serverName(), "") << "no SNI for an address";
}

struct CertificateCase {
    const char* name;
    Kind kind;
    const char* failure;
};

void PrintTo(const CertificateCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsCertificateBox : public TlsCommandsTest, public testing::WithParamInterface<CertificateCase> { };

TEST_P(TlsCertificateBox, NamesTheReasonAndSendsNothingUntilTheUserChooses)
{
    TlsPeer peer(GetParam().kind);
    MakeTlsConnection(peer, [&] { AnswerCertificate(IDCANCEL); });
    EXPECT_EQ(boxCaption, "Certificate Not Trusted");
    std::string hostPort = "127.0.0.1:" + std::to_string(peer.port());
    EXPECT_NE(boxText.find("The certificate of " + hostPort + " is not trusted: " + GetParam().failure + "."),
        std::string::npos)
        << boxText;
    EXPECT_NE(boxText.find(peer.identity().fingerprint), std::string::npos) << boxText;
    EXPECT_NE(boxText.find("Subject: "), std::string::npos);
    EXPECT_NE(boxText.find("Valid from "), std::string::npos);
    EXPECT_EQ(boxAlways, "Always trust this certificate for " + hostPort);
    EXPECT_EQ(boxFocus, IDCANCEL);
    // Cancel: no connection, nothing sent, nothing logged or remembered.
    EXPECT_FALSE(Connected());
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(Remembered(peer), "");
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_EQ(peer.received(), "");

    // Connect anyway: for this connection only.
    MakeTlsConnection(peer, [&] { AnswerCertificate(IDOK); });
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(LogText().ends_with(std::string(", not verified (") + GetParam().failure + "), accepted\r\n"))
        << LogText();
    EXPECT_EQ(Remembered(peer), "");
    TypeLine("NOOP");
    peer.expect("NOOP\r\n");
    EXPECT_TRUE(peer.waitIdle());
}

INSTANTIATE_TEST_SUITE_P(Failures, TlsCertificateBox,
    testing::Values(CertificateCase { "Expired", Kind::Expired, "expired" },
        CertificateCase { "WrongName", Kind::WrongName, "name mismatch" },
        CertificateCase { "SelfSigned", Kind::SelfSigned, "self-signed" },
        CertificateCase { "UnknownIssuer", Kind::UnknownIssuer, "unknown issuer" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsCommandsTest, AlwaysTrustRemembersTheCertificateAndAChangedOneIsRefused)
{
    TlsPeer peer(Kind::SelfSigned);
    MakeTlsConnection(peer, [&] { AnswerCertificate(IDOK, true); });
    ASSERT_TRUE(Connected());
    EXPECT_EQ(Remembered(peer), peer.identity().fingerprint);
    MenuCommand(ID_CONNECTION_CLOSE);

    // The same certificate again: no box.
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(LogText().ends_with("certificate CN=localhost, not verified (self-signed), accepted\r\n"));
    MenuCommand(ID_CONNECTION_CLOSE);

    // Another certificate where a remembered one was: refused, and says so.
    std::string hostPort = "127.0.0.1:" + std::to_string(peer.port());
    app->WriteProfileString(
        kTrustedCertificatesSection, hostPort.c_str(), TestCertificates::Get().Server(Kind::Other).fingerprint.c_str());
    MakeTlsConnection(peer, [&] { AnswerCertificate(IDCANCEL); });
    EXPECT_FALSE(Connected());
    EXPECT_NE(
        boxText.find("not trusted: the certificate is not the one always trusted for " + hostPort), std::string::npos)
        << boxText;
    EXPECT_EQ(Remembered(peer), TestCertificates::Get().Server(Kind::Other).fingerprint);
}

TEST_F(TlsCommandsTest, AServerThatAnswersInPlainTextFailsEitherCommand)
{
    winsock::WSATlsSetLimits(5000, winsock::kTlsCloseWaitMs);
    TlsPeer peer;
    MakeTlsConnection(
        peer,
        [&] {
            peer.sendPlain("500 what?\r\n");
            AnswerBoxes(2);
        },
        false);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0],
        "TLS could not start with 127.0.0.1:" + std::to_string(peer.port()) + ": the server does not speak TLS.");
    EXPECT_EQ(boxes[1], "Connection error code -1 (SOCKET_ERROR or INVALID_SOCKET)");
    EXPECT_FALSE(Connected());
    EXPECT_EQ(LogText(), "");

    // Start TLS on a live connection: the connection is closed, and the log
    // says why.
    boxes.clear();
    peer.accept();
    MakeConnection(peer.port());
    ASSERT_TRUE(Connected());
    peer.sendPlain("220 go ahead\r\n");
    ASSERT_TRUE(LogEndsWith("220 go ahead\r\r\n"));
    // The answer to the client's hello.
    peer.expectPlainSize(1);
    peer.sendPlain("500 not really\r\n");
    AnswerBoxes(1);
    MenuCommand(ID_CONNECTION_START_TLS);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
        "TLS could not start with 127.0.0.1:" + std::to_string(peer.port()) + ": the server does not speak TLS.");
    EXPECT_FALSE(Connected());
    EXPECT_EQ(ConnectionPane(), "No connection");
    EXPECT_TRUE(LogText().ends_with("TarnLink Status>TLS failed: the server does not speak TLS; connection closed\r\n"))
        << LogText();
}

TEST_F(TlsCommandsTest, AServerThatNeverAnswersTheHandshakeFailsAtTheLimit)
{
    winsock::WSATlsSetLimits(200, winsock::kTlsCloseWaitMs);
    TlsPeer peer;
    MakeTlsConnection(
        peer, [&] { AnswerBoxes(2); }, false);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0],
        "TLS could not start with 127.0.0.1:" + std::to_string(peer.port())
            + ": the server did not complete the TLS handshake within 1 second.");
    EXPECT_FALSE(Connected());
    EXPECT_EQ(ConnectionPane(), "No connection");
}

TEST_F(TlsCommandsTest, AHandshakeThatTakesItsTimeShowsABoxWhoseCancelEndsIt)
{
    // The server never answers; the limit is far off, so only Cancel ends
    // the wait.
    CConnectAttempt::SetLimits({ .nBoxDelayMs = 50 });
    TlsPeer peer;
    std::string boxText;
    auto cancelTheBox = [&] {
        AfxOnNextModal([&](CModalDriver& box) {
            boxText = box.GetDlgItemText(IDC_CONNECTING_TEXT).str();
            box.PressButton(IDCANCEL);
        });
    };
    const std::string port = std::to_string(peer.port());
    MakeTlsConnection(
        peer,
        [&] {
            cancelTheBox();
            AnswerBoxes(1);
        },
        false);
    EXPECT_EQ(boxText, "Starting TLS with 127.0.0.1, port " + port + "...");
    // A cancelled connect's box, and no word of a TLS failure.
    EXPECT_EQ(boxes, std::vector<std::string> { "Connection error code -1 (SOCKET_ERROR or INVALID_SOCKET)" });
    EXPECT_FALSE(Connected());
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));

    // Start TLS on a live connection: the connection is closed, and the log
    // says why.
    boxes.clear();
    boxText.clear();
    peer.accept();
    MakeConnection(peer.port());
    ASSERT_TRUE(Connected());
    cancelTheBox();
    MenuCommand(ID_CONNECTION_START_TLS);
    EXPECT_EQ(boxText, "Starting TLS with 127.0.0.1, port " + port + "...");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Connected());
    EXPECT_TRUE(LogText().ends_with("TarnLink Status>TLS handshake cancelled; connection closed\r\n")) << LogText();
}

TEST_F(TlsCommandsTest, TheServersEndIsLoggedWithOrWithoutCloseNotify)
{
    TlsPeer peer;
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    peer.send("bye\n");
    peer.closeNotify();
    ASSERT_TRUE(AfxPumpUntil([&] { return !Connected(); }));
    EXPECT_TRUE(LogText().ends_with("bye\r\nTarnLink Status>Connection closed by server\r\n")) << LogText();

    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    peer.send("cut\n");
    peer.closeWithoutNotify();
    ASSERT_TRUE(AfxPumpUntil([&] { return !Connected(); }));
    EXPECT_TRUE(LogText().ends_with("cut\r\n"
                                    "TarnLink Status>Connection closed by server without ending TLS (data may be cut "
                                    "short)\r\n"
                                    "TarnLink Status>Connection closed by server\r\n"))
        << LogText();
    EXPECT_EQ(ConnectionPane(), "No connection");
}

TEST_F(TlsCommandsTest, ExitEndsTlsWithCloseNotify)
{
    TlsPeer peer;
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    AnswerSaveLog(IDNO);
    MenuCommand(ID_APP_EXIT);
    EXPECT_FALSE(IsWindow(frameHandle));
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_TRUE(peer.closeNotifyReceived());
}

} // namespace
