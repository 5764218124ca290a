// File > Save Session as Script, end to end: a session typed in the window
// against a server on 127.0.0.1, saved as a script through the save dialog,
// and that script replayed by the real program without a window against the
// same server, which must see the same bytes.

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/LoopbackPeer.h"
#include "support/TlsPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "engine/ConnectAttempt.h"
#include "resources/Resource.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A plain server that greets, then answers each line it is sent with its
// reply, on a thread of its own, and closes after the last.
class ConversingServer {
public:
    struct Turn {
        std::string line;
        std::string reply;
    };

    ConversingServer(std::string greeting, std::vector<Turn> turns)
        : m_greeting(std::move(greeting))
        , m_turns(std::move(turns))
    {
        m_peer.accept();
        m_thread = std::thread([this] { Run(); });
    }
    ~ConversingServer()
    {
        m_bStopping = true;
        m_thread.join();
    }

    unsigned short port() const { return m_peer.port(); }
    std::string received() const { return m_peer.received(); }
    bool done() const { return m_bDone; }

private:
    void Run()
    {
        if (!LoopbackPeer::waitWithoutEvents([&] { return m_peer.connected() || m_bStopping; }, 10000))
            return;
        m_peer.send(m_greeting);
        std::string expected;
        for (const Turn& turn : m_turns) {
            expected += turn.line;
            if (!LoopbackPeer::waitWithoutEvents(
                    [&] { return m_peer.receivedSize() >= expected.size() || m_bStopping; }, 10000)
                || m_bStopping)
                return;
            m_peer.send(turn.reply);
        }
        m_peer.close();
        m_bDone = true;
    }

    LoopbackPeer m_peer;
    std::string m_greeting;
    std::vector<Turn> m_turns;
    std::atomic<bool> m_bStopping = false;
    std::atomic<bool> m_bDone = false;
    std::thread m_thread;
};

class SessionScriptTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TestCertificates::Get();
        CConnectAttempt::SetLimits({ .nBoxDelayMs = 60000 });
        TarnlinkFixture::SetUp();
        Start();
    }
    void TearDown() override
    {
        TarnlinkFixture::TearDown();
        CConnectAttempt::SetLimits({});
    }

    bool LogHolds(const std::string& text)
    {
        return AfxPumpUntil([&] { return LogText().find(text) != std::string::npos; });
    }
    // Types each line once the reply before it is in the log.
    void Converse(const std::string& greeting, const std::vector<ConversingServer::Turn>& turns)
    {
        std::string waitFor = greeting.substr(0, greeting.find('\r'));
        for (const ConversingServer::Turn& turn : turns) {
            ASSERT_TRUE(LogHolds(waitFor)) << LogText();
            TypeLine(turn.line.substr(0, turn.line.size() - 2));
            waitFor = "TarnLink Echo>" + turn.line + turn.reply.substr(0, turn.reply.find('\r'));
        }
        ASSERT_TRUE(AfxPumpUntil([&] { return !frame->m_pSocket; })) << LogText();
    }
    // File > Save Session as Script with the save dialog answered; the boxes
    // that follow are answered with OK, their texts kept in boxes. Returns
    // what the file holds, the time in its first line written as DATE.
    std::string SaveSession(const std::string& path, int expectedBoxes)
    {
        AfxOnNextModal([&](CModalDriver& dialog) {
            EXPECT_TRUE(dialog.IsFileDialog());
            dialog.ChooseFile(path.c_str());
        });
        AnswerBoxes(expectedBoxes);
        MenuCommand(ID_FILE_SAVE_SESSION_SCRIPT);
        return std::regex_replace(ReadWholeFile(path),
            std::regex(", [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}\n"), ", DATE\n",
            std::regex_constants::format_first_only);
    }
    // The script replayed without a window against the port, the lines
    // asked for in the environment.
    ChildResult Replay(const std::string& target, const std::string& path, std::vector<std::string> more = {},
        const std::vector<std::string>& asked = {})
    {
        for (std::size_t i = 0; i < asked.size(); ++i)
            setenv(("TARNLINK_ASK_" + std::to_string(i + 1)).c_str(), asked[i].c_str(), 1);
        std::vector<std::string> argv { TARNLINK_EXECUTABLE, "--connect", target, "--script", path };
        argv.insert(argv.end(), more.begin(), more.end());
        ChildResult run = RunChild(argv, NoDisplayEnvironment());
        for (std::size_t i = 0; i < asked.size(); ++i)
            unsetenv(("TARNLINK_ASK_" + std::to_string(i + 1)).c_str());
        return run;
    }
    std::string Header(unsigned short port, const std::string& path, const std::string& more = "") const
    {
        return "; Recorded by TarnLink: 127.0.0.1 port " + std::to_string(port) + ", DATE\n"
            + "; Replay: tarnlink --connect 127.0.0.1:" + std::to_string(port) + " --script " + path + more + "\n"
            + ";!timeout 10\n";
    }
};

