// Nothing the user made goes without their say: a log that holds what no
// file does is not closed without the question, a cleared log can be brought
// back, and a save that cannot be done is told which file and why, with what
// was on disk before left exactly as it was, the system's devices included.

#include "ReliabilityFixture.h"
#include "support/EditMemoryOverride.h"
#include "support/Files.h"
#include "support/Unprivileged.h"

#include "framework/Menu.h"
#include "testing/HelpTesting.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

    // A log that holds what the peer sent (bytes, then a line of its own
    // that ends the wait) and no file does.
    void LogSomething(LoopbackPeer& peer, const std::string& bytes = "")
    {
        const std::string last = "logged " + std::to_string(++m_nLogged) + "\n";
        peer.send(bytes + last);
        ASSERT_TRUE(AfxPumpUntil([&] { return LogText().ends_with(last.substr(0, last.size() - 1) + "\r\n"); }));
        ASSERT_TRUE(log->GetDocument()->IsModified());
    }

    bool AskMenuChecked()
    {
        CTestCmdUI state;
        state.m_nID = ID_FILE_ASK_BEFORE_DISCARDING;
        state.DoUpdate(frame, TRUE);
        return state.m_nCheck != 0;
    }

    int m_nLogged = 0;
};

constexpr const char* kQuestion = "Save the log before closing it?";

// Each way a log can go: the box comes first, and Cancel (the default, with
// the focus, also Enter and Escape) keeps the window, the log and the
// connection; Don't Save then lets it go.
TEST_F(SaveLogTest, EveryWayALogGoesAsksFirstAndCancelKeepsEverything)
{
    // A recent file to choose.
    const std::string opened = WriteFile("opened.log", "opened\r\n");
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(opened.c_str()); });
    AfxTestKey('O', AFX_TEST_CONTROL);
    ASSERT_EQ(LogText(), "opened\r\n");
    LoopbackPeer peer;
    Connect(peer);

    struct Way {
        const char* name;
        // The windows that come before the question.
        std::function<void()> before;
        std::function<void()> go;
        std::function<bool()> gone;
        bool closesTheWindow;
    };
    const auto chooseOpened = [&] { AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(opened.c_str()); }); };
    const std::vector<Way> ways = {
        { "New Log", [] {}, [&] { MenuCommand(ID_FILE_NEW); }, [&] { return LogText().empty(); }, false },
        { "Open Log", chooseOpened, [&] { AfxTestKey('O', AFX_TEST_CONTROL); },
            [&] { return LogText() == "opened\r\n"; }, false },
        { "a recent file", [] {},
            [&] {
                AfxTestPressMenuBar(frame, PopupIndex("&File"));
                AfxTestChooseMenuItem(ID_FILE_MRU_FILE1);
            },
            [&] { return LogText() == "opened\r\n"; }, false },
        { "Exit", [] {}, [&] { MenuCommand(ID_APP_EXIT); }, [&] { return !IsWindow(frameHandle); }, true },
        { "the close box", [] {}, [&] { frame->SendMessage(WM_CLOSE); }, [&] { return !IsWindow(frameHandle); }, true },
    };
    const std::function<void(CModalDriver&)> cancels[] = {
        [](CModalDriver& box) { box.PressButton(IDCANCEL); },
        [](CModalDriver& box) { box.PressEnter(); },
        [](CModalDriver& box) { box.PressEscape(); },
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        for (const auto& cancel : cancels) {
            LogSomething(peer);
            const std::string before = LogText();
            way.before();
            AfxOnNextModal([&](CModalDriver& box) {
                EXPECT_EQ(box.GetText(), kQuestion);
                EXPECT_EQ(box.GetFocusID(), IDCANCEL);
                cancel(box);
            });
            way.go();
            // A menu item's command comes from the event loop.
            ASSERT_TRUE(AfxPumpUntil([] { return AfxModalCallbacksLeft() == 0; }));
            AfxTestCloseMenus();
            ASSERT_TRUE(IsWindow(frameHandle));
            EXPECT_EQ(LogText(), before);
            EXPECT_TRUE(log->GetDocument()->IsModified());
            EXPECT_TRUE(Connected());
        }
        // Of the ways that close the window, the last lets it go.
        if (way.closesTheWindow && &way != &ways.back())
            continue;
        way.before();
        AnswerSaveLog(IDNO);
        way.go();
        EXPECT_TRUE(AfxPumpUntil(way.gone));
        AfxTestCloseMenus();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.back(), kQuestion);
        boxes.clear();
    }
    EXPECT_FALSE(IsWindow(frameHandle));
    // The connection lasted until the window went.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.clientClosed(); }));
}

