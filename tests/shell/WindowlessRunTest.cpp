// A script run without a window: the real program, with no display anywhere
// in its environment, against peers on 127.0.0.1.

#include "support/ChildProcess.h"
#include "support/LoopbackPeer.h"
#include "support/MailPeer.h"
#include "support/TlsPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "support/Files.h"

#include "engine/TlsStart.h"

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the real executable as a child process and compares its exit status, standard output and
// standard error, and the bytes its peer received, with expected text. The peers live in the test
// process and are mostly given their steps before the child starts, because the helpers return
// only once the child has ended; where the child listens, the client connects from a callback
// during the run. Expected statuses are 0 for a finished script, 1 for one that stopped or could
// not send all, 2 for a refusal before connecting, 3 for no connection and 4 for an untrusted
// certificate.
const char kSmtp[] = ";!expect 220 \r\nEHLO me\r\n;!expect 250 \r\nQUIT\r\n;!expect 221\r\n";

// Run takes a bare command line, for tests whose arguments are themselves wrong or which listen
// instead of connecting; RunScript builds on it for the usual case of a script against a port on
// this machine.
class WindowlessRunTest : public TarnlinkFixture {
protected:
    // The executable comes first in the child's argument list and the caller's arguments follow in
    // their order. The call blocks until the child has ended, so a peer has to know its part of
    // the conversation beforehand.
    ChildResult Run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv { TARNLINK_EXECUTABLE };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunChild(argv, NoDisplayEnvironment());
    }
    // The script text goes into script.txt, the same name on each call, so a second run in one
    // test overwrites the first one's script. Messages that name the script can therefore be
    // predicted from profileDir.
    ChildResult RunScript(unsigned short port, const std::string& script, std::vector<std::string> more = {})
    {
        std::vector<std::string> arguments { "--connect", "127.0.0.1:" + std::to_string(port), "--script",
            WriteFile("script.txt", script) };
        // Extra options come after --connect and --script, so a case can add to the command line
        // but does not replace the target or the script.
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Run(arguments);
    }
};

// The socket's number in the first status line is the process's own, and
// so is the port of each test's server in the next.
std::string WithoutHandle(const std::string& transcript)
{
    // Only the first match is replaced, so "(code 12)" in the opening status line becomes "(code
    // N)" while a code further down would still be compared as it stands.
    const std::string handle = std::regex_replace(
        transcript, std::regex("\\(code [0-9]+\\)"), "(code N)", std::regex_constants::format_first_only);
    return std::regex_replace(
        handle, std::regex("(>Connected to [^ ]+ port )[0-9]+"), "$1P", std::regex_constants::format_first_only);
}

TEST_F(WindowlessRunTest, TheTranscriptIsWhatTheWindowsLogHoldsForTheSameScriptAndServer)
{
    // The window runs inside the test process and its log is the reference for both child runs
    // below, so it has to be up before MakeConnection and OpenScript.
    Start();
    MailPeer windowServer;
    MakeConnection(windowServer.port());
    OpenScript(WriteFile("smtp.txt", kSmtp));
    // Both conditions matter: the server has finished its side and the window has let go of its
    // socket. Reading the log earlier could miss the lines written as the connection closes.
    ASSERT_TRUE(AfxPumpUntil([&] { return windowServer.done() && !frame->m_pSocket; }));
    const std::string windowLog = LogText();

    // The server's close ends the run long before the linger would.
    MailPeer server;
    const ChildResult run = RunScript(server.port(), kSmtp, { "--linger", "600" });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Comparing with the window's own log, not with a text written here, makes the test follow any
    // change of wording that both share, and fail when only one of them changes.
    EXPECT_EQ(WithoutHandle(run.out), WithoutHandle(windowLog));
    EXPECT_NE(run.out.find("221 Bye"), std::string::npos) << run.out;
    EXPECT_EQ(server.received(), "EHLO me\r\nQUIT\r\n");

    // The same into a log file, and nothing on standard output.
    MailPeer logServer;
    // A fresh server is used for this run because the one before has already held its
    // conversation. The file is compared with the same window log, which ties the file, standard
    // output and the window to one text.
    const std::string path = (profileDir / "run.log").string();
    const ChildResult logged = RunScript(logServer.port(), kSmtp, { "--log", path });
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(logged.out, "");
    EXPECT_EQ(logged.err, "");
    EXPECT_EQ(WithoutHandle(ReadWholeFile(path)), WithoutHandle(windowLog));
}

