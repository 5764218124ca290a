// Make TLS Connection and Start TLS, end to end: the real application against
// the TLS loopback peer, the certificate box answered through the modal
// driver.

#include "TlsCommandsFixture.h"

#include "testing/HelpTesting.h"

#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

// Runs one TLS session from the dialog to the close. Status lines, server data and echo are
// compared as one whole log, so an extra or missing line anywhere fails the test.
TEST_F(TlsCommandsTest, MakeTlsConnectionCarriesTheExchangeByteExactAndClosesWithCloseNotify)
{
    TlsPeer peer;
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    // Kept as the prefix of the later whole-log comparison. The default peer's certificate
    // verifies, so this line ends in "verified" and no certificate box is answered here.
    std::string start = MadeOk(peer)
        + "TarnLink Status>TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, certificate CN=localhost, verified\r\n";
    EXPECT_EQ(LogText(), start);
    EXPECT_EQ(ConnectionPane(), "Connected (TLS)");
    EXPECT_TRUE(AfxTestPaneShowsWhole(static_cast<CStatusBar*>(frame->GetMessageBar()), 1));
    EXPECT_FALSE(Enabled(ID_CONNECTION_START_TLS));
    EXPECT_FALSE(Enabled(ID_CONNECTION_MAKE_TLS));
    // The port typed in the dialog is stored as text under "Connect", so the expected number is
    // turned into a string first.
    EXPECT_EQ(app->GetProfileString("Connect", "Port", ""), std::to_string(peer.port()).c_str());

    // The log turns LF into CRLF and keeps a CR that came before it, so "\r\n" from the server
    // reads "\r\r\n". The 0x01 byte passes unchanged, and the second of the two LFs at the end
    // adds no empty line.
    peer.send("220 tls.example ESMTP\r\nline\x01two\n\n");
    // Waiting for the server's text before typing fixes the order of the log: the echo line can
    // then only follow it.
    ASSERT_TRUE(LogEndsWith("line\x01two\r\n"));
    TypeLine("EHLO me");
    peer.expect("EHLO me\r\n");
    ASSERT_TRUE(peer.waitIdle());
    EXPECT_EQ(peer.received(), "EHLO me\r\n");
    EXPECT_EQ(LogText(), start + "220 tls.example ESMTP\r\r\nline\x01two\r\n" + "TarnLink Echo>EHLO me\r\n");

    MenuCommand(ID_CONNECTION_CLOSE);
    EXPECT_EQ(ConnectionPane(), "No connection");
    // The peer learns of the close on its own time, so the flag below is read only once it has
    // seen the client go.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_TRUE(peer.closeNotifyReceived());
}

// Takes one socket from plain text to TLS. The peer keeps the bytes of the two phases apart, which
// lets the end of the test show that STARTTLS went out in plain text and QUIT only over TLS.
TEST_F(TlsCommandsTest, StartTlsUpgradesAPlainSessionAfterTheServersGoAhead)
{
    TlsPeer peer;
    peer.accept();
    MakeConnection(peer.port());
    ASSERT_TRUE(Connected());
    std::string made = MadeOk(peer);
    // Make TLS Connection is disabled during a plain connection too; Start TLS is the command that
    // upgrades it.
    EXPECT_FALSE(Enabled(ID_CONNECTION_MAKE_TLS));
    peer.sendPlain("220 ready\r\n");
    ASSERT_TRUE(LogEndsWith("220 ready\r\r\n"));
    TypeLine("STARTTLS");
    peer.expectPlain("STARTTLS\r\n");
    peer.sendPlain("220 go ahead\r\n");
    ASSERT_TRUE(LogEndsWith("220 go ahead\r\r\n"));
    ASSERT_TRUE(Enabled(ID_CONNECTION_START_TLS));
    // The peer's part is set up before the command. The command returns with the handshake over,
    // as the checks after it look at the connection and the pane without pumping messages.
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
    // One comparison covers both phases in order: the plain greeting and go-ahead, then the TLS
    // line, then what came and went over TLS.
    EXPECT_EQ(LogText(),
        made + "220 ready\r\r\n" + "TarnLink Echo>STARTTLS\r\n" + "220 go ahead\r\r\n"
            + "TarnLink Status>TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, certificate CN=localhost, verified\r\n"
            + "250 secured\r\r\n" + "TarnLink Echo>QUIT\r\n");
    EXPECT_EQ(peer.receivedPlain(), "STARTTLS\r\n");
    EXPECT_EQ(peer.received(), "QUIT\r\n");
    EXPECT_EQ(peer.serverName(), "") << "no SNI for an address";
}

