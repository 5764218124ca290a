#pragma once

// The fixture of the TLS commands' tests: the real application against the
// TLS loopback peer, its boxes answered through the modal driver.

#include "support/LoopbackPeer.h"
#include "support/TlsPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "engine/ConnectAttempt.h"
#include "engine/TlsStart.h"
#include "resources/Resource.h"
#include "sockets/Tls.h"

#include <functional>
#include <regex>
#include <string>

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
            peer.handshake(serverHandshake);
        AfxOnNextModal([&](CModalDriver& dialog) {
            dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
            dialog.SetDlgItemText(IDC_PORT, std::to_string(peer.port()).c_str());
            dialog.PressButton(IDOK);
        });
        if (answerBoxes)
            answerBoxes();
        MenuCommand(ID_CONNECTION_MAKE_TLS);
    }
    std::string MadeOk(const TlsPeer& peer) const { return MadeLines(peer.port()); }
    // The log with the socket's number in its first status line left out.
    std::string LogWithoutHandle() const
    {
        return std::regex_replace(
            LogText(), std::regex("\\(code [0-9]+\\)"), "(code N)", std::regex_constants::format_first_only);
    }
    static std::string ConnectedTo(const TlsPeer& peer)
    {
        return "TarnLink Status>Connected to 127.0.0.1 port " + std::to_string(peer.port()) + "\r\n";
    }
    std::string HostPort(const TlsPeer& peer) const { return "127.0.0.1:" + std::to_string(peer.port()); }
    // A plain connection to the peer, its greeting in the log.
    void PlainConnection(TlsPeer& peer)
    {
        peer.accept();
        MakeConnection(peer.port());
        ASSERT_TRUE(Connected());
        peer.sendPlain("220 ready\r\n");
        ASSERT_TRUE(LogEndsWith("220 ready\r\r\n"));
    }
    bool ScriptRunning() const { return log->GetExchange()->IsScriptRunning(); }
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
        return app->GetProfileString(kTrustedCertificatesSection, HostPort(peer).c_str(), "").str();
    }

    // What the peer's side of MakeTlsConnection's handshake asks and speaks.
    TlsPeer::Handshake serverHandshake;
    std::string boxCaption;
    std::string boxText;
    std::string boxAlways;
    int boxFocus = 0;
};