TEST_F(WindowlessRunTest, EachWayARunEndsHasItsExitStatusAndOneLineOnStandardError)
{
    // One row is one script with its whole outcome. FILE in err stands for the path of the script,
    // which is known only once the fixture has its folder.
    struct Case {
        const char* name;
        std::string script;
        int status;
        std::string err;
        std::string wire; // what the server gets
    };
    // The rows separate what is sent from how the run is judged. With "hello\r\nbye" the first
    // line goes out, the 3 bytes of "bye" do not, and the status is 1. A script of notes alone is
    // status 1 as well, while one holding just a directive is status 0 although it sends nothing
    // either.
    const Case cases[] = {
        { "ToItsEnd", "hello\r\n", 0, "", "hello\r\n" },
        // Lines as Linux tools write them.
        { "LfLineEnds", "hello\nworld\n", 0, "", "hello\r\nworld\r\n" },
        { "ALastLineWithoutItsEnd", "hello\r\nbye", 1,
            "tarnlink: the last 3 bytes have no line end and were not sent.\n", "hello\r\n" },
        { "NothingToSend", "; only a note\n", 1, "tarnlink: FILE has nothing to send.\n", "" },
        { "DirectivesOnly", ";!wait 1\n", 0, "", "" },
        { "ATimeout", ";!timeout 0.2\r\n;!expect never\r\n", 1,
            "tarnlink: The script stopped at line 2: \"never\" did not arrive within 0.2 seconds.\n", "" },
        { "TheServerClosesFirst", ";!expect never\r\n", 1,
            "tarnlink: the server closed the connection before the script's end.\n", "" },
    };
    for (const Case& c : cases) {
        LoopbackPeer peer;
        peer.accept();
        // The row whose server must close is recognised by the word "closed" in its expected
        // message; no other row has it. A new row with that word and status 1 would get a closing
        // server too.
        if (c.status == 1 && c.err.find("closed") != std::string::npos)
            peer.close();
        // With no linger the run ends as soon as the script does, so the rows that reach their end
        // do not wait for a server that has nothing to say.
        const ChildResult run = RunScript(peer.port(), c.script, { "--linger", "0" });
        EXPECT_EQ(run.status, c.status) << c.name;
        std::string err = c.err;
        // Just the NothingToSend row has the placeholder; the other rows pass through unchanged.
        // The 4 is the length of "FILE".
        if (std::size_t file = err.find("FILE"); file != std::string::npos)
            err.replace(file, 4, (profileDir / "script.txt").string());
        EXPECT_EQ(run.err, err) << c.name;
        // rfind with position 0 matches only at the very start, so this is a "starts with" test.
        // It holds for the failing rows too: each of them is judged after the connection was made,
        // unlike the refusals with status 2.
        EXPECT_EQ(run.out.rfind("TarnLink Status>Connection made OK (code ", 0), 0u) << c.name << run.out;
        // The child may have ended before the peer has taken in its last bytes, hence the wait. It
        // asks for at least the expected count, so surplus bytes do not hold it up and are caught
        // by the exact comparison that follows.
        EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= c.wire.size(); })) << c.name;
        EXPECT_EQ(peer.received(), c.wire) << c.name;
    }

    // Nothing listens: the connection cannot be made.
    std::string freePort;
    {
        // The probe is a listener whose only use is to be given a free port. It goes away at the
        // closing brace, and the number kept outside then names a port where nothing listens.
        LoopbackPeer probe;
        freePort = std::to_string(probe.port());
    }
    const ChildResult refused = Run({ "--connect", "127.0.0.1:" + freePort, "--script", WriteFile("s.txt", "x\r\n") });
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.out, "");
    // One line, which names the server and says why.
    EXPECT_EQ(refused.err.rfind("tarnlink: Cannot connect to 127.0.0.1 on port " + freePort, 0), 0u) << refused.err;
    // The first line feed is also the last character, so there is exactly one line. On empty text
    // both sides would be npos and agree, so the check of the message's beginning is needed as
    // well.
    EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
}