// The mail server's side of the session, for the window's run and for the
// replay alike.
void QueueSmtp(TlsPeer& peer)
{
    peer.accept();
    peer.sendPlain("220 tarn.test ESMTP\r\n");
    peer.expectPlain("EHLO me\r\n");
    peer.sendPlain("250-tarn.test\r\n250-STARTTLS\r\n250 SIZE 1000\r\n");
    peer.expectPlain("STARTTLS\r\n");
    peer.sendPlain("220 2.0.0 Ready to start TLS\r\n");
    peer.handshake();
    peer.expect("EHLO me\r\n");
    peer.send("250-tarn.test\r\n250 AUTH PLAIN\r\n");
    peer.expect("AUTH PLAIN AHVzZXIAcGFzcw==\r\n");
    peer.send("235 2.7.0 Authentication successful\r\n");
    peer.expect("QUIT\r\n");
    peer.send("221 2.0.0 Bye\r\n");
    peer.closeNotify();
}

TEST_F(SessionScriptTest, AnSmtpSessionWithStartTlsReplaysAsTheSameConversationWithoutItsSecret)
{
    TlsPeer server;
    QueueSmtp(server);
    EXPECT_FALSE(Enabled(ID_FILE_SAVE_SESSION_SCRIPT));
    MakeConnection(server.port());
    ASSERT_TRUE(LogHolds("220 tarn.test ESMTP"));
    TypeLine("EHLO me");
    ASSERT_TRUE(LogHolds("250 SIZE 1000"));
    TypeLine("STARTTLS");
    ASSERT_TRUE(LogHolds("220 2.0.0 Ready"));
    MenuCommand(ID_CONNECTION_START_TLS);
    ASSERT_TRUE(LogHolds("TarnLink Status>TLS started"));
    TypeLine("EHLO me");
    ASSERT_TRUE(LogHolds("250 AUTH PLAIN"));
    TypeLine("AUTH PLAIN AHVzZXIAcGFzcw==");
    ASSERT_TRUE(LogHolds("235 2.7.0"));
    TypeLine("QUIT");
    ASSERT_TRUE(AfxPumpUntil([&] { return !frame->m_pSocket; })) << LogText();
    ASSERT_TRUE(server.waitIdle());

    EXPECT_TRUE(Enabled(ID_FILE_SAVE_SESSION_SCRIPT));
    const std::string path = (profileDir / "session.txt").string();
    const std::string script = SaveSession(path, 1);
    EXPECT_EQ(script,
        Header(server.port(), path)
            + ";!expect 220 \n"
              "EHLO me\n"
              ";!expect 250 \n"
              "STARTTLS\n"
              ";!expect 220 \n"
              ";!starttls\n"
              "EHLO me\n"
              ";!expect 250 \n"
              "; a secret was typed here and is not saved (line 4 of the session)\n"
              ";!ask line 4: AUTH PLAIN and the initial response\n"
              ";!expect 235 \n"
              "QUIT\n");
    // The box lists the line held back, and says what it cannot know.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\nline 4: AUTH PLAIN and the initial response\n"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("TarnLink knows only these secrets"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("Any other secret you typed is in the script as you typed it."), std::string::npos);

    // The replay, the secret from the environment as CI hands it over: the
    // same bytes on the wire, before TLS and over it.
    TlsPeer replayed;
    QueueSmtp(replayed);
    const ChildResult run = Replay(
        "127.0.0.1:" + std::to_string(replayed.port()), path, { "--linger", "5" }, { "AUTH PLAIN AHVzZXIAcGFzcw==" });
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(replayed.waitIdle());
    EXPECT_EQ(replayed.receivedPlain(), server.receivedPlain());
    EXPECT_EQ(replayed.received(), server.received());
    EXPECT_EQ(replayed.received(), "EHLO me\r\nAUTH PLAIN AHVzZXIAcGFzcw==\r\nQUIT\r\n");
    // The transcript shows where the line was asked for, not the line.
    EXPECT_NE(run.out.find("TarnLink Script>line 4: AUTH PLAIN and the initial response\r\n"), std::string::npos);
    EXPECT_EQ(run.out.find("AHVzZXIAcGFzcw=="), std::string::npos);
}

