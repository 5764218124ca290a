// A target's TLS options end to end: the dialog that keeps them, the
// connections that use them (a client certificate, the name checked, a CA
// file, a legacy version), an encrypted key's passphrase, a server that asks
// for a certificate it does not get, and the view of the certificates.

#include "TlsCommandsFixture.h"

#include "framework/Clipboard.h"
#include "support/Files.h"
#include "testing/HelpTesting.h"

#include <string>
#include <vector>

namespace {

using ClientCertificate = TlsPeer::Handshake::ClientCertificate;
using Version = TlsPeer::Handshake::Version;

// Runs the application's TLS commands against a test peer and compares what the log, the message
// boxes and the peer itself report. A test stores options under the peer's host and port,
// describes the server's side in serverHandshake, and then connects from the menu, so both must be
// set before MakeTlsConnection. Dialogs are modal: the handler that answers one is queued before
// the command that opens it, and several handlers are used up in the order they were queued. What
// the boxes said is collected in fields and checked after the command has returned.
class TlsOptionsTest : public TlsCommandsTest {
protected:
    const TestCertificates::ClientFiles& tester = TestCertificates::Get().Client();

    // The target's options as TLS Options would keep them.
    void SetOptions(const TlsPeer& peer, const TlsStartOptions& options)
    {
        // A failed ASSERT here leaves only this helper, not the test that called it. The key is
        // host and port together, so options stored for one peer do not apply to a peer on another
        // port.
        ASSERT_TRUE(WriteTlsTargetOptions(HostPort(peer).c_str(), options));
    }
    // Builds the whole log of a first connection, from the connection's own lines to the TLS line.
    // It suits an equality check only while nothing else has been logged; later connections in a
    // test compare the log's end instead.
    std::string Started(const TlsPeer& peer, const std::string& rest) const
    {
        return MadeOk(peer) + "TarnLink Status>TLS started: " + rest + "\r\n";
    }
    // Answers the next passphrase box with the passphrase, keeping its text.
    void AnswerPassphrase(const char* passphrase)
    {
        // A null passphrase means Cancel. The lambda keeps only the pointer, so the text must
        // still exist when the box opens, which holds for literals and constants. Two calls in a
        // row answer two boxes in a row.
        AfxOnNextModal([=, this](CModalDriver& box) {
            boxCaption = box.GetCaption().str();
            passphraseTexts.push_back(box.GetDlgItemText(IDC_PASSPHRASE_TEXT).str());
            if (passphrase) {
                box.SetDlgItemText(IDC_PASSPHRASE, passphrase);
                box.PressButton(IDOK);
            } else {
                box.PressButton(IDCANCEL);
            }
        });
    }