TEST_F(WindowlessRunTest, BadArgumentsOrAScriptThatCannotRunExitTwoBeforeConnecting)
{
    // A listener that would see any connection made.
    LoopbackPeer peer;
    // This one listener serves the whole table: a connection made by any row would show in the
    // single check after the loop.
    peer.accept();
    const std::string port = std::to_string(peer.port());
    const std::string server = "127.0.0.1:" + port;
    const std::string script = WriteFile("good.txt", "x\r\n");
    const std::string asking = WriteFile("asking.txt", "USER me\n;!ask the password\n;!ask the code\n");
    const std::string answers = WriteFile("answers.txt", "PASS x\n");
    // Readable and writable by the owner alone, so that this file passes the permission check and
    // the run gets as far as counting its lines.
    std::filesystem::permissions(answers, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string shared = WriteFile("shared.txt", "PASS x\n");
    // Mode 0644, the number the refusal quotes. The content equals that of the other answers file,
    // which leaves the permissions as the only difference between the two rows.
    std::filesystem::permissions(shared,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read
            | std::filesystem::perms::others_read);
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
        bool usage; // a usage error: the line where to read more follows
    };
    const Case cases[] = {
        { { "--connect", server }, "tarnlink: a run without a window needs --script FILE.", true },
        { { "--script", script },
            "tarnlink: a run without a window needs --connect HOST:PORT or --listen [ADDRESS:]PORT.", true },
        // An option of runs without a window alone is one too.
        { { "--join-reads" }, "tarnlink: a run without a window needs --connect HOST:PORT or --listen [ADDRESS:]PORT.",
            true },
        { { "--connect", "127.0.0.1", "--script", script },
            "tarnlink: --connect \"127.0.0.1\" names no port: write HOST:PORT, as in 127.0.0.1:25.", true },
        { { "--connect", "  :" + port, "--script", script },
            "tarnlink: --connect \"  :" + port + "\" names no host before the colon.", true },
        { { "--connect", ":" + port, "--script", script },
            "tarnlink: --connect \":" + port + "\" names no host before the colon.", true },
        { { "--connect", "[::1", "--script", script },
            "tarnlink: --connect \"[::1\": the \"[\" before the address has no \"]\" after it.", true },
        { { "--connect", "[127.0.0.1:" + port, "--script", script },
            "tarnlink: --connect \"[127.0.0.1:" + port + "\": the \"[\" before the address has no \"]\" after it.",
            true },
        { { "--connect", "[::1]", "--script", script },
            "tarnlink: --connect \"[::1]\" names no port after the address: write [ADDRESS]:PORT, as in [::1]:25.",
            true },
        { { "--connect", "[]:" + port, "--script", script },
            "tarnlink: --connect \"[]:" + port + "\" names no address inside the brackets.", true },
        { { "--connect", "::1]:" + port, "--script", script },
            "tarnlink: --connect \"::1]:" + port + "\": brackets go around a whole IPv6 address, as in [::1]:25.",
            true },
        { { "--connect", "127.0.0.1:", "--script", script },
            "tarnlink: --connect \"127.0.0.1:\" names no port after the colon.", true },
        { { "--connect", "127.0.0.1:0", "--script", script },
            "tarnlink: --connect \"127.0.0.1:0\": the port must be a number from 1 to 65535, not \"0\".", true },
        { { "--connect", "127.0.0.1:65536", "--script", script },
            "tarnlink: --connect \"127.0.0.1:65536\": the port must be a number from 1 to 65535, not \"65536\".",
            true },
        { { "--connect", "127.0.0.1:2x", "--script", script },
            "tarnlink: --connect \"127.0.0.1:2x\": the port must be a number from 1 to 65535, not \"2x\".", true },
        { { "--connect", server, "--script", script, "--linger", "soon" },
            "tarnlink: --linger wants a number of seconds from 0 up to a day (86400), such as 1 or 0.5, not \"soon\".",
            true },
        { { "--connect", server, "--script", script, "--linger", "-1" },
            "tarnlink: --linger wants a number of seconds from 0 up to a day (86400), such as 1 or 0.5, not \"-1\".",
            true },
        { { "--connect", server, "--script" }, "tarnlink: --script wants a value.", true },
        { { "--connect", server, "--script", script, "--tls-min", "2.0" },
            "tarnlink: --tls-min wants 1.0, 1.1, 1.2 or 1.3, not \"2.0\".", true },
        { { "--connect", server, "--script", script, "--key", script },
            "tarnlink: --key wants --cert, the certificate it goes with.", true },
        { { "--connect", server, "--script", script, "--servername", "mail example" },
            "tarnlink: --servername wants one host name or address, such as mail.example, not \"mail example\".",
            true },
        { { "--listen", "0", "--script", script, "--servername", "mail.example" },
            "tarnlink: --key-passphrase-file, --servername and --tls-min are for --connect.", true },
        { { "--listen", "::1:25", "--script", script },
            "tarnlink: --listen \"::1:25\": write [ADDRESS:]PORT with a port from 0 to 65535, as in 2525, "
            "0.0.0.0:2525 or [::1]:2525.",
            true },
        { { "--listen", "127.0.0.1", "--script", script },
            "tarnlink: --listen \"127.0.0.1\": write [ADDRESS:]PORT with a port from 0 to 65535, as in 2525, "
            "0.0.0.0:2525 or [::1]:2525.",
            true },
        { { "--listen", "0", "--connect", server, "--script", script },
            "tarnlink: --connect and --listen exclude each other.", true },
        { { "--connect", server, "--script", script, "--accept-timeout", "1" },
            "tarnlink: --accept-timeout and --self-signed are for --listen.", true },
        { { "--listen", "0", "--script", script, "--accept-timeout", "soon" },
            "tarnlink: --accept-timeout wants a number of seconds from 0 up to a day (86400), such as 10 or 0.5, not "
            "\"soon\".",
            true },
        { { "--listen", "0", "--script", script, "--tls" },
            "tarnlink: --listen --tls needs --cert FILE or --self-signed.", true },
        { { "--listen", "0", "--script", script, "--self-signed", "--cert", script },
            "tarnlink: --self-signed and --cert or --key exclude each other.", true },
        { { "--listen", "0", "--script", script, "--insecure" },
            "tarnlink: --insecure, --insecure-tls and --ca-file are for --connect; with --listen, --tls speaks TLS as "
            "the server.",
            true },
        { { "--listen", "0", "--script", script, "--tls", "--cert", (profileDir / "missing.pem").string() },
            "tarnlink: the certificate cannot be used: " + (profileDir / "missing.pem").string()
                + " cannot be read: No such file or directory.",
            false },
        { { "--connect", server, "--script", WriteFile("bad.txt", "x\r\n;!wait soon\r\n") },
            "tarnlink: The script was not sent: line 2, \";!wait soon\", is wrong: a wait needs a whole number of "
            "milliseconds, up to a day (86400000).",
            false },
        { { "--connect", server, "--script", WriteFile("escape.txt", "x\n;!expect 250\\x2\n") },
            "tarnlink: The script was not sent: line 2, \";!expect 250\\x2\", is wrong: \\x needs two hex digits "
            "after it, as in \\x0d for a CR (write \\\\ for a backslash).",
            false },
        { { "--connect", server, "--script", (profileDir / "missing.txt").string() },
            "tarnlink: Cannot open the script " + (profileDir / "missing.txt").string()
                + ": No such file or directory.",
            false },
        // A line the script asks for that nobody gave, and answers that
        // others may read.
        { { "--connect", server, "--script", asking },
            "tarnlink: no line for the script's ;!ask 1 (line 2, \"the password\"): TARNLINK_ASK_1 is not set, and "
            "there is no --answers FILE.",
            false },
        { { "--connect", server, "--script", asking, "--answers", answers },
            "tarnlink: no line for the script's ;!ask 2 (line 3, \"the code\"): --answers " + answers
                + " has 1 line and TARNLINK_ASK_2 is not set.",
            false },
        { { "--connect", server, "--script", asking, "--answers", shared },
            "tarnlink: --answers " + shared
                + ": others may read it (mode 0644); it holds secrets, so make it yours alone (chmod 600).",
            false },
        { { "--connect", server, "--script", asking, "--answers", (profileDir / "none").string() },
            "tarnlink: --answers " + (profileDir / "none").string() + ": No such file or directory.", false },
    };
    for (const Case& c : cases) {
        const ChildResult run = Run(c.arguments);
        EXPECT_EQ(run.status, 2) << c.firstLine;
        EXPECT_EQ(run.out, "") << c.firstLine;
        // The whole of standard error is compared, not just its first line, so a second complaint
        // or a missing hint fails the row. The hint is expected after usage errors only.
        EXPECT_EQ(
            run.err, c.firstLine + "\n" + (c.usage ? "Try 'tarnlink --help' for more information.\n" : std::string()))
            << c.firstLine;
    }
    // None of them got as far as the server.
    AfxPumpPending();
    // Pumping first lets the peer notice a connection that is already waiting; without it the
    // answer could be false merely because no event had been handled yet.
    EXPECT_FALSE(peer.connected());
}