TEST_F(SessionScriptTest, PlainImapAndPop3SessionsReplayAsTheyWent)
{
    struct Case {
        const char* name;
        std::string greeting;
        std::vector<ConversingServer::Turn> turns;
        std::string body; // the script after its header
        std::string answer; // for its ;!ask, given in --answers
    };
    const Case cases[] = {
        { "Imap", "* OK IMAP4rev1 ready\r\n",
            { { "a01 LOGIN me hunter2\r\n", "a01 OK LOGIN completed\r\n" },
                { "a02 SELECT INBOX\r\n", "* 2 EXISTS\r\na02 OK [READ-WRITE] SELECT completed\r\n" },
                { "a03 LOGOUT\r\n", "* BYE see you\r\na03 OK LOGOUT completed\r\n" } },
            ";!expect * OK\n"
            "; a secret was typed here and is not saved (line 1 of the session)\n"
            ";!ask line 1: a01 LOGIN and the user name and password\n"
            ";!expect a01 OK\n"
            "a02 SELECT INBOX\n"
            ";!expect a02 OK\n"
            "a03 LOGOUT\n",
            "a01 LOGIN me hunter2" },
        // The message's dots before the one that ends it: that one is waited
        // for with the line ends the server sent around it.
        { "Pop3", "+OK POP3 ready\r\n",
            { { "USER me\r\n", "+OK\r\n" }, { "PASS hunter2\r\n", "+OK 2 messages\r\n" },
                { "RETR 1\r\n", "+OK 52 octets\r\nSubject: hi\r\n\r\nSee you at 10.30.\r\n.\r\n" },
                { "DELE 9\r\n", "-ERR no such message\r\n" }, { "QUIT\r\n", "+OK bye\r\n" } },
            ";!expect +OK\n"
            "USER me\n"
            ";!expect +OK\n"
            "; a secret was typed here and is not saved (line 2 of the session)\n"
            ";!ask line 2: PASS and the password\n"
            ";!expect +OK\n"
            "RETR 1\n"
            ";!expect \\n.\\r\\n\n"
            "DELE 9\n"
            ";!expect -ERR\n"
            "; the server answered: -ERR no such message\n"
            "QUIT\n",
            "PASS hunter2" },
    };
    for (const Case& c : cases) {
        ConversingServer server(c.greeting, c.turns);
        MakeConnection(server.port());
        Converse(c.greeting, c.turns);
        const std::string path = (profileDir / (std::string(c.name) + ".txt")).string();
        EXPECT_EQ(SaveSession(path, 1), Header(server.port(), path) + c.body) << c.name;

        ConversingServer replayed(c.greeting, c.turns);
        const std::string answers = WriteFile("answers.txt", c.answer + "\n");
        std::filesystem::permissions(answers, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const ChildResult run
            = Replay("127.0.0.1:" + std::to_string(replayed.port()), path, { "--linger", "5", "--answers", answers });
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return replayed.done(); })) << c.name;
        EXPECT_EQ(replayed.received(), server.received()) << c.name;
        boxes.clear();
    }
}