    // One entry for each passphrase box answered, cancelled ones included, so its size tells how
    // often the user was asked.
    std::vector<std::string> passphraseTexts;
};

// The line of a server reached by its address, checked by its name, that
// asked for the client's certificate and got it.
TEST_F(TlsOptionsTest, TheOptionsOfATargetAreUsedForItAndNamedInTheTlsStartedLine)
{
    TlsPeer peer(Kind::MailServer);
    serverHandshake = { ClientCertificate::Required, Version::Tls13 };
    SetOptions(peer,
        { .strCertificate = tester.certificate.c_str(),
            .strKey = tester.key.c_str(),
            .strServerName = "mail.example" });
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    EXPECT_EQ(LogText(),
        Started(peer,
            "TLSv1.3, TLS_AES_256_GCM_SHA384, certificate CN=mail.example (checked as mail.example), client "
            "certificate CN=tester, verified"));
    // The peer's records are read only once it is idle. They show what reached the server,
    // independently of what the client claims in its log line.
    ASSERT_TRUE(peer.waitIdle());
    EXPECT_EQ(peer.serverName(), "mail.example");
    EXPECT_NE(peer.clientSubject().find("/CN=tester"), std::string::npos) << peer.clientSubject();
    MenuCommand(ID_CONNECTION_CLOSE);

    // Another target is offered nothing and checked against its own host.
    TlsPeer other;
    // Requested, unlike Required, lets the handshake succeed without a certificate. The connection
    // therefore stands, and the empty subject below shows that the first target's certificate was
    // not offered here.
    serverHandshake = { ClientCertificate::Requested, Version::Tls13 };
    MakeTlsConnection(other);
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(LogText().ends_with(
        "TarnLink Status>TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, certificate CN=localhost, verified\r\n"))
        << LogText();
    ASSERT_TRUE(other.waitIdle());
    EXPECT_EQ(other.clientSubject(), "");
    // Connecting to a target without options must not leave a section for it in the profile.
    EXPECT_EQ(app->GetProfileEntries(TlsOptionsSection(HostPort(other).c_str())).size(), 0u);
}

TEST_F(TlsOptionsTest, EachChosenWeakeningOrTrustIsNamedInTheLine)
{
    // An empty server entry means the default handshake, which does not ask for a client
    // certificate; the last case depends on that for its "(not asked for)". That case also names
    // one combined file and no separate key.
    const struct {
        const char* name;
        Kind kind;
        TlsPeer::Handshake server;
        TlsStartOptions options;
        std::string started; // the line's end
    } cases[] = {
        { "AlsoTrust", Kind::UnknownIssuer, {}, { .strCaFile = TestCertificates::Get().StrangerFile().c_str() },
            "certificate CN=localhost, also trusting " + TestCertificates::Get().StrangerFile() + ", verified" },
        { "OnlyTls13", Kind::Good, {}, { .nLowestVersion = winsock::TlsVersion::Tls13 },
            "certificate CN=localhost, lowest version TLS 1.3, verified" },
        { "CertificateNotAskedFor", Kind::Good, {}, { .strCertificate = tester.combined.c_str() },
            "certificate CN=localhost, client certificate CN=tester (not asked for), verified" },
    };
    for (const auto& c : cases) {
        TlsPeer peer(c.kind);
        serverHandshake = c.server;
        SetOptions(peer, c.options);
        MakeTlsConnection(peer);
        ASSERT_TRUE(Connected()) << c.name;
        // The expected text is only the tail of the line, so protocol and cipher are left open.
        // The leading comma and space make the match begin at a whole field: an extra remark after
        // the certificate's name would fail it.
        EXPECT_TRUE(LogText().ends_with(", " + c.started + "\r\n")) << c.name << LogText();
        // Closed before the peer goes out of scope, so that the next case starts from an
        // unconnected window.
        MenuCommand(ID_CONNECTION_CLOSE);
    }
}

TEST_F(TlsOptionsTest, ALegacyServerIsRefusedUntilItsLowestVersionIsLowered)
{
    if (!TlsPeer::CanSpeakTls10())
        GTEST_SKIP() << "this system's OpenSSL cannot complete a TLS 1.0 handshake at all";
    TlsPeer peer;
    serverHandshake = { ClientCertificate::None, Version::Tls10 };
    // The callback queues the answer to the error box that the failed handshake raises while the
    // command is still running.
    MakeTlsConnection(peer, [&] { AnswerBoxes(1); });
    EXPECT_FALSE(Connected());
    EXPECT_EQ(boxes,
        std::vector<std::string> { "TLS could not start with " + HostPort(peer)
            + ": the server offers no TLS version in common (TLS 1.2 or later)." });

    // The same peer is used again, so host and port are those of the refused attempt and the
    // stored options apply to it. With 1.0 as the lowest version, the handshake that failed under
    // the default of 1.2 can complete.
    SetOptions(peer, { .nLowestVersion = winsock::TlsVersion::Tls10 });
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    const std::string text = LogText();
    // Checked in two parts because the cipher's name stands between them and is not fixed by the
    // test.
    EXPECT_NE(text.find("TarnLink Status>TLS started: TLSv1, "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(", certificate CN=localhost, lowest version TLS 1.0 (legacy, insecure), verified\r\n"))
        << text;
}

TEST_F(TlsOptionsTest, AServerThatAsksForACertificateItDoesNotGetSaysSo)
{
    // TLS 1.2: the handshake fails.
    TlsPeer peer;
    serverHandshake = { ClientCertificate::Required, Version::Tls12 };
    MakeTlsConnection(peer, [&] { AnswerBoxes(1); });
    EXPECT_FALSE(Connected());
    EXPECT_EQ(boxes,
        std::vector<std::string> {
            "TLS could not start with " + HostPort(peer) + ": the server asks for a client certificate." });
    // The code in the first status line differs between runs; LogWithoutHandle puts N in its place
    // so that the whole log can be compared.
    EXPECT_EQ(LogWithoutHandle(),
        "TarnLink Status>Connection made OK (code N)\r\n" + ConnectedTo(peer)
            + "TarnLink Status>TLS failed: the server asks for a client certificate; connection closed\r\n");

    // TLS 1.3: the refusal comes after TLS has started.
    serverHandshake = { ClientCertificate::Required, Version::Tls13 };
    MakeTlsConnection(peer);
    // In TLS 1.3 the client finishes its handshake before the server has judged the client's
    // certificate. The connection is therefore reported as started first, and the refusal is seen
    // only when later messages are handled, hence the pumping.
    ASSERT_TRUE(AfxPumpUntil([&] { return !Connected(); }));
    EXPECT_TRUE(LogText().ends_with("certificate CN=localhost, verified\r\n"
                                    "TarnLink Status>TLS failed: the server asks for a client certificate\r\n"
                                    "TarnLink Status>Connection closed by server\r\n"))
        << LogText();

    // At a ;!starttls the script stops there, having sent nothing over TLS.
    TlsPeer starting;
    PlainConnection(starting);
    starting.sendPlain("220 go ahead\r\n");
    starting.handshake({ ClientCertificate::Required, Version::Tls13 });
    OpenScript(WriteFile("tls.txt", ";!expect go ahead\r\n;!starttls\r\n;!expect 250 \r\nQUIT\r\n"));
    // Waits for both ends of the story, the script's and the connection's, since the log is
    // complete only after both.
    ASSERT_TRUE(AfxPumpUntil([&] { return !ScriptRunning() && !Connected(); }));
    EXPECT_TRUE(
        LogText().ends_with("certificate CN=localhost, verified\r\n"
                            "TarnLink Status>TLS failed: the server asks for a client certificate\r\n"
                            "TarnLink Status>Connection closed by server\r\n"
                            "TarnLink Status>The script stopped at line 3: the server closed the connection.\r\n"))
        << LogText();
    ASSERT_TRUE(starting.waitIdle());
    EXPECT_EQ(starting.received(), "");
}

TEST_F(TlsOptionsTest, AnEncryptedKeysPassphraseIsAskedOnceARunAndKeptNowhere)
{
    // A key of the test's own, which no earlier test has unlocked.
    const std::string key = WriteFile("encrypted.key", ReadWholeFile(tester.encryptedKey));
    TlsPeer peer;
    serverHandshake = { ClientCertificate::Required, Version::Tls13 };
    SetOptions(peer, { .strCertificate = tester.certificate.c_str(), .strKey = key.c_str() });

    // Cancel: nothing is connected, and nothing is said.
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, std::to_string(peer.port()).c_str());
        dialog.PressButton(IDOK);
    });
    // Queued second, so it answers the passphrase box that follows OK in the connection dialog.
    // The null passphrase presses Cancel there.
    AnswerPassphrase(nullptr);
    MenuCommand(ID_CONNECTION_MAKE_TLS);
    EXPECT_FALSE(Connected());
    EXPECT_EQ(LogText(), "");

    // A wrong passphrase asks again; the right one unlocks the key.
    MakeTlsConnection(peer, [&] {
        // Two answers for one connection attempt: the wrong passphrase must bring the box back
        // rather than end the attempt, or the second answer would not be used.
        AnswerPassphrase("wrong horse");
        AnswerPassphrase(TestCertificates::kPassphrase);
    });
    ASSERT_TRUE(Connected());
    EXPECT_EQ(boxCaption, "Key Passphrase");
    // Three boxes so far: the cancelled one at index 0, the wrong answer at 1 and the retry at 2.
    // Index 1 still has the first wording, so a cancelled box does not count as a failed try; only
    // index 2 says "Try again".
    ASSERT_EQ(passphraseTexts.size(), 3u);
    EXPECT_EQ(passphraseTexts[1],
        "The key " + key
            + " is encrypted. Its passphrase unlocks it until TarnLink ends; the passphrase is kept nowhere.");
    EXPECT_EQ(passphraseTexts[2], "The passphrase did not unlock the key " + key + ". Try again.");
    EXPECT_TRUE(LogText().ends_with("client certificate CN=tester, verified\r\n")) << LogText();
    MenuCommand(ID_CONNECTION_CLOSE);

    // Unlocked for the rest of the run: no box the next time.
    MakeTlsConnection(peer);
    ASSERT_TRUE(Connected());
    // Still three: the second connection used the unlocked key without opening a box.
    EXPECT_EQ(passphraseTexts.size(), 3u);
    EXPECT_EQ(ReadWholeFile(profileDir / "tarnlink" / "tarnlink.ini").find("horse"), std::string::npos);
}