TEST_F(WindowlessRunTest, AFailTextStopsTheRunAtOnceDuringAnExpectOrTheLinger)
{
    TestCertificates::Get();
    struct Case {
        const char* name;
        std::string script;
        std::string sentAfter; // the server's failure comes once this arrives
        std::string failure;
        std::string err;
    };
    const Case cases[] = {
        { "DuringAnExpect", ";!fail NO \r\n;!expect * OK\r\na1 LOGIN me pw\r\n;!expect a1 OK\r\na1 LOGOUT\r\n",
            "a1 LOGIN me pw\r\n", "a1 NO [AUTHENTICATIONFAILED] bad\r\n",
            "tarnlink: The script stopped at line 4: the server sent \"NO \".\n" },
        { "DuringTheLinger", ";!expect * OK\n;!fail \\r\\n-ERR\nQUIT\n", "QUIT\r\n", "+OK\r\n-ERR not now\r\n",
            "tarnlink: The script stopped at line 3: the server sent \"\\r\\n-ERR\".\n" },
    };
    for (const Case& c : cases) {
        // A plain conversation: the TLS peer's plain part.
        TlsPeer peer;
        // These steps are queued in the order in which the peer is to take them. The failure is
        // sent only after the line it answers has arrived, which places it in the expect or in the
        // linger and not before.
        peer.accept();
        peer.sendPlain("* OK ready\r\n");
        peer.expectPlain(c.sentAfter);
        peer.sendPlain(c.failure);
        // Neither the expect's limit nor the linger is what ends the run.
        const ChildResult run = RunScript(peer.port(), c.script, { "--linger", "60" });
        // A fail text gives status 1 even when the script has already sent its last line, as in
        // the linger row.
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        // The transcript's closing line is derived from the error message. From "the server sent"
        // onwards the first row gives the server sent "NO ".\n and dropping two characters, the
        // full stop and the line feed, leaves the words the status line ends with.
        const std::string shown = c.err.substr(c.err.find("the server sent "));
        EXPECT_TRUE(run.out.ends_with("TarnLink Status>Script stopped: " + shown.substr(0, shown.size() - 2) + "\r\n"))
            << c.name << run.out;
        // In the first row the script still had "a1 LOGOUT" after the failed expect; equality here
        // shows that it did not go out.
        EXPECT_EQ(peer.receivedPlain(), c.sentAfter) << c.name;
    }
}

// The port of "tarnlink: listening on ADDRESS port N", once that line is
// whole; 0 before.
unsigned short ListeningPort(const std::string& err)
{
    // The line feed belongs to the pattern because the text may arrive in pieces: "port 40" could
    // be the beginning of "port 40123\n", and taking it early would connect the client to the
    // wrong port.
    std::smatch found;
    if (!std::regex_search(err, found, std::regex("^tarnlink: listening on [^ ]+ port ([0-9]+)\n")))
        return 0;
    return static_cast<unsigned short>(std::stoul(found[1].str()));
}

TEST_F(WindowlessRunTest, AsTheServerEndItSaysItsPortThenRunsTheScriptWithTheFirstClient)
{
    // Both the client and the port are declared outside the callback because it may be called
    // again as more error text arrives, and because the checks after the run need them.
    LoopbackPeer client;
    unsigned short port = 0;
    // Port 0 lets the system choose a free port, so the test cannot know the number beforehand and
    // has to read it from the line the child writes.
    const std::vector<std::string> argv { TARNLINK_EXECUTABLE, "--listen", "0", "--linger", "0", "--script",
        WriteFile("server.txt", "220 tarnlink.test\r\n;!expect HELO \r\n250 hello\r\n") };
    const ChildResult run = RunChildWatchingErrors(argv, NoDisplayEnvironment(), 20000, [&](const std::string& err) {
        // Once the port is known, later calls return at once, so the client connects a single
        // time. Until the line is whole ListeningPort gives 0 and the callback waits for the next
        // call.
        if (port != 0 || (port = ListeningPort(err)) == 0)
            return;
        client.connect(port);
        client.send("HELO client.test\r\n");
    });
    // If the child never said its port, no client connected and the expected texts below would be
    // built on 0; the test stops here with the child's own message instead.
    ASSERT_NE(port, 0) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "tarnlink: listening on 127.0.0.1 port " + std::to_string(port) + "\n");
    // The client's line came as "HELO client.test\r\n" and is shown with "\r\r\n": its CR is kept
    // and its LF is written as CR LF. The script's own lines carry a label and a plain CR LF. The
    // port after "accepted from" is the client's local one.
    EXPECT_EQ(run.out,
        "TarnLink Status>Listening on 127.0.0.1 port " + std::to_string(port) + "\r\n"
            + "TarnLink Status>Connection accepted from 127.0.0.1 port " + std::to_string(client.localPort()) + "\r\n"
            + "TarnLink Script>220 tarnlink.test\r\n" + "HELO client.test\r\r\n" + "TarnLink Script>250 hello\r\n");
    // The run closed the connection at its end.
    EXPECT_TRUE(LoopbackPeer::waitWithoutEvents([&] { return client.clientClosed(); }));
    // Looked at after the close has been seen, so nothing more can follow. Only the script's lines
    // are on the wire, with none of the transcript's labels.
    EXPECT_EQ(client.received(), "220 tarnlink.test\r\n250 hello\r\n");
}

