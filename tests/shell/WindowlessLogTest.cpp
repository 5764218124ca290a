// The transcript file of a run without a window, and the run's end on a stop
// signal: the real program, with no display in its environment, against
// peers on 127.0.0.1. A file named with --log is touched only once there is a
// transcript, refused before anything is sent when it cannot be written, and
// written whole however long a line is.

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/LoopbackPeer.h"
#include "support/Unprivileged.h"
#include "support/app/TarnlinkFixture.h"

#include "shell/TarnlinkCommandLineInfo.h"
#include "shell/WindowlessRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FileState {
    std::string bytes;
    ino_t inode = 0;
    timespec modified {};

    explicit FileState(const fs::path& path)
        : bytes(ReadWholeFile(path))
    {
        struct stat info { };
        ::stat(path.c_str(), &info);
        inode = info.st_ino;
        modified = info.st_mtim;
    }
    bool operator==(const FileState& other) const
    {
        return bytes == other.bytes && inode == other.inode && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec;
    }
};

class WindowlessLogTest : public TarnlinkFixture {
protected:
    ChildResult Run(const std::vector<std::string>& arguments, const std::function<void(int pid)>& whileRunning = {},
        const std::vector<std::string>& before = {})
    {
        std::vector<std::string> argv = before;
        argv.push_back(TARNLINK_EXECUTABLE);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunChild(argv, NoDisplayEnvironment(), 20000, whileRunning);
    }
    std::vector<std::string> Target(unsigned short port) const
    {
        return { "--connect", "127.0.0.1:" + std::to_string(port) };
    }