TEST_F(TlsOptionsTest, StartTlsUsesTheOptionsOfTheOpenConnectionsTarget)
{
    TlsPeer peer(Kind::MailServer);
    SetOptions(peer, { .strServerName = "mail.example" });
    PlainConnection(peer);
    peer.sendPlain("220 go ahead\r\n");
    // Waits until the plain line has arrived before the peer turns to TLS, so that plain text and
    // handshake bytes do not mix. The doubled carriage return is the log's form of a received line
    // that ended in CR LF.
    ASSERT_TRUE(LogEndsWith("220 go ahead\r\r\n"));
    // The peer is told to expect a handshake before the menu command makes the client begin one.
    peer.handshake();
    MenuCommand(ID_CONNECTION_START_TLS);
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(LogText().ends_with("certificate CN=mail.example (checked as mail.example), verified\r\n"))
        << LogText();
}

TEST_F(TlsOptionsTest, TheDialogKeepsTheOptionsOfOneTargetAndRefusesWhatCannotBeUsed)
{
    // No target yet: the dialog cannot say whose options they would be.
    AnswerBoxes(1);
    MenuCommand(ID_CONNECTION_TLS_OPTIONS);
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the beginning of the text.
    EXPECT_EQ(boxes[0].rfind("TLS options belong to one server", 0), 0u) << boxes[0];

    // With no connection open, the dialog takes its target from the host and port last kept for
    // connecting. Nothing has to listen on 4433, as the test only opens the dialog.
    app->WriteProfileStrings("Connect", { { "Host", "127.0.0.1" }, { "Port", "4433" } });
    const std::string missing = (profileDir / "missing.key").string();
    const std::string stranger = TestCertificates::Get().StrangerFile();
    std::string target;
    std::string lowest;
    int focusAfterFault = 0;
    DWORD help = 0;
    AfxOnNextModal([&](CModalDriver& dialog) {
        boxCaption = dialog.GetCaption().str();
        target = dialog.GetDlgItemText(IDC_TLS_TARGET).str();
        lowest = dialog.GetDlgItemText(IDC_TLS_LOWEST).str();
        dialog.SetDlgItemText(IDC_TLS_CERTIFICATE, tester.certificate.c_str());
        dialog.SetDlgItemText(IDC_TLS_KEY, missing.c_str());
        // The blanks around the name are deliberate: the stored value checked below has none.
        dialog.SetDlgItemText(IDC_TLS_SERVER_NAME, " mail.example ");
        dialog.SetDlgItemText(IDC_TLS_TRUST, stranger.c_str());
        // Down twice: TLS 1.3, then TLS 1.0.
        dialog.GetDlgItem(IDC_TLS_LOWEST)->SetFocus();
        dialog.Key(VK_DOWN);
        dialog.Key(VK_DOWN);
        // The answer is queued inside the handler, just before OK brings up the error box. The
        // dialog must survive that fault with its focus on the key field, because the handler goes
        // on to correct the key and press OK again.
        AnswerBoxes(1);
        dialog.PressButton(IDOK);
        focusAfterFault = dialog.GetFocusID();
        dialog.SetDlgItemText(IDC_TLS_KEY, tester.key.c_str());
        dialog.PressButton(IDC_TLS_HELP);
        help = AfxHelpContextShown();
        dialog.PressButton(IDOK);
    });
    MenuCommand(ID_CONNECTION_TLS_OPTIONS);
    EXPECT_EQ(boxCaption, "TLS Options for 127.0.0.1 port 4433");
    EXPECT_EQ(target, "For 127.0.0.1 port 4433");
    EXPECT_EQ(lowest, "TLS 1.2 (the default)");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "The key " + missing + " cannot be read (No such file or directory).");
    EXPECT_EQ(focusAfterFault, IDC_TLS_KEY);
    EXPECT_EQ(help, HID_BASE_RESOURCE + IDD_TLS_OPTIONS);

    const CString section = TlsOptionsSection("127.0.0.1:4433");
    EXPECT_EQ(section, "TLS 127.0.0.1:4433");
    EXPECT_EQ(app->GetProfileString(section, "Certificate", ""), tester.certificate.c_str());
    EXPECT_EQ(app->GetProfileString(section, "Key", ""), tester.key.c_str());
    EXPECT_EQ(app->GetProfileString(section, "ServerName", ""), "mail.example");
    EXPECT_EQ(app->GetProfileString(section, "AlsoTrust", ""), stranger.c_str());
    // The profile holds the short form "1.0", while the dialog shows the same choice as "TLS 1.0
    // (legacy, insecure)".
    EXPECT_EQ(app->GetProfileString(section, "LowestVersion", ""), "1.0");

    // Opened again: what was kept; Cancel keeps it, blanks forget it.
    std::string shown;
    AfxOnNextModal([&](CModalDriver& dialog) {
        shown = dialog.GetDlgItemText(IDC_TLS_SERVER_NAME).str() + "|" + dialog.GetDlgItemText(IDC_TLS_LOWEST).str();
        dialog.SetDlgItemText(IDC_TLS_SERVER_NAME, "changed.example");
        dialog.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_TLS_OPTIONS);
    EXPECT_EQ(shown, "mail.example|TLS 1.0 (legacy, insecure)");
    EXPECT_EQ(app->GetProfileString(section, "ServerName", ""), "mail.example");
    AfxOnNextModal([&](CModalDriver& dialog) {
        for (int id : { IDC_TLS_CERTIFICATE, IDC_TLS_KEY, IDC_TLS_SERVER_NAME, IDC_TLS_TRUST })
            dialog.SetDlgItemText(id, "");
        dialog.GetDlgItem(IDC_TLS_LOWEST)->SetFocus();
        // Home selects the first entry, TLS 1.2, which is the default. Two steps down from it led
        // to 1.0 earlier, by way of 1.3.
        dialog.Key(VK_HOME);
        dialog.PressButton(IDOK);
    });
    MenuCommand(ID_CONNECTION_TLS_OPTIONS);
    // Blank fields and the default version are not stored as empty values; the section is left
    // with no entries at all.
    EXPECT_TRUE(app->GetProfileEntries(section).empty());
}