TEST_F(WindowlessRunTest, AsTheServerEndTlsFromTheStartWithACertificateMadeForTheRun)
{
    TestCertificates::Get();
    TlsPeer client;
    unsigned short port = 0;
    // With --tls the handshake comes before the script's first line, and --self-signed takes the
    // place of a certificate file, so the test has to learn the certificate from the connection.
    const std::vector<std::string> argv { TARNLINK_EXECUTABLE, "--listen", "0", "--tls", "--self-signed", "--linger",
        "0", "--script", WriteFile("server.txt", "220 tls\r\n;!expect QUIT\r\n221 bye\r\n") };
    const ChildResult run = RunChildWatchingErrors(argv, NoDisplayEnvironment(), 20000, [&](const std::string& err) {
        if (port != 0 || (port = ListeningPort(err)) == 0)
            return;
        // The client takes its steps in this order: it finishes the handshake, waits for the
        // greeting, and only then sends QUIT, which the script's expect needs before it sends the
        // 221.
        client.connect(port);
        client.clientHandshake();
        client.expect("220 tls\r\n");
        client.send("QUIT\r\n");
        client.expect("221 bye\r\n");
    });
    EXPECT_EQ(run.status, 0) << run.err;
    // The client's steps may still be going on when the child has ended; its handshake result and
    // the server's fingerprint are read only after they are through.
    ASSERT_TRUE(client.waitIdle());
    EXPECT_TRUE(client.handshakeDone());
    const std::string made = "TarnLink Status>TLS certificate made for this run: SHA-256 " + client.serverFingerprint();
    // Both searches give the position of the first line end only if the certificate's line follows
    // it directly, so the line is exactly the second one. If it were absent the left side would be
    // npos and the check would fail. The fingerprint is the one the client saw, which ties the
    // printed text to the certificate really used.
    EXPECT_EQ(run.out.find("\r\n" + made + "\r\n"), run.out.find("\r\n")) << "second, before any client: " << run.out;
    EXPECT_NE(run.out.find("TarnLink Status>TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, client certificate none\r\n"
                           "TarnLink Script>220 tls\r\nQUIT\r\r\nTarnLink Script>221 bye\r\n"),
        std::string::npos)
        << run.out;
}

TEST_F(WindowlessRunTest, AsTheServerEndNoClientInTimeOrAPortInUseExitsThree)
{
    const std::string script = WriteFile("s.txt", "x\r\n");
    // No client ever comes, so the accept timeout is what ends the run. The listening line is
    // still written first, and the port in it is needed to build the second line.
    const ChildResult late = Run({ "--listen", "0", "--script", script, "--accept-timeout", "0.2" });
    EXPECT_EQ(late.status, 3);
    const unsigned short port = ListeningPort(late.err);
    ASSERT_NE(port, 0) << late.err;
    EXPECT_EQ(late.err,
        "tarnlink: listening on 127.0.0.1 port " + std::to_string(port) + "\n" + "tarnlink: no client connected to "
            + "127.0.0.1 port " + std::to_string(port) + " within 0.2 seconds.\n");

    // This listener keeps its port while the child tries to take the same one. The error is then
    // the only line: the child does not claim to be listening first.
    LoopbackPeer taken;
    const ChildResult busy = Run({ "--listen", "127.0.0.1:" + std::to_string(taken.port()), "--script", script });
    EXPECT_EQ(busy.status, 3);
    EXPECT_EQ(busy.out, "");
    EXPECT_EQ(busy.err,
        "tarnlink: cannot listen on 127.0.0.1 port " + std::to_string(taken.port()) + ": the port is in use.\n");
}