// One way for a certificate to fail. The failure text is looked for twice: in the box's sentence
// and in the log line after the user accepts.
struct CertificateCase {
    const char* name;
    Kind kind;
    const char* failure;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// messages instead of the struct's raw bytes.
void PrintTo(const CertificateCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsCertificateBox : public TlsCommandsTest, public testing::WithParamInterface<CertificateCase> { };

// Two connections to the same peer: the first is refused at the box, the second accepted. That the
// box has to be answered again also shows that neither choice is carried over to a later
// connection.
TEST_P(TlsCertificateBox, NamesTheReasonAndSendsNothingUntilTheUserChooses)
{
    TlsPeer peer(GetParam().kind);
    // The answer is queued from inside the helper, after the one for the connection dialog. Modal
    // answers are used in order, so queuing it earlier would hand it to the dialog.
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
    // The focus starts on the refusing button, so accepting takes a deliberate choice.
    EXPECT_EQ(boxFocus, IDCANCEL);
    // Cancel: no connection, nothing sent or remembered, and the log says why.
    EXPECT_FALSE(Connected());
    EXPECT_EQ(ConnectionPane(), "No connection");
    // The TCP connection exists before the certificate is judged, so its two status lines come
    // first. The socket's number differs from run to run and is replaced by N.
    EXPECT_EQ(LogWithoutHandle(),
        "TarnLink Status>Connection made OK (code N)\r\n" + ConnectedTo(peer)
            + "TarnLink Status>TLS certificate not accepted; connection closed\r\n");
    EXPECT_EQ(Remembered(peer), "");
    // What the peer received is read only after the client has closed; read earlier, bytes still
    // on their way would be missed.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_EQ(peer.received(), "");

    // Connect anyway: for this connection only.
    MakeTlsConnection(peer, [&] { AnswerCertificate(IDOK); });
    ASSERT_TRUE(Connected());
    // For the Expired case the log ends in ", not verified (expired), accepted", so an accepted
    // exception stays distinguishable from a verified certificate.
    EXPECT_TRUE(LogText().ends_with(std::string(", not verified (") + GetParam().failure + "), accepted\r\n"))
        << LogText();
    EXPECT_EQ(Remembered(peer), "");
    // A line sent and received shows that the accepted connection carries data and not just a
    // connected state.
    TypeLine("NOOP");
    peer.expect("NOOP\r\n");
    EXPECT_TRUE(peer.waitIdle());
}

// The lambda turns each case's name into the test's suffix. GoogleTest needs these to be unique
// and made of letters, digits or underscores, so a new case needs such a name.
INSTANTIATE_TEST_SUITE_P(Failures, TlsCertificateBox,
    testing::Values(CertificateCase { "Expired", Kind::Expired, "expired" },
        CertificateCase { "WrongName", Kind::WrongName, "name mismatch" },
        CertificateCase { "SelfSigned", Kind::SelfSigned, "self-signed" },
        CertificateCase { "UnknownIssuer", Kind::UnknownIssuer, "unknown issuer" }),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one host and port through the states of a remembered certificate: stored, matched, in
// conflict with another, and dropped once a certificate verifies. The steps build on each other's
// profile entries, so their order matters.
TEST_F(TlsCommandsTest, AlwaysTrustIsAnExceptionForOneCertificateThatDoesNotVerify)
{
    TlsPeer peer(Kind::SelfSigned);
    // Remembered certificates are stored by host and port, with the fingerprint as the value. The
    // same server on another port is therefore a different entry.
    const std::string hostPort = HostPort(peer);
    MakeTlsConnection(peer, [&] { AnswerCertificate(IDOK, true); });
    ASSERT_TRUE(Connected());
    EXPECT_EQ(Remembered(peer), peer.identity().fingerprint);
    // Make TLS Connection is disabled while connected, so the connection must be closed before the
    // next one can be made.
    MenuCommand(ID_CONNECTION_CLOSE);

    // The same certificate again: no box, and the log says why it is taken.
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(LogText().ends_with(
        "certificate CN=localhost, not verified (self-signed), always trusted for " + hostPort + "\r\n"))
        << LogText();
    MenuCommand(ID_CONNECTION_CLOSE);

    // Another certificate that does not verify where one is remembered: the
    // box, with both fingerprints side by side. Cancel keeps what was
    // remembered.
    const std::string other = TestCertificates::Get().Server(Kind::Other).fingerprint;
    // Writing another certificate's fingerprint into the profile sets up the conflict without a
    // second server: the peer still presents its self-signed one, which no longer matches.
    app->WriteProfileString(kTrustedCertificatesSection, hostPort.c_str(), other.c_str());
    std::string remembered;
    std::string shown;
    // This box has two more fields, the remembered and the new fingerprint. They are read here
    // while it is open, as the shared helper does not keep them.
    MakeTlsConnection(peer, [&] {
        AfxOnNextModal([&](CModalDriver& box) {
            boxText = box.GetDlgItemText(IDC_CERTIFICATE_TEXT).str();
            remembered = box.GetDlgItemText(IDC_CERTIFICATE_REMEMBERED).str();
            shown = box.GetDlgItemText(IDC_CERTIFICATE_NEW).str();
            box.PressButton(IDCANCEL);
        });
    });
    EXPECT_FALSE(Connected());
    EXPECT_NE(boxText.find("not trusted: self-signed.\r\nIt is not the certificate always trusted for " + hostPort),
        std::string::npos)
        << boxText;
    // A SHA-256 fingerprint is 32 hex pairs joined by colons, 95 characters. Eight pairs take 23,
    // so the rows start at 0, 24, 48 and 72, and the colons at 23, 47 and 71 give way to line
    // breaks.
    auto rows = [](const std::string& heading, const std::string& fingerprint) {
        return heading + "\r\n" + fingerprint.substr(0, 23) + "\r\n" + fingerprint.substr(24, 23) + "\r\n"
            + fingerprint.substr(48, 23) + "\r\n" + fingerprint.substr(72, 23);
    };
    EXPECT_EQ(remembered, rows("Always trusted until now:", other));
    EXPECT_EQ(shown, rows("This certificate:", peer.identity().fingerprint));
    EXPECT_EQ(Remembered(peer), other);

    // A certificate that verifies is taken whatever is remembered, and
    // what was remembered goes.
    TlsPeer good;
    // The remembered fingerprint does not match this peer's certificate either, but this one
    // verifies. Verification is enough by itself: no box is answered, and the stale entry is
    // removed with a line in the log.
    app->WriteProfileString(kTrustedCertificatesSection, HostPort(good).c_str(), other.c_str());
    MakeTlsConnection(good);
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(LogText().ends_with("certificate CN=localhost, verified\r\n"
                                    "TarnLink Status>The certificate always trusted for "
        + HostPort(good) + " was replaced by one that verifies; it is no longer remembered\r\n"))
        << LogText();
    EXPECT_EQ(Remembered(good), "");
}

// Fills the list with one entry made through the certificate box and one written by hand, then
// empties it with the keyboard and the Forget button.
TEST_F(TlsCommandsTest, TrustedCertificatesListsWhatIsRememberedAndForgetsIt)
{
    TlsPeer peer(Kind::SelfSigned);
    MakeTlsConnection(peer, [&] { AnswerCertificate(IDOK, true); });
    ASSERT_TRUE(Connected());
    MenuCommand(ID_CONNECTION_CLOSE);
    // One remembered before the details were kept: what is not known says so.
    app->WriteProfileString(kTrustedCertificatesSection, "old.example:993", "AB:CD");

    ASSERT_TRUE(Enabled(ID_CONNECTION_TRUSTED_CERTIFICATES));
    std::vector<std::string> entries;
    std::vector<std::string> left;
    bool forgetEnabled = false;
    DWORD helpShown = 0;
    auto texts = [](CWnd* list) {
        std::vector<std::string> found;
        const int count = static_cast<int>(list->SendMessage(LB_GETCOUNT));
        for (int i = 0; i < count; ++i) {
            // LB_GETTEXTLEN leaves out the ending null but LB_GETTEXT writes it. It lands on the
            // string's own terminator, so the length needs no extra character and the result no
            // trimming.
            std::string text(static_cast<std::size_t>(list->SendMessage(LB_GETTEXTLEN, i)), '\0');
            list->SendMessage(LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            found.push_back(text);
        }
        return found;
    };
    // The list exists only while the box is open, so its contents are copied out here and checked
    // after the command has returned.
    AfxOnNextModal([&](CModalDriver& box) {
        boxCaption = box.GetCaption().str();
        CWnd* list = box.GetDlgItem(IDC_TRUSTED_LIST);
        entries = texts(list);
        // The first is chosen; a key moves to the second.
        box.GetDlgItem(IDC_TRUSTED_LIST)->SetFocus();
        box.Key(VK_DOWN);
        // The first press removes the second entry, which the key had chosen. The second press
        // works only if the choice then moves to the entry left, as nothing is selected again in
        // between.
        box.PressButton(IDC_TRUSTED_FORGET);
        box.PressButton(IDC_TRUSTED_FORGET);
        left = texts(list);
        // Read while the list is empty: with nothing to forget the button must be disabled.
        forgetEnabled = box.GetDlgItem(IDC_TRUSTED_FORGET)->IsWindowEnabled();
        box.PressButton(IDC_TRUSTED_HELP);
        helpShown = AfxHelpContextShown();
        box.PressEscape();
    });
    MenuCommand(ID_CONNECTION_TRUSTED_CERTIFICATES);
    EXPECT_EQ(boxCaption, "Trusted Certificates");
    ASSERT_EQ(entries.size(), 2u);
    const std::string& fingerprint = peer.identity().fingerprint;
    // The list breaks the fingerprint in two: the first 48 characters are 16 pairs with their
    // colons, the last one included, and the other 47 are the remaining 16 pairs. The time is
    // matched by its shape, since it changes with each run.
    const std::regex entry(HostPort(peer)
        + "\r\nSubject: CN=localhost,O=TarnLink tests\r\nSHA-256: " + fingerprint.substr(0, 48) + "\r\n"
        + fingerprint.substr(48) + "\r\nTrusted since [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [-+][0-9]{4}");
    EXPECT_TRUE(std::regex_match(entries[0], entry)) << entries[0];
    EXPECT_EQ(entries[1], "old.example:993\r\nSubject: (not known)\r\nSHA-256: AB:CD\r\nTrusted since (not known)");
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(forgetEnabled);
    // MFC forms a dialog's help context by adding its resource ID to HID_BASE_RESOURCE.
    EXPECT_EQ(helpShown, HID_BASE_RESOURCE + IDD_TRUSTED_CERTIFICATES);
    EXPECT_EQ(Remembered(peer), "");
    // Subject and date are kept in a section of their own, so forgetting has to clear both. The
    // handwritten entry had no details there, which is why it reads "(not known)".
    EXPECT_TRUE(app->GetProfileEntries(kTrustedDetailsSection).empty());

    // Forgotten: the box again.
    MakeTlsConnection(peer, [&] { AnswerCertificate(IDCANCEL); });
    EXPECT_EQ(boxCaption, "Certificate Not Trusted");
    EXPECT_FALSE(Connected());
}

// The same failure through both commands: first while a connection is being made, then on one
// already in use. Either way there is one box with the reason, a log line and no connection left.
TEST_F(TlsCommandsTest, AServerThatAnswersInPlainTextFailsEitherCommand)
{
    winsock::WSATlsSetLimits(5000, winsock::kTlsCloseWaitMs);
    TlsPeer peer;
    MakeTlsConnection(
        peer,
        [&] {
            // The peer was told to accept but not to handshake, so this plain line is what the
            // client reads where it expects the server's TLS answer.
            peer.sendPlain("500 what?\r\n");
            AnswerBoxes(1);
        },
        false);
    // One box, with the reason; the log keeps it too.
    EXPECT_EQ(boxes,
        std::vector<std::string> {
            "TLS could not start with 127.0.0.1:" + std::to_string(peer.port()) + ": the server does not speak TLS." });
    EXPECT_FALSE(Connected());
    EXPECT_EQ(LogWithoutHandle(),
        "TarnLink Status>Connection made OK (code N)\r\n" + ConnectedTo(peer)
            + "TarnLink Status>TLS failed: the server does not speak TLS; connection closed\r\n");
    EXPECT_EQ(AfxUnhandledModalCount(), 0);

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
    // The step before this one holds the reply back until the client's first handshake byte is in.
    // Sent sooner, it could arrive while the session is still plain and be logged as ordinary
    // text.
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
    // A short limit keeps the test quick. It stays in force after the test body, so the fixture's
    // TearDown puts the usual one back.
    winsock::WSATlsSetLimits(200, winsock::kTlsCloseWaitMs);
    TlsPeer peer;
    MakeTlsConnection(
        peer, [&] { AnswerBoxes(1); }, false);
    ASSERT_EQ(boxes.size(), 1u);
    // The message counts in whole seconds, rounded up: the limit of 200 ms reads "1 second", not
    // "0 seconds".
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
    // Each call queues the answer for one box, so it is called again before the second command.
    auto cancelTheBox = [&] {
        AfxOnNextModal([&](CModalDriver& box) {
            boxText = box.GetDlgItemText(IDC_CONNECTING_TEXT).str();
            box.PressButton(IDCANCEL);
        });
    };
    const std::string port = std::to_string(peer.port());
    MakeTlsConnection(
        peer, [&] { cancelTheBox(); }, false);
    EXPECT_EQ(boxText, "Starting TLS with 127.0.0.1, port " + port + "...");
    // Cancelled: no word of a failure.
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Connected());
    // Cancelling Make TLS Connection leaves the log empty, not even a "Connection made OK" line.
    // Cancelling Start TLS below does add a line, because a connection the user already had is
    // closed.
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));

    // Start TLS on a live connection: the connection is closed, and the log
    // says why.
    boxes.clear();
    boxText.clear();
    peer.accept();
    MakeConnection(peer.port());
    ASSERT_TRUE(Connected());
    // Queued before the command, which does not return until the wait has ended. The peer has no
    // handshake step, so this Cancel is what ends it.
    cancelTheBox();
    MenuCommand(ID_CONNECTION_START_TLS);
    EXPECT_EQ(boxText, "Starting TLS with 127.0.0.1, port " + port + "...");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Connected());
    EXPECT_TRUE(LogText().ends_with("TarnLink Status>TLS handshake cancelled; connection closed\r\n")) << LogText();
}

