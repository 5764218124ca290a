// TLS as the server end, end to end: the real application listening, the TLS
// peer's client side connecting to it and checking what it is shown.

#include "TlsCommandsFixture.h"

#include <openssl/x509_vfy.h>

#include <QTimer>

#include <regex>
#include <string>

namespace {

// The TLS commands' fixture (no slow-handshake box unless asked for), the
// application listening.
class ListenTlsTest : public TlsCommandsTest {
protected:
    struct Choices {
        bool tls = true;
        bool make = false;
        std::string certificate = "";
        std::string key = "";
        bool keepListening = false;
    };
    void Listen(const Choices& choices, int expectedBoxes = 0)
    {
        AfxOnNextModal([=](CModalDriver& dialog) {
            dialog.SetDlgItemText(IDC_LISTEN_ADDRESS, "127.0.0.1");
            dialog.SetDlgItemText(IDC_LISTEN_PORT, "0");
            dialog.CheckDlgButton(IDC_LISTEN_TLS, choices.tls);
            dialog.CheckDlgButton(IDC_LISTEN_MAKE_CERTIFICATE, choices.make);
            dialog.SetDlgItemText(IDC_LISTEN_CERTIFICATE, choices.certificate.c_str());
            dialog.SetDlgItemText(IDC_LISTEN_KEY, choices.key.c_str());
            dialog.CheckDlgButton(IDC_LISTEN_KEEP, choices.keepListening);
            dialog.PressButton(IDOK);
            // A check that failed keeps the dialog open: it is cancelled.
            if (dialog.IsOpen())
                dialog.PressButton(IDCANCEL);
        });
        AnswerBoxes(expectedBoxes);
        MenuCommand(ID_CONNECTION_LISTEN);
    }
    // The test authority's certificate for localhost and 127.0.0.1, and its
    // key, as files.
    Choices GoodFiles(Kind keyOf = Kind::Good)
    {
        const TestCertificates& certificates = TestCertificates::Get();
        return { .certificate = WriteFile("server.pem", certificates.Server(Kind::Good).certificatePem),
            .key = WriteFile("server.key", certificates.Server(keyOf).keyPem) };
    }
    unsigned short LoggedPort() const
    {
        std::smatch found;
        const std::string text = LogText();
        if (!std::regex_search(text, found, std::regex("Listening on 127\\.0\\.0\\.1 port ([0-9]+)\r\n")))
            return 0;
        return static_cast<unsigned short>(std::stoul(found[1].str()));
    }
    std::string MadeFingerprint() const
    {
        std::smatch found;
        const std::string text = LogText();
        if (!std::regex_search(
                text, found, std::regex("TarnLink Status>TLS certificate made for this run: SHA-256 ([0-9A-F:]+)\r\n")))
            return "";
        return found[1].str();
    }
};

const char kStarted[] = "TarnLink Status>TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, client certificate none\r\n";

TEST_F(ListenTlsTest, AcceptTlsWithTheTestAuthoritysCertificateCarriesTheExchange)
{
    Listen(GoodFiles());
    const unsigned short port = LoggedPort();
    ASSERT_NE(port, 0) << LogText();
    EXPECT_EQ(MadeFingerprint(), "") << "files were given: nothing is made";
    TlsPeer client;
    client.connect(port);
    client.clientHandshake();
    ASSERT_TRUE(LogEndsWith(kStarted)) << LogText();
    ASSERT_TRUE(client.waitIdle());
    EXPECT_TRUE(client.handshakeDone());
    EXPECT_EQ(client.serverVerifyResult(), X509_V_OK) << "the test authority's, for 127.0.0.1";
    EXPECT_EQ(client.serverFingerprint(), TestCertificates::Get().Server(Kind::Good).fingerprint);
    EXPECT_EQ(ConnectionPane(), "Connected (TLS)");
    EXPECT_FALSE(Enabled(ID_CONNECTION_START_TLS));

    client.send("EHLO over tls\r\n");
    ASSERT_TRUE(LogEndsWith("EHLO over tls\r\r\n"));
    TypeLine("250 hello");
    client.expect("250 hello\r\n");
    ASSERT_TRUE(client.waitIdle());
    client.closeNotify();
    ASSERT_TRUE(LogEndsWith("TarnLink Status>Connection closed by client\r\n"));
    EXPECT_EQ(ConnectionPane(), "No connection");
}

TEST_F(ListenTlsTest, AMadeCertificateIsTheOneTheClientIsShownAndNamesTheAddress)
{
    Listen({ .make = true });
    const std::string fingerprint = MadeFingerprint();
    ASSERT_EQ(fingerprint.size(), 95u) << LogText();
    EXPECT_EQ(LogText(),
        "TarnLink Status>Listening on 127.0.0.1 port " + std::to_string(LoggedPort()) + "\r\n"
            + "TarnLink Status>TLS certificate made for this run: SHA-256 " + fingerprint + "\r\n");
    TlsPeer client;
    client.connect(LoggedPort());
    client.clientHandshake();
    ASSERT_TRUE(LogEndsWith(kStarted));
    ASSERT_TRUE(client.waitIdle());
    EXPECT_EQ(client.serverFingerprint(), fingerprint);
    // Not trusted, being self-signed, but for the address listened on.
    EXPECT_EQ(client.serverVerifyResult(), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
}

TEST_F(ListenTlsTest, StartTlsAsTheServerAfterTheScriptsGoAheadThenByTheMenuWithOneMadeThen)
{
    Listen({ .tls = false, .keepListening = true });
    const unsigned short port = LoggedPort();
    TlsPeer client;
    client.connect(port);
    ASSERT_TRUE(AfxPumpUntil([&] { return Connected(); }));
    OpenScript(WriteFile("starttls.txt",
        "220 ready\r\n;!expect STARTTLS\r\n220 go ahead\r\n;!starttls\r\n;!expect EHLO \r\n250 over tls\r\n"));
    client.expectPlain("220 ready\r\n");
    client.sendPlain("STARTTLS\r\n");
    client.expectPlain("220 go ahead\r\n");
    client.clientHandshake();
    client.send("EHLO secret\r\n");
    client.expect("250 over tls\r\n");
    ASSERT_TRUE(client.waitIdle(10000));
    EXPECT_TRUE(client.handshakeDone());
    // No certificate was chosen: one is made when TLS starts, and said.
    const std::string fingerprint = MadeFingerprint();
    ASSERT_FALSE(fingerprint.empty()) << LogText();
    EXPECT_EQ(client.serverFingerprint(), fingerprint);
    EXPECT_NE(LogText().find("TarnLink Script>220 go ahead\r\nTarnLink Status>TLS certificate made for this run: "
                             "SHA-256 "
                  + fingerprint + "\r\n" + kStarted + "EHLO secret\r\r\nTarnLink Script>250 over tls\r\n"),
        std::string::npos)
        << LogText();
    EXPECT_EQ(client.receivedPlain(), "220 ready\r\n220 go ahead\r\n");
    client.closeNotify();
    ASSERT_TRUE(LogEndsWith("TarnLink Status>Connection closed by client\r\n"));

    // The next client, and Start TLS from the menu: the same certificate.
    TlsPeer next;
    next.connect(port);
    next.sendPlain("STARTTLS\r\n");
    ASSERT_TRUE(LogEndsWith("STARTTLS\r\r\n"));
    next.clientHandshake();
    MenuCommand(ID_CONNECTION_START_TLS);
    ASSERT_TRUE(LogEndsWith(kStarted));
    ASSERT_TRUE(next.waitIdle());
    EXPECT_EQ(next.serverFingerprint(), fingerprint);
    EXPECT_EQ(ConnectionPane(), "Connected (TLS)");
}

TEST_F(ListenTlsTest, WhatTheClientSentAfterTheGoAheadIsNoPartOfTheTlsSession)
{
    Listen({ .tls = false, .make = true });
    TlsPeer client;
    client.connect(LoggedPort());
    ASSERT_TRUE(AfxPumpUntil([&] { return Connected(); }));
    // The script's expect waits for the injected line, so that it is read
    // before TLS starts; the expect after TLS must not take it for its own.
    OpenScript(
        WriteFile("inject.txt",
            "220 go ahead\r\n;!expect injected\r\n;!starttls\r\n;!timeout 0.3\r\n;!expect injected\r\nnever\r\n"),
        1);
    client.expectPlain("220 go ahead\r\n");
    client.sendPlain("EHLO injected\r\n");
    // The handshake once the line is in, when TLS has begun: a ClientHello
    // read with the line would be read as plain bytes too. TLS begins in the
    // handler of the line's notification and runs a loop of its own there,
    // which runs this timer.
    QTimer handshakeStart;
    QObject::connect(&handshakeStart, &QTimer::timeout, [&] {
        if (LogText().find("EHLO injected\r\r\n") == std::string::npos)
            return;
        handshakeStart.stop();
        client.clientHandshake();
    });
    handshakeStart.start(1);
    ASSERT_TRUE(AfxPumpUntil([&] { return !handshakeStart.isActive() && client.idle(); }));
    ASSERT_TRUE(LogEndsWith("TarnLink Status>The script stopped at line 5: \"injected\" did not arrive within 0.3 "
                            "seconds.\r\n"))
        << LogText();
    EXPECT_NE(LogText().find("TarnLink Status>The client sent 15 bytes after the go-ahead, before TLS started; they "
                             "are not part of the TLS session\r\n"
                  + std::string(kStarted)),
        std::string::npos)
        << LogText();
    EXPECT_EQ(client.received(), "") << "the script stopped before its last line";
}

TEST_F(ListenTlsTest, AClientThatFailsTheHandshakeEndsAloneAndTheNextIsTaken)
{
    Listen({ .make = true, .keepListening = true });
    const unsigned short port = LoggedPort();
    LoopbackPeer plain;
    plain.connect(port);
    plain.send("EHLO in the clear\r\n");
    ASSERT_TRUE(LogEndsWith("; connection closed\r\n")) << LogText();
    EXPECT_NE(LogText().find("TarnLink Status>TLS failed: the client does not speak TLS; connection closed\r\n"),
        std::string::npos)
        << LogText();
    EXPECT_EQ(LogText().find("EHLO in the clear"), std::string::npos) << "nothing of it is logged as data";
    EXPECT_TRUE(plain.waitUntil([&] { return plain.clientClosed(); }));
    EXPECT_EQ(ConnectionPane(), "Listening");

    TlsPeer client;
    client.connect(port);
    client.clientHandshake();
    ASSERT_TRUE(LogEndsWith(kStarted));
}

TEST_F(ListenTlsTest, ACertificateThatCannotBeUsedKeepsTheDialogOpenAndNothingListens)
{
    // The key of another certificate.
    Listen(GoodFiles(Kind::Other), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("The certificate cannot be used: the key of ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(" is not the key of the certificate of "), std::string::npos) << boxes[0];
    EXPECT_FALSE(frame->m_pListener);
    EXPECT_EQ(LogText(), "");
}

} // namespace
