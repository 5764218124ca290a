// Saving the log where it cannot be written: the user is told which file and
// why, and what was on disk before is left exactly as it was, the system's
// devices included.

#include "ReliabilityFixture.h"
#include "support/Files.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// /dev/full as the system made it: the character device 1,7, open to all.
bool DevFullIntact()
{
    struct stat status { };
    return ::lstat("/dev/full", &status) == 0 && S_ISCHR(status.st_mode) && (status.st_mode & 0777) == 0666
        && major(status.st_rdev) == 1 && minor(status.st_rdev) == 7;
}

class SaveLogTest : public ReliabilityTest {
protected:
    // Ctrl+S on a document whose path is already set.
    void SaveAs(const fs::path& path)
    {
        log->GetDocument()->SetPathName(path.c_str(), FALSE);
        AfxTestKey('S', AFX_TEST_CONTROL);
    }
};

TEST_F(SaveLogTest, AFailedSaveNamesThePathAndTheReasonAndLeavesTheOldFile)
{
    ASSERT_TRUE(DevFullIntact());
    LoopbackPeer peer;
    Connect(peer);
    peer.send("first reply\n");
    ASSERT_TRUE(AfxPumpUntil([&] { return LogText().ends_with("first reply\r\n"); }));
    const fs::path logs = profileDir / "logs";
    fs::create_directories(logs);
    const fs::path good = logs / "good.log";
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(good.c_str()); });
    AfxTestKey('S', AFX_TEST_CONTROL);
    const std::string saved = ReadWholeFile(good);
    ASSERT_EQ(saved, LogText());
    peer.send(std::string(200 * 1024, 'm') + "\n");
    ASSERT_TRUE(AfxPumpUntil([&] { return LogText().size() > saved.size() + 200 * 1024; }));

    const fs::path folder = logs / "folder";
    fs::create_directories(folder);
    std::ofstream(folder / "inside.txt") << "kept";
    const fs::path nowhere = logs / "missing" / "log.txt";
    struct Case {
        fs::path path;
        std::string reason;
    };
    const Case cases[] = {
        { folder, "it is a folder" },
        { nowhere, "No such file or directory" },
        { "/dev/full", "No space left on device" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        AnswerBoxes(1);
        SaveAs(c.path);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Cannot save " + c.path.string() + ": " + c.reason);
        boxes.clear();
        EXPECT_EQ(ReadWholeFile(good), saved);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ReadWholeFile(folder / "inside.txt"), "kept");
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
    EXPECT_TRUE(DevFullIntact());

    // The disk fills up while the old file is being replaced: here, past
    // the largest file this process may write.
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small { 64 * 1024, limit.rlim_max };
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    AnswerBoxes(1);
    SaveAs(good);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot save " + good.string() + ": File too large");
    EXPECT_EQ(ReadWholeFile(good), saved);
    // Nothing half-written is left beside it.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(logs))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);

    // With room again, the same save goes through.
    AfxTestKey('S', AFX_TEST_CONTROL);
    EXPECT_EQ(ReadWholeFile(good), LogText());
}

} // namespace