// Two connections to one peer, ended in two ways. In TLS only close_notify marks a complete
// stream; a bare TCP end may have cut data off, so the log warns before the usual close line.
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
    // The close reaches the application through its message loop, so the test pumps messages until
    // the state changes.
    ASSERT_TRUE(AfxPumpUntil([&] { return !Connected(); }));
    EXPECT_TRUE(LogText().ends_with("cut\r\n"
                                    "TarnLink Status>Connection closed by server without ending TLS (data may be cut "
                                    "short)\r\n"
                                    "TarnLink Status>Connection closed by server\r\n"))
        << LogText();
    EXPECT_EQ(ConnectionPane(), "No connection");
}

// The user chooses Start TLS while a script waits: until the certificate
// box is answered nothing goes out, nothing that came is logged, and the
// script's wait stands still.
TEST_F(TlsCommandsTest, ACertificateBoxHoldsTheStreamAndARunningScriptsClock)
{
    TlsPeer peer(Kind::SelfSigned);
    PlainConnection(peer);
    OpenScript(WriteFile("wait.txt", ";!wait 200\r\nEHLO me\r\n"));
    ASSERT_TRUE(ScriptRunning());
    peer.handshake();
    peer.send("250 over TLS\r\n");
    std::string during;
    std::string sentDuring;
    bool runningDuring = false;
    long lineDuring = 0;
    AfxOnNextModal([&](CModalDriver& box) {
        // The server's line has come; then longer than the wait had left.
        box.PumpUntil([&] { return peer.idle(); });
        box.PumpUntil([] { return false; }, 300);
        during = LogText();
        sentDuring = peer.received();
        runningDuring = ScriptRunning();
        lineDuring = log->GetExchange()->ScriptLine();
        box.PressButton(IDOK);
    });
    MenuCommand(ID_CONNECTION_START_TLS);
    EXPECT_TRUE(runningDuring);
    EXPECT_EQ(lineDuring, 1);
    EXPECT_EQ(sentDuring, "");
    EXPECT_EQ(during.find("over TLS"), std::string::npos) << during;
    // Accepted: the rest of the wait, then the line, over TLS.
    peer.expect("EHLO me\r\n");
    ASSERT_TRUE(peer.waitIdle());
    ASSERT_TRUE(AfxPumpUntil([&] { return !ScriptRunning(); }));
    EXPECT_EQ(peer.received(), "EHLO me\r\n");
    // The plain side stayed empty, so the script's line did not slip out before the upgrade.
    EXPECT_EQ(peer.receivedPlain(), "");
    const std::string text = LogText();
    // Both later searches start from this position, which proves that the server's line and the
    // script's line were logged after TLS started. Their order between themselves is left open.
    const std::size_t started = text.find("TarnLink Status>TLS started: ");
    ASSERT_NE(started, std::string::npos) << text;
    EXPECT_NE(text.find("250 over TLS\r\r\n", started), std::string::npos) << text;
    EXPECT_NE(text.find("TarnLink Script>EHLO me\r\n", started), std::string::npos) << text;
}

