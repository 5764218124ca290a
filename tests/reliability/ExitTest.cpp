// Leaving the program in the middle of things: the window closes at once and
// the peer sees the connection end; the program itself ends at once when the
// system asks it to.
//
// The program has no way to be driven from outside, so the exits with a
// connection are taken in this process with the whole application in it:
// the Exit command during a flood, and the window's close box while a script
// is being sent. That the real program ends on SIGTERM is seen apart, with
// the executable started as a child process.

#include "ReliabilityFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

extern char** environ;

namespace {

using ExitTest = ReliabilityTest;

TEST_F(ExitTest, ExitDuringAFloodClosesTheWindowAndTheConnectionAtOnce)
{
    LoopbackPeer peer;
    Connect(peer);
    peer.sendRepeated(std::string(63, 'f') + "\n", std::size_t { 1 } << 32);
    ASSERT_TRUE(AfxPumpUntil([&] { return log->GetWindowTextLength() > 1024 * 1024; }, 60000));
    AnswerSaveLog(IDNO);
    MenuCommand(ID_APP_EXIT);
    EXPECT_FALSE(IsWindow(frameHandle));
    EXPECT_EQ(g_nSocketWndCount, 0);
    // The peer's sending fails as soon as our end is gone.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.idle() && peer.clientClosed(); }, 1000));
}

TEST_F(ExitTest, AClosingWindowClosesWhileAScriptIsSentAndWhatWentOutIsItsStart)
{
    LoopbackPeer peer;
    Connect(peer);
    std::string file;
    while (file.size() < 4 * 1024 * 1024)
        file += "LINE " + std::to_string(file.size()) + "\r\n";
    const std::string path = WriteFile("script.txt", file);
    // The close box is pressed while the script is chosen: what the system
    // takes at once goes out within the command, and the close comes next,
    // even while the script still has lines to send.
    AfxOnNextModal([&](CModalDriver& dialog) {
        ::PostMessage(frameHandle, WM_CLOSE, 0, 0);
        dialog.ChooseFile(path.c_str());
    });
    AnswerSaveLog(IDNO);
    MenuCommand(ID_SCRIPT_OPEN);
    EXPECT_TRUE(IsWindow(frameHandle));
    EXPECT_TRUE(AfxPumpUntil([&] { return !IsWindow(frameHandle); }, 1000));
    EXPECT_TRUE(peer.waitUntil([&] { return peer.clientClosed(); }, 1000));
    const std::string received = peer.received();
    EXPECT_GT(received.size(), 0u);
    EXPECT_EQ(file.compare(0, received.size(), received), 0);
}

// The main thread of process pid is asleep in the event loop's wait, with the
// display's platform loaded: the program is up and idle. (Where the system
// does not say what a thread waits in, asleep is taken for it.)
bool UpAndIdle(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    bool platform = false;
    for (std::string line; !platform && std::getline(maps, line);)
        platform = line.find("libqoffscreen") != std::string::npos;
    std::string stat;
    std::getline(std::ifstream(proc + "/stat"), stat);
    const std::size_t afterName = stat.rfind(')');
    const bool asleep = afterName != std::string::npos && stat.compare(afterName, 3, ") S") == 0;
    std::string wchan;
    std::ifstream(proc + "/wchan") >> wchan;
    const bool waitKnown = !wchan.empty() && wchan != "0";
    return platform && asleep && (!waitKnown || wchan.find("poll") != std::string::npos);
}

TEST(ExitProcess, TheProgramEndsAtOnceOnSigterm)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char program[] = TARNLINK_EXECUTABLE;
    char* argv[] = { program, nullptr };
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    int status = 0;
    bool up = false;
    LoopbackPeer::waitWithoutEvents(
        [&] { return (up = UpAndIdle(pid)) || waitpid(pid, &status, WNOHANG) != 0; }, 10000);
    EXPECT_TRUE(up) << "the program did not come up";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    pid_t ended = 0;
    LoopbackPeer::waitWithoutEvents([&] { return (ended = waitpid(pid, &status, WNOHANG)) != 0; }, 1000);
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(ended, pid) << "still running a second after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

} // namespace