TEST_F(WindowlessRunTest, TlsFromTheStartOrAtStartTlsAndACertificateNotTrustedExitsFour)
{
    // The rows write and read remembered certificates through app, so the application has to be
    // started in this process before the loop.
    Start();
    const TestCertificates& certificates = TestCertificates::Get();
    using Kind = TestCertificates::Kind;
    // Kind::Good in remembered means that nothing is stored, which works because no row needs a
    // good certificate to be remembered. HOSTPORT in trust is filled in once the row's peer has
    // its port.
    struct Case {
        const char* name;
        Kind kind;
        std::vector<std::string> options;
        bool startTls; // TLS at the script's ;!starttls, after a plain greeting
        Kind remembered; // the certificate always trusted for the server; Good for none
        int status;
        std::string trust; // the end of the TLS started line, or the refusal's status line
    };
    const std::string insecure = "not verified (self-signed), accepted because of --insecure\r\n";
    const std::string refused = "TarnLink Status>TLS certificate not accepted; connection closed\r\n";
    const std::string authority = "also trusting " + certificates.StrangerFile() + ", verified\r\n";
    // The rows vary one thing at a time. --insecure-tls starts TLS even without --tls, while
    // --insecure only loosens the check at the script's ;!starttls. A remembered certificate helps
    // only when it is the very one the server shows: SelfSigned against SelfSigned is accepted,
    // SelfSigned against Other is refused.
    const Case cases[] = {
        { "Verified", Kind::Good, { "--tls" }, false, Kind::Good, 0, "verified\r\n" },
        { "NotTrusted", Kind::SelfSigned, { "--tls" }, false, Kind::Good, 4, refused },
        { "TakenAnyway", Kind::SelfSigned, { "--insecure-tls" }, false, Kind::Good, 0, insecure },
        { "TlsAndInsecure", Kind::SelfSigned, { "--tls", "--insecure-tls" }, false, Kind::Good, 0, insecure },
        { "AuthorityAdded", Kind::UnknownIssuer, { "--tls", "--ca-file", certificates.StrangerFile() }, false,
            Kind::Good, 0, authority },
        { "AlwaysTrusted", Kind::SelfSigned, { "--tls" }, false, Kind::SelfSigned, 0,
            "not verified (self-signed), always trusted for HOSTPORT\r\n" },
        { "Replaced", Kind::Good, { "--tls" }, false, Kind::Other, 0,
            "verified\r\nTarnLink Status>The certificate always trusted for HOSTPORT was replaced by one that "
            "verifies; it is no longer remembered\r\n" },
        { "AnotherAlwaysTrusted", Kind::SelfSigned, { "--tls" }, false, Kind::Other, 4, refused },
        { "StartTlsVerified", Kind::Good, {}, true, Kind::Good, 0, "verified\r\n" },
        { "StartTlsNotTrusted", Kind::SelfSigned, {}, true, Kind::Good, 4, refused },
        { "StartTlsInsecure", Kind::SelfSigned, { "--insecure" }, true, Kind::Good, 0, insecure },
        { "StartTlsAuthorityAdded", Kind::UnknownIssuer, { "--ca-file", certificates.StrangerFile() }, true, Kind::Good,
            0, authority },
    };
    for (const Case& c : cases) {
        TlsPeer peer(c.kind);
        const std::string hostPort = "127.0.0.1:" + std::to_string(peer.port());
        // Stored under host and port before the child starts, since the child has to find it
        // there. Each row's peer has its own address and port as the key.
        if (c.remembered != Kind::Good)
            app->WriteProfileString(
                kTrustedCertificatesSection, hostPort.c_str(), certificates.Server(c.remembered).fingerprint.c_str());
        peer.accept();
        if (c.startTls)
            peer.sendPlain("220 go ahead\r\n");
        peer.handshake();
        // After a refusal no "hello" would arrive, so the peer is told to wait for it only in the
        // rows that succeed. Its close notify then ends the run, and the linger of 30 seconds does
        // not have to pass.
        if (c.status == 0) {
            peer.expect("hello\r\n");
            peer.closeNotify();
        }
        std::vector<std::string> more { "--linger", "30" };
        more.insert(more.end(), c.options.begin(), c.options.end());
        const ChildResult run
            = RunScript(peer.port(), c.startTls ? ";!expect 220 \r\n;!starttls\r\nhello\r\n" : "hello\r\n", more);
        EXPECT_EQ(run.status, c.status) << c.name << run.err;
        // The address and port hold no "$", so they are safe to use as the replacement text and go
        // in as they are. Rows without the placeholder are unchanged.
        const std::string trust = std::regex_replace(c.trust, std::regex("HOSTPORT"), hostPort);
        if (c.status == 0) {
            EXPECT_EQ(run.err, "") << c.name;
            EXPECT_NE(run.out.find(", certificate CN=localhost, " + trust), std::string::npos) << c.name << run.out;
            EXPECT_NE(run.out.find("TarnLink Script>hello\r\n"), std::string::npos) << c.name << run.out;
            EXPECT_EQ(peer.received(), "hello\r\n") << c.name;
        } else {
            // The three refused rows all show a self-signed certificate, hence the fixed reason.
            // Only the row with another certificate remembered gets the second half of the
            // sentence.
            const std::string untrusted = "tarnlink: the certificate of " + hostPort + " was not trusted: self-signed"
                + (c.remembered == Kind::Other ? ", and another certificate is always trusted for " + hostPort : "")
                + ".\n";
            EXPECT_EQ(run.err, untrusted) << c.name;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.name << run.err;
            // The script's line must not reach a server that was not trusted, neither inside TLS
            // nor after a refused ;!starttls.
            EXPECT_EQ(peer.received(), "") << c.name;
            // The transcript up to the refusal.
            EXPECT_EQ(run.out.rfind("TarnLink Status>Connection made OK (code ", 0), 0u) << c.name << run.out;
            EXPECT_NE(run.out.find(trust), std::string::npos) << c.name << run.out;
        }
        // A certificate that verifies replaces the one remembered; a refusal
        // keeps it.
        const std::string left = app->GetProfileString(kTrustedCertificatesSection, hostPort.c_str(), "").str();
        // Something remains only if something was stored and it was either not replaced or was the
        // certificate shown. Replaced stores Other, shows Good and ends with 0, so nothing is
        // left; AnotherAlwaysTrusted ends with 4 and keeps Other; AlwaysTrusted stores and shows
        // the same one and keeps it.
        const bool kept = c.remembered != Kind::Good && (c.status != 0 || c.remembered == c.kind);
        EXPECT_EQ(left, kept ? certificates.Server(c.remembered).fingerprint : "") << c.name;
    }

    // Certificates that cannot be read: nothing is connected.
    const std::string missing = (profileDir / "missing.pem").string();
    // No peer is needed on this port, because the authority file is read before any connection and
    // its absence gives status 2, not the 3 of a failed connect.
    const ChildResult unreadable = RunScript(1, "x\r\n", { "--tls", "--ca-file", missing });
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.out, "");
    EXPECT_EQ(unreadable.err.rfind("tarnlink: the certificates of " + missing + " cannot be read (", 0), 0u)
        << unreadable.err;
    EXPECT_EQ(unreadable.err.find('\n'), unreadable.err.size() - 1) << unreadable.err;
}