// While the box is open the connection goes on, and what arrives is logged;
// Cancel leaves the connection as it is.
TEST_F(SaveLogTest, ExitWhileConnectedAsksFirstAndTheConnectionGoesOnMeanwhile)
{
    LoopbackPeer peer;
    Connect(peer);
    LogSomething(peer);
    AfxOnNextModal([&](CModalDriver& box) {
        peer.send("while asked\n");
        EXPECT_TRUE(box.PumpUntil([&] { return LogText().ends_with("while asked\r\n"); }));
        box.PressButton(IDCANCEL);
    });
    MenuCommand(ID_APP_EXIT);
    ASSERT_TRUE(IsWindow(frameHandle));
    ASSERT_TRUE(Connected());
    SendTyped("still here");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "still here\r\n"; }));
    EXPECT_FALSE(peer.clientClosed());
}

// Save in the box goes through Save As for an untitled log; a Save As that is
// cancelled, or a save that fails, keeps the log and the window.
TEST_F(SaveLogTest, SaveInTheBoxSavesFirstAndASaveThatDoesNotHappenKeepsTheLog)
{
    LoopbackPeer peer;
    Connect(peer);
    LogSomething(peer);
    AnswerSaveLog(IDYES);
    AfxOnNextModal([](CModalDriver& dialog) {
        EXPECT_TRUE(dialog.IsFileDialog());
        dialog.PressEscape();
    });
    MenuCommand(ID_APP_EXIT);
    ASSERT_TRUE(IsWindow(frameHandle));
    EXPECT_TRUE(log->GetDocument()->IsModified());

    log->GetDocument()->SetPathName("/dev/full", FALSE);
    AnswerSaveLog(IDYES);
    AnswerBoxes(1);
    MenuCommand(ID_APP_EXIT);
    ASSERT_TRUE(IsWindow(frameHandle));
    EXPECT_EQ(boxes.back(), "Cannot save /dev/full: No space left on device");

    const fs::path path = profileDir / "session.log";
    log->GetDocument()->SetPathName(path.c_str(), FALSE);
    AnswerSaveLog(IDYES);
    const std::string logged = LogText();
    MenuCommand(ID_APP_EXIT);
    EXPECT_FALSE(IsWindow(frameHandle));
    EXPECT_EQ(ReadWholeFile(path), logged);
}

// "Don't ask again" is kept in the profile; the File menu's check item shows
// it and turns the question back on.
TEST_F(SaveLogTest, DontAskAgainIsKeptAndTheFileMenuTurnsTheQuestionBackOn)
{
    EXPECT_TRUE(AskMenuChecked());
    log->AppendText("first\r\n");
    AnswerSaveLog(IDNO, true);
    MenuCommand(ID_FILE_NEW);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(AskMenuChecked());
    EXPECT_EQ(AfxGetApp()->GetProfileInt("Log", "AskBeforeDiscarding", 1), 0u);

    // Asked no more: the unsaved log goes as told.
    log->AppendText("second\r\n");
    MenuCommand(ID_FILE_NEW);
    EXPECT_EQ(LogText(), "");

    // A Cancel with the box ticked changes nothing.
    MenuCommand(ID_FILE_ASK_BEFORE_DISCARDING);
    EXPECT_TRUE(AskMenuChecked());
    log->AppendText("third\r\n");
    AnswerSaveLog(IDCANCEL, true);
    MenuCommand(ID_FILE_NEW);
    EXPECT_EQ(LogText(), "third\r\n");
    EXPECT_TRUE(AskMenuChecked());

    // F1 in the box shows the topic that names the File menu's item.
    AfxOnNextModal([](CModalDriver& box) {
        box.Key(VK_F1);
        EXPECT_EQ(AfxHelpContextShown(), HID_BASE_RESOURCE + IDD_SAVE_LOG);
        EXPECT_NE(AfxHelpTextShown().Find("Ask Before Discarding the Log"), -1) << AfxHelpTextShown().GetString();
        box.PressButton(IDCANCEL);
    });
    MenuCommand(ID_FILE_NEW);
}

