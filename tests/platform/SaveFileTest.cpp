// How a save puts a file in place: written aside under a name that says what
// it is, the replaced file's mode, owner and group kept, symbolic links
// followed only where the kernel would follow them, devices and pipes written
// into, a stop signal leaving nothing half-written behind; and the stop
// signals taken as messages by a program that asks for them.

#include "framework/Archive.h"
#include "framework/Signals.h"
#include "framework/Wnd.h"
#include "support/Unprivileged.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class SaveFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        static std::mt19937_64 random { std::random_device {}() };
        folder = fs::temp_directory_path() / ("tarnlink-save-" + std::to_string(random()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const fs::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Saves bytes to path as a document's save does; the reason when it
    // fails.
    static std::string Save(const fs::path& path, const std::string& bytes)
    {
        CFile file;
        CString reason;
        if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &reason))
            return reason.str();
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        if (!file.Close(&reason))
            return reason.str();
        return "";
    }
    std::vector<std::string> Names(const fs::path& where) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

TEST_F(SaveFileTest, AFileIsWrittenAsideThenReplacedKeepingItsModeOwnerAndGroup)
{
    const fs::path path = folder / "kept.log";
    Write(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // As root, a file of someone else's.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), UnprivilegedScope::Uid(), UnprivilegedScope::Gid()), 0);
    }
    struct stat before { };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    file.Write("new", 3);
    // Meanwhile one file beside it, named so that whoever finds one knows
    // what it is.
    const std::vector<std::string> names = Names(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("\\.kept\\.log\\.partial-[A-Za-z0-9]{6}"))) << names[0];
    EXPECT_EQ(Read(path), "old");
    ASSERT_TRUE(file.Close());

    struct stat after { };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(Read(path), "new");
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written over";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Names(folder), std::vector<std::string> { "kept.log" });

    // A new file takes the process's own mode, as any program's would.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(Save(folder / "fresh.log", "x"), "");
    ::umask(mask);
    struct stat fresh { };
    ASSERT_EQ(::stat((folder / "fresh.log").c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, 0644u);
}

TEST_F(SaveFileTest, AFileTheUserMayNotWriteIsRefusedAndLeftAsItWas)
{
    ASSERT_EQ(::chown(folder.c_str(), UnprivilegedScope::Uid(), UnprivilegedScope::Gid()), 0);
    const fs::path path = folder / "locked.log";
    Write(path, "old");
    ASSERT_EQ(::chown(path.c_str(), UnprivilegedScope::Uid(), UnprivilegedScope::Gid()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    UnprivilegedScope user;
    CString reason;
    EXPECT_FALSE(CFile::CheckWrite(path.c_str(), &reason));
    EXPECT_EQ(reason, "it is read-only");
    EXPECT_EQ(Save(path, "new"), "it is read-only");
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(Names(folder), std::vector<std::string> { "locked.log" });
}

TEST_F(SaveFileTest, ALinkIsSavedThroughToItsFileOnlyWhereTheKernelWouldFollowIt)
{
    Write(folder / "real.log", "old");
    fs::create_symlink("real.log", folder / "link.log");
    fs::create_symlink("link.log", folder / "chain.log");
    fs::create_symlink("new.log", folder / "to-new.log");
    fs::create_symlink("missing/new.log", folder / "dangling.log");

    EXPECT_EQ(Save(folder / "chain.log", "through two links"), "");
    EXPECT_EQ(Read(folder / "real.log"), "through two links");
    EXPECT_TRUE(fs::is_symlink(folder / "link.log"));
    EXPECT_TRUE(fs::is_symlink(folder / "chain.log"));
    EXPECT_EQ(Save(folder / "to-new.log", "made"), "");
    EXPECT_TRUE(fs::is_symlink(folder / "to-new.log"));
    EXPECT_EQ(Read(folder / "new.log"), "made");
    EXPECT_EQ(Save(folder / "dangling.log", "nowhere"), "No such file or directory");
    EXPECT_FALSE(fs::exists(folder / "missing"));

    // A sticky folder that anyone may write, as /tmp: the user's own link is
    // followed there, and so is one of the folder's owner.
    const fs::path shared = folder / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    Write(folder / "target.log", "old");
    fs::create_symlink(folder / "target.log", shared / "own.log");
    EXPECT_EQ(Save(shared / "own.log", "own link"), "");
    EXPECT_EQ(Read(folder / "target.log"), "own link");
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user's can only be made by root";
    // Someone else's link there is not followed: it could turn the save
    // onto any file of the user's.
    ASSERT_EQ(::lchown((shared / "own.log").c_str(), UnprivilegedScope::Uid(), UnprivilegedScope::Gid()), 0);
    EXPECT_EQ(Save(shared / "own.log", "another's link"),
        "it is a symbolic link that someone else made in a folder shared with others, which is not followed");
    EXPECT_EQ(Read(folder / "target.log"), "own link");
    EXPECT_TRUE(fs::is_symlink(shared / "own.log"));
    ASSERT_EQ(::chown(shared.c_str(), UnprivilegedScope::Uid(), UnprivilegedScope::Gid()), 0);
    EXPECT_EQ(Save(shared / "own.log", "the folder owner's link"), "");
    EXPECT_EQ(Read(folder / "target.log"), "the folder owner's link");
}

TEST_F(SaveFileTest, ADeviceOrAPipeIsWrittenIntoAndNeverReplaced)
{
    EXPECT_EQ(Save("/dev/null", "gone"), "");
    struct stat null { };
    ASSERT_EQ(::lstat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));

    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Nobody reads: refused, not waited on.
    EXPECT_EQ(Save(pipe, "lost"), "nothing reads from it");
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(Save(pipe, "through the pipe"), "");
    char buffer[64] {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 16);
    EXPECT_EQ(std::string(buffer), "through the pipe");
    ::close(reader);
    struct stat info { };
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(Names(folder), std::vector<std::string> { "pipe" });
}

// In a child process, which the signal ends as it would end the program.
TEST_F(SaveFileTest, AStopSignalDuringASaveRemovesTheFileWrittenAside)
{
    const fs::path path = folder / "kept.log";
    for (int nSignal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(nSignal);
        Write(path, "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CFile file;
            if (file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite)) {
                file.Write("half", 4);
                ::raise(nSignal);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "it exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), nSignal);
        EXPECT_EQ(Names(folder), std::vector<std::string> { "kept.log" });
        EXPECT_EQ(Read(path), "old");
    }
}

constexpr UINT WM_STOP_SIGNAL = WM_USER + 60;

class SignalWnd : public CWnd {
public:
    std::vector<int> received;
    LRESULT OnStopSignal(WPARAM wParam, LPARAM)
    {
        received.push_back(static_cast<int>(wParam));
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SignalWnd, CWnd)
ON_MESSAGE(WM_STOP_SIGNAL, OnStopSignal)
END_MESSAGE_MAP()

TEST(StopSignals, AProgramThatAsksTakesThemAsMessagesInTheEventLoop)
{
    SignalWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, 0));
    AfxPostStopSignals(&wnd, WM_STOP_SIGNAL);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    ::raise(SIGINT);
    EXPECT_TRUE(AfxPumpUntil([&] { return wnd.received.size() == 3; }));
    EXPECT_EQ(wnd.received, (std::vector<int> { SIGTERM, SIGHUP, SIGINT }));
    AfxPostStopSignals(nullptr, 0);
    wnd.DestroyWindow();
    EXPECT_EQ(AfxSignalName(SIGTERM), "SIGTERM");
    EXPECT_EQ(AfxSignalName(SIGHUP), "SIGHUP");
}

} // namespace