// The TLS options of the command line, and those alone: the window's options
// for the same server play no part.
TEST_F(WindowlessRunTest, TheTlsOptionsAreTheCommandLinesOnly)
{
    Start();
    using Kind = TestCertificates::Kind;
    using ClientCertificate = TlsPeer::Handshake::ClientCertificate;
    using Version = TlsPeer::Handshake::Version;
    const TestCertificates::ClientFiles& tester = TestCertificates::Get().Client();
    // The file ends with a line feed that is not part of the passphrase, as the EncryptedKey row
    // shows by unlocking the key with it.
    const std::string passphrase = WriteFile("passphrase", std::string(TestCertificates::kPassphrase) + "\n");
    const std::string wrong = WriteFile("wrong", "wrong horse\r\n");
    const std::string missing = (profileDir / "missing.crt").string();
    // Used by the rows where the server insists on a client certificate; the remaining rows leave
    // the handshake at its defaults.
    const TlsPeer::Handshake required { ClientCertificate::Required, Version::Tls13 };
    struct Case {
        const char* name;
        Kind kind;
        TlsPeer::Handshake server;
        bool startTls; // at the script's ;!starttls, after a plain greeting
        std::vector<std::string> options;
        int status;
        std::string started; // the TLS started line's end, for a run that gets so far
        std::string err;
    };
    // In TLS 1.3 the client's side of the handshake is complete before the server can object to a
    // missing client certificate. That is why the CertificateAskedFor row has a TLS started line
    // first and the failure after it, with status 1. Problems with the certificate or key files
    // are found before connecting and give status 2.
    const Case cases[] = {
        { "ClientCertificate", Kind::Good, required, false,
            { "--tls", "--cert", tester.certificate, "--key", tester.key }, 0,
            "certificate CN=localhost, client certificate CN=tester, verified", "" },
        { "KeyInTheCertificatesFile", Kind::Good, required, true, { "--cert", tester.combined }, 0,
            "certificate CN=localhost, client certificate CN=tester, verified", "" },
        { "EncryptedKey", Kind::Good, required, false,
            { "--tls", "--cert", tester.certificate, "--key", tester.encryptedKey, "--key-passphrase-file",
                passphrase },
            0, "certificate CN=localhost, client certificate CN=tester, verified", "" },
        { "ServerName", Kind::MailServer, {}, false, { "--tls", "--servername", "mail.example" }, 0,
            "certificate CN=mail.example (checked as mail.example), verified", "" },
        { "StartTlsServerName", Kind::MailServer, {}, true, { "--servername", "mail.example" }, 0,
            "certificate CN=mail.example (checked as mail.example), verified", "" },
        { "OnlyTls13", Kind::Good, {}, false, { "--tls", "--tls-min", "1.3" }, 0,
            "certificate CN=localhost, lowest version TLS 1.3, verified", "" },
        // The window's options for this server (written below) are not taken.
        { "NotTheWindowsOptions", Kind::Good, {}, false, { "--tls" }, 0, "certificate CN=localhost, verified", "" },
        { "CertificateAskedFor", Kind::Good, required, false, { "--tls" }, 1,
            "certificate CN=localhost, verified\r\nTarnLink Status>TLS failed: the server asks for a client "
            "certificate",
            "tarnlink: the server closed the connection before the script's end.\n" },
        { "EncryptedKeyWithoutPassphrase", Kind::Good, required, false,
            { "--tls", "--cert", tester.certificate, "--key", tester.encryptedKey }, 2, "",
            "tarnlink: the key " + tester.encryptedKey
                + " is encrypted: give its passphrase with "
                  "--key-passphrase-file.\n" },
        { "WrongPassphrase", Kind::Good, required, false,
            { "--tls", "--cert", tester.certificate, "--key", tester.encryptedKey, "--key-passphrase-file", wrong }, 2,
            "", "tarnlink: the passphrase does not unlock the key " + tester.encryptedKey + ".\n" },
        { "MissingCertificate", Kind::Good, required, false, { "--tls", "--cert", missing }, 2, "",
            "tarnlink: the certificate " + missing + " cannot be read (No such file or directory).\n" },
    };
    for (const Case& c : cases) {
        TlsPeer peer(c.kind);
        const std::string hostPort = "127.0.0.1:" + std::to_string(peer.port());
        // These options are stored for the very server the child connects to, and contradict what
        // the rows expect: taking the name over would check the certificate as wrong.example. They
        // are written afresh for each peer, as the port differs.
        ASSERT_TRUE(WriteTlsTargetOptions(
            hostPort.c_str(), { .strServerName = "wrong.example", .nLowestVersion = winsock::TlsVersion::Tls13 }));
        // A row that ends with status 2 never connects, so its peer is given no steps that would
        // be left waiting.
        if (c.status != 2) {
            peer.accept();
            if (c.startTls)
                peer.sendPlain("220 go ahead\r\n");
            peer.handshake(c.server);
            if (c.status == 0) {
                peer.expect("hello\r\n");
                peer.closeNotify();
            }
        }
        std::vector<std::string> more { "--linger", "30" };
        more.insert(more.end(), c.options.begin(), c.options.end());
        std::string script = c.startTls ? ";!expect 220 \r\n;!starttls\r\n" : "";
        // For the row that fails after the handshake the script waits for a 250 that never comes.
        // This keeps the run open until the server's refusal arrives, with "hello" still unsent.
        script += c.status == 1 ? ";!expect 250 \r\nhello\r\n" : "hello\r\n";
        const ChildResult run = RunScript(peer.port(), script, more);
        EXPECT_EQ(run.status, c.status) << c.name << run.err;
        EXPECT_EQ(run.err, c.err) << c.name;
        // The remaining checks are about a conversation, and these rows had none; an empty
        // standard output shows that no transcript was begun.
        if (c.status == 2) {
            EXPECT_EQ(run.out, "") << c.name;
            continue;
        }
        // Version and cipher are the same in each row, so only the rest of the line is in the
        // table. The row with status 1 carries on into the next status line and stops in the
        // middle of it, before the CR LF added here.
        EXPECT_NE(run.out.find("TarnLink Status>TLS started: TLSv1.3, TLS_AES_256_GCM_SHA384, " + c.started + "\r\n"),
            std::string::npos)
            << c.name << run.out;
        ASSERT_TRUE(peer.waitIdle()) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(peer.received(), "hello\r\n") << c.name;
            // Compared as two truths, so it works both ways: the tester's name must be there when
            // the server required a certificate and must be missing when it did not.
            EXPECT_EQ(peer.clientSubject().find("/CN=tester") != std::string::npos,
                c.server.clientCertificate == ClientCertificate::Required)
                << c.name;
        }
    }
}