// A server (or whoever sits between) that puts a forged reply behind its
// go-ahead, before TLS: the reply meets no expect after ;!starttls, and the
// log says how many bytes came so.
TEST_F(TlsCommandsTest, AnExpectAfterStartTlsIsMetOnlyByWhatCameOverTls)
{
    TlsPeer peer;
    PlainConnection(peer);
    peer.expectPlain("STARTTLS\r\n");
    // Both lines go out in one send, so the forged one is already there when the script reaches
    // its third line. "250 INJECTED" and its CRLF are the 14 bytes the log reports.
    peer.sendPlain("220 go ahead\r\n250 INJECTED\r\n");
    peer.handshake();
    OpenScript(
        WriteFile("tls.txt",
            "STARTTLS\r\n;!expect 220 go\r\n;!starttls\r\n;!timeout 0.3\r\n;!expect 250 \r\nAUTH PLAIN secret\r\n"),
        1);
    ASSERT_TRUE(AfxPumpUntil([&] { return !ScriptRunning(); }));
    EXPECT_EQ(boxes,
        std::vector<std::string> { "The script stopped at line 5: \"250 \" did not arrive within 0.3 seconds." });
    ASSERT_TRUE(peer.waitIdle());
    EXPECT_EQ(peer.received(), "");
    const std::string text = LogText();
    // The forged line still appears in the log, ahead of the notice. It is kept from the script's
    // expect, not hidden from the user.
    EXPECT_NE(text.find("220 go ahead\r\r\n250 INJECTED\r\r\n"
                        "TarnLink Status>The server sent 14 bytes after its go-ahead, before TLS started; they are "
                        "not part of the TLS session\r\n"
                        "TarnLink Status>TLS started: "),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("AUTH"), std::string::npos) << text;
}