TEST_F(TlsOptionsTest, TheCertificateViewShowsTheChainEveryErrorAndCopiesThePem)
{
    TlsPeer peer(Kind::NoIntermediate);
    std::string fromBox;
    MakeTlsConnection(peer, [&] {
        // Handlers are nested as the dialogs are. The view's handler is queued before the button
        // that opens it, since that press returns only when the view has closed. Escape ends the
        // view alone; the question beneath it remains and OK then accepts the connection.
        AfxOnNextModal([&](CModalDriver& box) {
            AfxOnNextModal([&](CModalDriver& view) {
                fromBox = view.GetDlgItemText(IDC_CERTIFICATE_VIEW_TEXT).str();
                view.PressButton(IDC_CERTIFICATE_VIEW_COPY);
                view.PressEscape();
            });
            box.PressButton(IDC_CERTIFICATE_VIEW);
            box.PressButton(IDOK);
        });
    });
    ASSERT_TRUE(Connected());
    const std::string hostPort = HostPort(peer);
    EXPECT_NE(fromBox.find("The certificate of " + hostPort + ", checked as 127.0.0.1\r\nTLSv1.3, "), std::string::npos)
        << fromBox;
    // Each part is looked for on its own, so the order of the parts is not checked. The
    // fingerprint is expected on two lines, broken after its 48th character.
    for (const std::string& part : {
             std::string("Subject: CN=localhost,O=TarnLink tests\r\n"),
             std::string("Issuer: CN=TarnLink Test Intermediate,O=TarnLink tests\r\n"),
             "SHA-256 fingerprint:\r\n    " + peer.identity().fingerprint.substr(0, 48) + "\r\n    "
                 + peer.identity().fingerprint.substr(48) + "\r\n",
             std::string("Subject alternative names: DNS:localhost, IP Address:127.0.0.1\r\n"),
             std::string("Key: EC (P-256), 256 bits\r\nSignature algorithm: ecdsa-with-SHA256\r\n"),
             std::string("Not verified:\r\n  unknown issuer (certificate 0, CN=localhost,O=TarnLink tests)\r\n"
                         "The server may not have sent an intermediate certificate.\r\n"),
             std::string("The chain the server sent (1 certificate):\r\n0. CN=localhost,O=TarnLink tests\r\n"
                         "    issued by CN=TarnLink Test Intermediate,O=TarnLink tests\r\n"),
         })
        EXPECT_NE(fromBox.find(part), std::string::npos) << part << fromBox;
    EXPECT_EQ(AfxGetClipboardText().str(), peer.identity().certificatePem);

    // From the menu while TLS is on, and not without it.
    ASSERT_TRUE(Enabled(ID_CONNECTION_VIEW_CERTIFICATE));
    std::string fromMenu;
    int focus = 0;
    AfxOnNextModal([&](CModalDriver& view) {
        boxCaption = view.GetCaption().str();
        fromMenu = view.GetDlgItemText(IDC_CERTIFICATE_VIEW_TEXT).str();
        focus = view.GetFocusID();
        view.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_VIEW_CERTIFICATE);
    EXPECT_EQ(boxCaption, "Certificate");
    // Accepting the certificate does not change its description: opened from the menu, the view
    // still lists the unknown issuer, exactly as it did in the question.
    EXPECT_EQ(fromMenu, fromBox);
    EXPECT_EQ(focus, IDC_CERTIFICATE_VIEW_TEXT);
    MenuCommand(ID_CONNECTION_CLOSE);
    EXPECT_FALSE(Enabled(ID_CONNECTION_VIEW_CERTIFICATE));
    // The same peer again, now without TLS: an open connection alone does not enable the command.
    PlainConnection(peer);
    EXPECT_FALSE(Enabled(ID_CONNECTION_VIEW_CERTIFICATE));
}

} // namespace