// What is typed into the input pane is not the log's: it never makes the
// log ask.
TEST_F(SaveLogTest, TextInTheInputPaneNeverMakesTheLogAsk)
{
    input->SetFocus();
    AfxTestType("typed, not sent", input);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
    EXPECT_EQ(InputText(), "typed, not sent");
    MenuCommand(ID_APP_EXIT);
    EXPECT_FALSE(IsWindow(frameHandle));
    EXPECT_TRUE(boxes.empty());
}

// Clear Log Window and the connect dialog's "Clear window" clear at once;
// Ctrl+Z in the log brings the cleared text back, once, in front of what
// came since; the text is kept, not copied.
TEST_F(SaveLogTest, AClearedLogComesBackOnceInFrontOfWhatCameSince)
{
    LoopbackPeer peer;
    const std::string status = Connect(peer);
    // A few of the log's slabs, so that a copy would show.
    LogSomething(peer, std::string(6 << 20, 'a') + "\n");
    const std::string cleared = LogText();
    EditMemoryOverride memory(EditMemoryOverride::kUnlimited);

    MenuCommand(ID_VIEW_CLEAR_LOG);
    EXPECT_EQ(LogText(), "");
    EXPECT_FALSE(log->GetDocument()->IsModified());
    LogSomething(peer);
    const std::string since = LogText();
    frame->SetActiveView(log, TRUE);
    ASSERT_TRUE(Enabled(ID_EDIT_UNDO));
    AfxTestKey('Z', AFX_TEST_CONTROL, 1, nullptr, log);
    EXPECT_TRUE(LogText() == cleared + since) << LogText().size() << " bytes";
    EXPECT_LE(EditMemoryOverride::Requested(), 1u) << "the cleared text was copied";
    EXPECT_TRUE(log->GetDocument()->IsModified());
    // Once only.
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    AfxTestKey('Z', AFX_TEST_CONTROL, 1, nullptr, log);
    EXPECT_TRUE(LogText() == cleared + since) << LogText().size() << " bytes";

    // A log as it was saved comes back as saved; one saved while cleared
    // does not.
    const fs::path path = profileDir / "cleared.log";
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
    AfxTestKey('S', AFX_TEST_CONTROL);
    MenuCommand(ID_VIEW_CLEAR_LOG);
    AfxTestKey('Z', AFX_TEST_CONTROL, 1, nullptr, log);
    EXPECT_FALSE(log->GetDocument()->IsModified());
    MenuCommand(ID_VIEW_CLEAR_LOG);
    AfxTestKey('S', AFX_TEST_CONTROL);
    AfxTestKey('Z', AFX_TEST_CONTROL, 1, nullptr, log);
    EXPECT_TRUE(log->GetDocument()->IsModified());

    // The connect dialog's "Clear window" likewise, the new connection's
    // lines after the old ones.
    Command(ID_CONNECTION_CLOSE);
    const std::string before = LogText();
    LoopbackPeer second;
    second.accept();
    MakeConnection("127.0.0.1", std::to_string(second.port()), true);
    ASSERT_TRUE(Connected());
    const std::string made = LogText();
    EXPECT_EQ(made.rfind("TarnLink Status>Connection made OK", 0), 0u) << made;
    AfxTestKey('Z', AFX_TEST_CONTROL, 1, nullptr, log);
    EXPECT_TRUE(LogText() == before + made) << LogText().size() << " bytes";
}

// A file the user may not write is not replaced, though its folder would
// let it be.
TEST_F(SaveLogTest, AReadOnlyFileIsRefusedAndLeftAsItWas)
{
    const fs::path folder = profileDir / "mine";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), UnprivilegedScope::Uid(), UnprivilegedScope::Gid()), 0);
    const fs::path path = folder / "kept.log";
    std::ofstream(path) << "kept\n";
    ASSERT_EQ(::chown(path.c_str(), UnprivilegedScope::Uid(), UnprivilegedScope::Gid()), 0);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    log->AppendText("new text\r\n");
    {
        UnprivilegedScope user;
        AnswerBoxes(1);
        SaveAs(path);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot save " + path.string() + ": it is read-only");
    EXPECT_EQ(ReadWholeFile(path), "kept\n");
    EXPECT_TRUE(log->GetDocument()->IsModified());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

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