    // What a folder holds, by name.
    static std::vector<std::string> Names(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static int LineCount(const std::string& text)
    {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

// A log file of the last run's, which a run that writes no transcript must
// leave as it was, with nothing beside it.
class LastRunsLogTest : public WindowlessLogTest {
protected:
    void SetUp() override
    {
        WindowlessLogTest::SetUp();
        folder = profileDir / "logs";
        path = folder / "run.log";
        fs::create_directories(folder);
        std::ofstream(path) << "the last run's transcript\n";
        before = std::make_unique<FileState>(path);
        script = WriteFile("script.txt", "hello\r\n");
    }
    bool LeftAlone() const
    {
        return FileState(path) == *before && Names(folder) == std::vector<std::string> { "run.log" };
    }

    fs::path folder;
    fs::path path;
    std::unique_ptr<FileState> before;
    std::string script;
};

// A run that ends before there is anything to write leaves the file alone;
// once the connection is made there is a transcript, even when TLS then
// fails on it.
TEST_F(LastRunsLogTest, ALogIsLeftAsItWasWhenTheRunHasNoTranscript)
{
    const ChildResult refused
        = Run({ "--connect", "127.0.0.1:" + FreePort(), "--script", script, "--log", path.string() });
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_EQ(LineCount(refused.err), 1) << refused.err;
    EXPECT_TRUE(LeftAlone());

    // A server that closes before TLS could start.
    LoopbackPeer closing;
    closing.accept();
    closing.close();
    const ChildResult failed = Run({ "--connect", "127.0.0.1:" + std::to_string(closing.port()), "--tls", "--script",
        script, "--log", path.string() });
    EXPECT_EQ(failed.status, 3) << failed.err;
    EXPECT_EQ(LineCount(failed.err), 1) << failed.err;
    const std::string log = ReadWholeFile(path);
    EXPECT_EQ(log.rfind("TarnLink Status>Connection made OK", 0), 0u) << log;
    EXPECT_NE(log.find("TarnLink Status>TLS failed: "), std::string::npos) << log;
}

// What can be known before connecting is said then, in one line, with exit
// status 2, and nothing goes to the server.
TEST_F(WindowlessLogTest, ALogThatCannotBeWrittenIsRefusedBeforeConnecting)
{
    LoopbackPeer peer;
    peer.accept();
    const std::string script = WriteFile("script.txt", "hello\r\n");
    const fs::path folder = profileDir / "logs";
    fs::create_directories(folder);
    fs::create_symlink(script, folder / "to-script.log");
    fs::create_symlink(profileDir / "missing" / "run.log", folder / "dangling.log");
    // A file of the user's own that they may not write, in a folder they may.
    const fs::path mine = profileDir / "mine";
    fs::create_directories(mine);
    ASSERT_EQ(::chown(mine.c_str(), UnprivilegedScope::Uid(), UnprivilegedScope::Gid()), 0);
    const fs::path locked = mine / "locked.log";
    std::ofstream(locked) << "kept\n";
    ASSERT_EQ(::chown(locked.c_str(), UnprivilegedScope::Uid(), UnprivilegedScope::Gid()), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);

    struct Case {
        std::string log;
        std::string says; // in the first line of standard error
        bool unprivileged = false;
    };
    const Case cases[] = {
        { "", "--log" },
        { script, "is the script itself" },
        { (folder / "to-script.log").string(), "is the script itself" },
        { (folder / ".." / "script.txt").string(), "is the script itself" },
        { folder.string(), "it is a folder" },
        { (profileDir / "missing" / "run.log").string(), "No such file or directory" },
        { (folder / "dangling.log").string(), "No such file or directory" },
        { locked.string(), "it is read-only", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        std::vector<std::string> arguments = Target(peer.port());
        arguments.insert(arguments.end(), { "--script", script, "--log", c.log });
        const ChildResult result
            = Run(arguments, {}, c.unprivileged ? UnprivilegedCommand() : std::vector<std::string> {});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.out, "");
        const std::string firstLine = result.err.substr(0, result.err.find('\n'));
        EXPECT_NE(firstLine.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_EQ(ReadWholeFile(script), "hello\r\n");
    EXPECT_EQ(ReadWholeFile(locked), "kept\n");
    EXPECT_EQ(Names(folder), (std::vector<std::string> { "dangling.log", "to-script.log" }));
    EXPECT_FALSE(fs::exists(profileDir / "missing"));
    EXPECT_FALSE(peer.connected());
    EXPECT_EQ(peer.received(), "");
}

// A full disk shows only at the end: exit status 1, and the line that says so.
TEST_F(WindowlessLogTest, ATranscriptThatCannotBeWrittenAtTheEndIsExitStatusOne)
{
    LoopbackPeer peer;
    peer.accept();
    std::vector<std::string> arguments = Target(peer.port());
    arguments.insert(
        arguments.end(), { "--script", WriteFile("script.txt", "hello\r\n"), "--linger", "0", "--log", "/dev/full" });
    const ChildResult result = Run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tarnlink: cannot write the log /dev/full: No space left on device.\n");

    // Standard output on a full disk likewise.
    peer.accept();
    std::vector<std::string> toStdout = Target(peer.port());
    toStdout.insert(toStdout.end(), { "--script", WriteFile("script.txt", "hello\r\n"), "--linger", "0" });
    const ChildResult full = Run(toStdout, {}, { "/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full" });
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "tarnlink: cannot write the transcript to standard output: No space left on device.\n");
    EXPECT_NE(Run({ "--help" }).out.find("the transcript could not be written"), std::string::npos);
}

// SIGINT, SIGTERM and SIGHUP stop the run as a stopped script ends: the
// transcript so far is written (to standard output, or put in place as the
// log file), ends with the line that says so, and the exit status is 128
// plus the signal's number.
TEST_F(WindowlessLogTest, AStopSignalEndsTheRunWithTheTranscriptWritten)
{
    const std::string script
        = WriteFile("script.txt", ";!expect 220\r\nHELO me\r\n;!timeout 600\r\n;!expect never\r\n");
    struct Case {
        int signal;
        const char* name;
        bool toFile;
    };
    const Case cases[] = {
        { SIGTERM, "SIGTERM", true },
        { SIGINT, "SIGINT", false },
        { SIGHUP, "SIGHUP", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer;
        peer.accept();
        peer.send("220 ready\r\n");
        const fs::path folder = profileDir / c.name;
        fs::create_directories(folder);
        const fs::path path = folder / "run.log";
        std::vector<std::string> arguments = Target(peer.port());
        arguments.insert(arguments.end(), { "--script", script });
        if (c.toFile)
            arguments.insert(arguments.end(), { "--log", path.string() });
        // Once HELO has come, the run waits for what never comes.
        const ChildResult result = Run(arguments, [&](int pid) {
            if (LoopbackPeer::waitWithoutEvents([&] { return peer.received() == "HELO me\r\n"; }, 10000))
                ::kill(pid, c.signal);
        });
        EXPECT_EQ(result.status, 128 + c.signal) << result.err;
        EXPECT_EQ(result.err, std::string("tarnlink: stopped by signal ") + c.name + ".\n");
        const std::string transcript = c.toFile ? ReadWholeFile(path) : result.out;
        EXPECT_NE(transcript.find("220 ready\r\r\nTarnLink Script>HELO me\r\n"), std::string::npos) << transcript;
        EXPECT_TRUE(transcript.ends_with(std::string("TarnLink Status>Stopped by signal ") + c.name + "\r\n"))
            << transcript;
        EXPECT_EQ(Names(folder), c.toFile ? std::vector<std::string> { "run.log" } : std::vector<std::string> {});
        EXPECT_TRUE(peer.waitWithoutEvents([&] { return peer.clientClosed(); }));
    }
}

// Whether a connect to 127.0.0.1:port waits for its answer (SYN sent).
bool ConnectPending(unsigned short port)
{
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X 02", port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        if (line.find(remote) != std::string::npos)
            return true;
    }
    return false;
}

// Before the connection is up there is nothing to write: the log is left as
// it was, and the run ends at once. While TLS starts the connection is made:
// the transcript so far is written, ending with the stop.
TEST_F(LastRunsLogTest, AStopSignalBeforeTheConnectionIsUpLeavesTheLogAlone)
{

    // A listener whose queue is full: the connect waits.
    LoopbackPeer full(LoopbackPeer::Options { .backlog = 0 });
    full.occupyBacklog();
    // A server that takes the connection and never answers the handshake.
    LoopbackPeer silent;
    silent.accept();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<bool()> waiting;
    };
    const Case cases[] = {
        { "connecting", Target(full.port()), [&] { return ConnectPending(full.port()); } },
        { "starting TLS", { "--connect", "127.0.0.1:" + std::to_string(silent.port()), "--tls" },
            [&] { return silent.connected(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), { "--script", script, "--log", path.string() });
        const ChildResult result = Run(arguments, [&](int pid) {
            if (LoopbackPeer::waitWithoutEvents(c.waiting, 10000))
                ::kill(pid, SIGTERM);
        });
        EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
        EXPECT_EQ(result.err, "tarnlink: stopped by signal SIGTERM.\n");
        EXPECT_EQ(result.out, "");
        if (std::string(c.name) == "connecting") {
            EXPECT_TRUE(LeftAlone());
            continue;
        }
        const std::string log = ReadWholeFile(path);
        EXPECT_EQ(log.rfind("TarnLink Status>Connection made OK", 0), 0u) << log;
        const std::string last = "TarnLink Status>Stopped by signal SIGTERM\r\n";
        EXPECT_TRUE(log.size() >= last.size() && log.compare(log.size() - last.size(), last.size(), last) == 0) << log;
    }
}

// A line longer than one write can say (4 GiB) reaches the log whole: here a
// run in this process, its log a pipe whose reader counts, and the line the
// same page of zeros over and over, which costs no memory.
TEST_F(WindowlessLogTest, AnEntryOverFourGigabytesReachesTheLogWhole)
{
    Start();
    const fs::path pipe = profileDir / "log.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Held open by the test, so that the reader sees the end only when the
    // test lets go.
    const int keeper = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 1 << 20);
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    // The reader counts the bytes and keeps the first few, the transcript's
    // own lines before the zeros.
    std::atomic<std::size_t> counted { 0 };
    std::string head;
    std::thread counter([&] {
        std::vector<char> buffer(1 << 20);
        for (ssize_t n; (n = ::read(reader, buffer.data(), buffer.size())) != 0;) {
            if (n < 0)
                continue;
            if (head.size() < 256)
                head.append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 256 - head.size()));
            counted += static_cast<std::size_t>(n);
        }
    });

    const std::size_t length = (std::size_t { 4 } << 30) + 7;
    void* zeros = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    LoopbackPeer peer;
    peer.accept();
    {
        CTarnlinkCommandLineInfo info;
        info.m_strHost = "127.0.0.1";
        info.m_strPort = std::to_string(peer.port()).c_str();
        info.m_strScript = WriteFile("script.txt", "x\r\n").c_str();
        info.m_strLog = pipe.c_str();
        info.m_nLingerMs = 600000;
        CWindowlessRun run;
        ASSERT_TRUE(run.Start(info));
        static_cast<CExchangeOwner&>(run).LogBytes(
            static_cast<const char*>(zeros), length, CExchangeOwner::logReceived);
    }
    ::close(keeper);
    counter.join();
    ::close(reader);
    ::munmap(zeros, length);
    const std::size_t transcript = head.find('\0');
    ASSERT_NE(transcript, std::string::npos) << head;
    EXPECT_TRUE(head.substr(0, transcript).ends_with("\r\nTarnLink Script>x\r\n")) << head.substr(0, transcript);
    EXPECT_EQ(counted.load(), transcript + length);
}

} // namespace