TEST_F(SessionScriptTest, AConnectionTarnLinkAcceptedReplaysAsTheServerEnd)
{
    AfxOnNextModal([](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_LISTEN_ADDRESS, "127.0.0.1");
        dialog.SetDlgItemText(IDC_LISTEN_PORT, "0");
        dialog.PressButton(IDOK);
    });
    MenuCommand(ID_CONNECTION_LISTEN);
    const std::string text = LogText();
    const std::size_t at = text.find(" port ");
    ASSERT_NE(at, std::string::npos) << text;
    const auto listenPort = static_cast<unsigned short>(std::stoul(text.substr(at + 6)));

    // The client talks first; the user answers it.
    auto client = [](LoopbackPeer& peer, unsigned short port) {
        peer.connect(port);
        peer.send("HELLO server\r\n");
        EXPECT_TRUE(LoopbackPeer::waitWithoutEvents([&] { return peer.received() == "WELCOME\r\n"; }));
        peer.send("BYE\r\n");
        EXPECT_TRUE(LoopbackPeer::waitWithoutEvents([&] { return peer.received() == "WELCOME\r\nGOODBYE\r\n"; }));
        peer.close();
    };
    LoopbackPeer first;
    std::thread talking(client, std::ref(first), listenPort);
    ASSERT_TRUE(LogHolds("HELLO server"));
    TypeLine("WELCOME");
    ASSERT_TRUE(LogHolds("BYE"));
    TypeLine("GOODBYE");
    talking.join();
    ASSERT_TRUE(AfxPumpUntil([&] { return !frame->m_pSocket; }));

    const std::string path = (profileDir / "served.txt").string();
    const std::string clientPort = std::to_string(first.localPort());
    EXPECT_EQ(SaveSession(path, 0),
        "; Recorded by TarnLink: 127.0.0.1 port " + clientPort + ", a client accepted on 127.0.0.1 port "
            + std::to_string(listenPort) + ", DATE\n"
            + "; Replay: tarnlink --listen 127.0.0.1:" + std::to_string(listenPort) + " --script " + path + "\n"
            + ";!timeout 10\n;!expect HELLO server\nWELCOME\n;!expect BYE\nGOODBYE\n");

    // Replayed as the server, on a port the system picks: the client hears
    // what it heard before.
    LoopbackPeer second;
    std::thread replaying;
    const ChildResult run = RunChildWatchingErrors(
        { TARNLINK_EXECUTABLE, "--listen", "127.0.0.1:0", "--script", path, "--accept-timeout", "10", "--linger", "5" },
        NoDisplayEnvironment(), 20000, [&](const std::string& err) {
            const std::regex listening("listening on 127\\.0\\.0\\.1 port ([0-9]+)");
            std::smatch port;
            if (!replaying.joinable() && std::regex_search(err, port, listening))
                replaying = std::thread(client, std::ref(second), static_cast<unsigned short>(std::stoul(port[1])));
        });
    ASSERT_TRUE(replaying.joinable()) << run.err;
    replaying.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(second.received(), first.received());
}

TEST_F(SessionScriptTest, OnlyALogOfThisRunWithALineTypedOnAConnectionCanBeSaved)
{
    // A session that only received, and one that only sent a script.
    ConversingServer quiet("220 hi\r\n", {});
    MakeConnection(quiet.port());
    ASSERT_TRUE(AfxPumpUntil([&] { return !frame->m_pSocket; }));
    EXPECT_FALSE(Enabled(ID_FILE_SAVE_SESSION_SCRIPT));
    ConversingServer scripted("220 hi\r\n", { { "NOOP\r\n", "250 ok\r\n" } });
    MakeConnection(scripted.port());
    OpenScript(WriteFile("noop.txt", "NOOP\r\n"));
    ASSERT_TRUE(AfxPumpUntil([&] { return !frame->m_pSocket; }));
    EXPECT_FALSE(Enabled(ID_FILE_SAVE_SESSION_SCRIPT));
    // Without a connection a typed line is not sent; it stays in the pane.
    TypeLine("HELO");
    EXPECT_FALSE(Enabled(ID_FILE_SAVE_SESSION_SCRIPT));
    input->SetWindowText("");

    ConversingServer typed("220 typed to\r\n", { { "QUIT\r\n", "221 bye\r\n" } });
    MakeConnection(typed.port());
    Converse("220 typed to\r\n", { { "QUIT\r\n", "221 bye\r\n" } });
    EXPECT_TRUE(Enabled(ID_FILE_SAVE_SESSION_SCRIPT));
    // Cleared, the log no longer holds it; brought back, it does.
    MenuCommand(ID_VIEW_CLEAR_LOG);
    EXPECT_FALSE(Enabled(ID_FILE_SAVE_SESSION_SCRIPT));
    Command(ID_EDIT_UNDO);
    EXPECT_TRUE(Enabled(ID_FILE_SAVE_SESSION_SCRIPT));
    const std::string path = (profileDir / "quit.txt").string();
    EXPECT_EQ(SaveSession(path, 0), Header(typed.port(), path) + ";!expect 220 \nQUIT\n");

    // The same text saved as a log and opened again: who wrote it is not
    // known, nor is it a session of this run.
    const std::string logPath = WriteFile("saved.log", LogText());
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(logPath.c_str()); });
    AnswerSaveLog(IDNO);
    MenuCommand(ID_FILE_OPEN);
    ASSERT_NE(LogText().find("TarnLink Echo>QUIT"), std::string::npos);
    EXPECT_FALSE(Enabled(ID_FILE_SAVE_SESSION_SCRIPT));
}

} // namespace