TEST_F(WindowlessRunTest, LineEndPutsItsBytesAfterEachLineOnTheWireAndTheTranscriptKeepsCrLf)
{
    struct Row {
        const char* word;
        std::string wire;
    };
    // The script is the same for the four words and only the wire differs. With none the two lines
    // run together as "onetwo"; with cr they become "one\rtwo\r".
    for (const Row& row : { Row { "lf", "one\ntwo\n" }, Row { "cr", "one\rtwo\r" }, Row { "none", "onetwo" },
             Row { "crlf", "one\r\ntwo\r\n" } }) {
        LoopbackPeer peer;
        peer.accept();
        const ChildResult run = RunScript(peer.port(), "one\r\ntwo\r\n", { "--line-end", row.word, "--linger", "0" });
        EXPECT_EQ(run.status, 0) << row.word << run.err;
        // The wait itself compares the exact bytes, so a wrong line end shows up as a wait that
        // runs out, with the received text in the message.
        EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == row.wire; })) << row.word << peer.received();
        // The transcript is the same for each word: the option changes what is sent, not how the
        // lines are shown.
        EXPECT_NE(run.out.find("TarnLink Script>one\r\nTarnLink Script>two\r\n"), std::string::npos) << run.out;
    }
    // The word is refused while the arguments are read, so it does not matter whether anything
    // listens on the port given here.
    const ChildResult bad
        = Run({ "--connect", "127.0.0.1:7", "--script", WriteFile("s.txt", "x\r\n"), "--line-end", "crcr" });
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--line-end wants crlf, lf, cr or none, not crcr"), std::string::npos) << bad.err;
}

TEST_F(WindowlessRunTest, JoinReadsEndsAnOpenLineBeforeTheScriptsAndAtTheTranscriptsEnd)
{
    LoopbackPeer peer;
    peer.accept();
    // The greeting's line is open when the script's line goes out; the
    // reply's last line has no LF when the linger ends the run.
    std::thread server([&] {
        // This conversation needs its pauses in the middle of a line, so it runs in a thread of
        // its own while the test is blocked in RunScript. If no client comes the thread gives up,
        // and the join below still returns.
        if (!peer.waitUntil([&] { return peer.connected(); }))
            return;
        // No line feed is sent, which leaves the line open; the script's expect is met by the part
        // that has arrived. The rest waits for HELO, so the script's line is sure to fall in
        // between.
        peer.send("220 mail");
        if (peer.waitUntil([&] { return peer.received() == "HELO me\r\n"; }))
            peer.send(" ready\n250 said once");
    });
    // The server does not close, so the short linger is what ends the run, with the reply's last
    // line still open.
    const ChildResult run = RunScript(
        peer.port(), ";!expect 220 mail\r\nHELO me\r\n;!expect once\r\n", { "--join-reads", "--linger", "0.2" });
    // The thread uses the peer and has to be finished before the peer goes away; a std::thread
    // destroyed while still joinable would end the whole test program.
    server.join();
    EXPECT_EQ(run.status, 0) << run.err;
    // The open "220 mail" gets a line end before the script's line, " ready" then starts a line of
    // its own with its space kept, and "250 said once" is closed at the end although the server
    // sent no LF.
    EXPECT_EQ(WithoutHandle(run.out),
        "TarnLink Status>Connection made OK (code N)\r\nTarnLink Status>Connected to 127.0.0.1 port P\r\n220 "
        "mail\r\nTarnLink Script>HELO me\r\n ready\r\n250 said once\r\n")
        << run.out;
}

TEST_F(WindowlessRunTest, AnAskedLineComesFromTheAnswersFileOrTheEnvironmentAndIsNeverShown)
{
    LoopbackPeer peer;
    peer.accept();
    // The first answer ends in CR LF and the second in LF alone. Neither ending is taken as part
    // of the answer: both go out with the CR LF the script's lines get.
    const std::string answers = WriteFile("answers.txt", "PASS hunter2\r\na1 LOGIN me pw\n");
    // Read-only for the owner is enough; what the check refuses is access by others.
    std::filesystem::permissions(answers, std::filesystem::perms::owner_read);
    // The file answers the first two asks and has no third line, so the third comes from the
    // variable named after its number. The ;!send between them does not count as an ask. The child
    // gets the variable from this process, so it is set before the run.
    setenv("TARNLINK_ASK_3", "the third", 1);
    const ChildResult run
        = RunScript(peer.port(), ";!ask line 2: PASS and the password\n;!ask the login\n;!send \\x41\n;!ask three\n",
            { "--linger", "0", "--answers", answers });
    // Removed straight after the run and before the checks, so that children started by later
    // tests do not inherit an answer.
    unsetenv("TARNLINK_ASK_3");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The escape \x41 goes out as the letter A. The third and fourth lines show that a ;!send and
    // an answer from the environment are ended like the others.
    const std::string wire = "PASS hunter2\r\na1 LOGIN me pw\r\nA\r\nthe third\r\n";
    EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= wire.size(); }));
    EXPECT_EQ(peer.received(), wire);
    // In place of each answer the transcript shows the text written after ;!ask, and the ;!send
    // line appears as written, with its escape not decoded.
    EXPECT_TRUE(WithoutHandle(run.out).ends_with("TarnLink Script>line 2: PASS and the password\r\n"
                                                 "TarnLink Script>the login\r\nTarnLink Script>\\x41\r\n"
                                                 "TarnLink Script>three\r\n"))
        << run.out;
    // The search is for pieces of the answers that none of the prompts contain: "password" has no
    // "pw" in it, and "three" is not "the third". A prompt changed to include one of them would
    // make this fail without any leak.
    for (const char* secret : { "hunter2", "pw", "the third" })
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret;
}

} // namespace