// One way for the peer to end a connection: whether it runs over TLS, the action that ends it, and
// the exact text expected between the last data and the close line.
struct EndCase {
    const char* name;
    bool tls;
    std::function<void(TlsPeer&)> end;
    const char* line;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsEndOfConnection : public TlsCommandsTest, public testing::WithParamInterface<EndCase> { };

// How the connection ended is said before the close line: a TLS failure is
// no ordinary close, and a reset is a reset.
TEST_P(TlsEndOfConnection, IsLoggedBeforeTheCloseLine)
{
    const EndCase& c = GetParam();
    TlsPeer peer;
    if (c.tls) {
        MakeTlsConnection(peer);
        ASSERT_TRUE(Connected());
        peer.send("first\n");
    } else {
        peer.accept();
        MakeConnection(peer.port());
        ASSERT_TRUE(Connected());
        peer.sendPlain("first\n");
    }
    // The data must be in the log before the peer acts, because a TCP reset can discard bytes the
    // client has not yet read.
    ASSERT_TRUE(LogEndsWith("first\r\n"));
    c.end(peer);
    ASSERT_TRUE(AfxPumpUntil([&] { return !Connected(); }));
    EXPECT_TRUE(
        LogText().ends_with("first\r\n" + std::string(c.line) + "TarnLink Status>Connection closed by server\r\n"))
        << LogText();
    // Matters for the tampered record: its text must not reach the log even though the bytes
    // arrived.
    EXPECT_EQ(LogText().find("forged"), std::string::npos);
}

// The reset runs both over TLS and plain with the same expected line, so TLS must not turn a reset
// into a failure of its own.
INSTANTIATE_TEST_SUITE_P(Ends, TlsEndOfConnection,
    testing::Values(EndCase { "TamperedRecord", true, [](TlsPeer& peer) { peer.sendTampered("forged\n"); },
                        "TarnLink Status>TLS failed: decryption failed or bad record mac (the connection cannot be "
                        "trusted past this point)\r\n" },
        EndCase { "ResetOverTls", true, [](TlsPeer& peer) { peer.reset(); },
            "TarnLink Status>Connection reset by server\r\n" },
        EndCase { "ResetPlain", false, [](TlsPeer& peer) { peer.reset(); },
            "TarnLink Status>Connection reset by server\r\n" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsCommandsTest, ExitEndsTlsWithCloseNotify)
{
    TlsPeer peer;
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    // Exit asks about saving the log; the answer No is queued first so that the command can run
    // through to the end.
    AnswerSaveLog(IDNO);
    MenuCommand(ID_APP_EXIT);
    EXPECT_FALSE(IsWindow(frameHandle));
    // The window is already gone here, but the peer may still be reading. Waiting for the close
    // makes the check for close_notify final.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_TRUE(peer.closeNotifyReceived());
}

} // namespace
