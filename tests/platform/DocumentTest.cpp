// Documents: the ask-to-save rule, New and Open, files that cannot be opened
// or saved, the command line and the recent-file list.

#include "framework/Document.h"
#include "framework/CommandLine.h"
#include "framework/DocTemplate.h"
#include "framework/EditView.h"
#include "framework/FrameWnd.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"
#include "framework/private/qt/Peer.h"
#include "support/EditMemoryOverride.h"
#include "testing/ModalDriver.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// SetUp gives this id to the document template, which finds its strings in kStrings under the same
// number, so the two have to agree.
constexpr UINT IDR_DOC = 300;

// The document string is a list of fields separated by line feeds, so an empty field still needs
// its separator to keep the later ones in place.
const RESOURCE_STRING kStrings[] = {
    { IDR_DOC, "Doc Test\n\nDocte\n\n\nDocTest.Document\nDocTest Document" },
    { AFX_IDS_APP_TITLE, "Doc Test" },
};

// The 2 is the length of kStrings, kept by hand: a string added there needs a higher count here.
// The other entries are null or zero, so the module offers strings and nothing else.
const RESOURCE_MODULE kModule = {
    kStrings,
    2,
    nullptr,
    0,
    nullptr,
    0,
    nullptr,
    0,
    nullptr,
    0,
    nullptr,
    nullptr,
    0,
    0,
};

// A document whose content is its first view's text, as the log's is.
class TextDoc : public CDocument {
    // This and IMPLEMENT_DYNCREATE below let the template create the document from
    // RUNTIME_CLASS(TextDoc), without naming its constructor.
    DECLARE_DYNCREATE(TextDoc)

public:
    // Returns null while no view is attached. The cast holds because SetUp registers CEditView as
    // the view class; a template with another view class would break it.
    CEditView* View() const
    {
        POSITION position = GetFirstViewPosition();
        return position ? static_cast<CEditView*>(GetNextView(position)) : nullptr;
    }
    BOOL OnNewDocument() override
    {
        if (!CDocument::OnNewDocument())
            return FALSE;
        // The text lives in the view, so the document has to empty it itself. This needs a view to
        // be attached by the time New reaches the document.
        View()->SetWindowText(nullptr);
        return TRUE;
    }
    // One call serves both loading and saving. The raw form puts no length before the text, so the
    // file holds exactly the view's bytes, which the tests compare.
    void Serialize(CArchive& ar) override { View()->SerializeRaw(ar); }
};

IMPLEMENT_DYNCREATE(TextDoc, CDocument)

std::string ReadFile(const QString& path)
{
    QFile file(path);
    // A marker instead of an empty string, so that a file that cannot be read does not pass for an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
}

void WriteFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    // A failed assertion leaves this helper but not the test that called it. The file is opened
    // without text translation, so CR LF reaches the disk as written, and it is closed on return,
    // before a test opens it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Gives each test its own folder, profile and application object, and makes modal boxes part of
// the result: one that was expected but did not come fails the test in TearDown, as does one that
// came without a callback.
class DocumentTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        savedModule = AfxGetResourceHandle();
        // Set before the template is made, because IDR_DOC has a meaning only in this module.
        // TearDown puts the earlier handle back after the application is gone.
        AfxSetResourceHandle(&kModule);
        app = std::make_unique<CWinApp>("Doc Test");
        profile = Path("profile.ini").toStdString();
        // The name comes from a member, not a temporary, so its characters stay in place until
        // TearDown has ended the application.
        app->m_pszProfileName = profile.c_str();
        app->AddDocTemplate(new CSingleDocTemplate(
            IDR_DOC, RUNTIME_CLASS(TextDoc), RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(CEditView)));
        AfxResetModalDriver();
        AfxEndUnexpectedModals(TRUE);
    }
    void TearDown() override
    {
        // Both counts are read before the driver is reset. A callback left over means that a
        // question the test waited for was not asked.
        EXPECT_EQ(AfxModalCallbacksLeft(), 0);
        EXPECT_EQ(AfxUnhandledModalCount(), 0) << AfxLastUnhandledModal().GetString();
        AfxResetModalDriver();
        AfxEndUnexpectedModals(FALSE);
        // Needs the application object, so it comes before app.reset().
        CloseMainWindow();
        app.reset();
        AfxSetResourceHandle(savedModule);
    }

    // NOTE: the main window is taken from the application first: its end
    // would end the event loop, and every modal loop after it.
    void CloseMainWindow()
    {
        if (CWnd* pMainWnd = app->m_pMainWnd) {
            app->m_pMainWnd = nullptr;
            pMainWnd->DestroyWindow();
        }
        // Lets work still queued by the destroyed window run while the application object exists.
        AfxPumpPending();
    }

    QString Path(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }

    // Opens a file as the document, answering no question.
    TextDoc* Open(const QString& path)
    {
        // Gives null when the open fails or is cancelled; the cast keeps it null. The UTF-8 bytes
        // are a temporary that lasts until the call returns.
        return static_cast<TextDoc*>(app->OpenDocumentFile(path.toUtf8().constData()));
    }

    // Expects one message box with this text and answers it.
    void ExpectBox(const std::string& text, int answer = IDOK)
    {
        // Called before the action that brings up the box. The text and the answer are captured by
        // value because the callback runs after this function has returned. Several callbacks are
        // used in the order they were added.
        AfxOnNextModal([text, answer](CModalDriver& box) {
            EXPECT_TRUE(box.IsMessageBox());
            EXPECT_EQ(box.GetText().str(), text);
            EXPECT_TRUE(box.PressButton(answer));
        });
    }

    std::string Text(TextDoc* doc)
    {
        CString text;
        doc->View()->GetWindowText(text);
        return text.str();
    }

    void Append(TextDoc* doc, const char* text)
    {
        CEditView* view = doc->View();
        int end = view->GetWindowTextLength();
        // An empty selection at the end makes ReplaceSel a pure insertion. Unlike loading a text,
        // this edit marks the document as modified.
        view->SetSel(end, end);
        view->ReplaceSel(text);
    }

    // Removed with all its files when the fixture is destroyed, which is after TearDown.
    QTemporaryDir folder;
    HINSTANCE savedModule = nullptr;
    std::unique_ptr<CWinApp> app;
    std::string profile;
};

TEST_F(DocumentTest, AsksToSaveOnlyAModifiedDocument)
{
    struct Case {
        bool modified;
        int answer; // 0: no question
        BOOL result;
        bool saved;
    };
    // A FALSE result tells the caller to stop, so only Cancel gives it; No lets the caller go on
    // without saving.
    const Case cases[] = {
        { false, 0, TRUE, false },
        { true, IDYES, TRUE, true },
        { true, IDNO, TRUE, false },
        { true, IDCANCEL, FALSE, false },
    };
    const QString path = Path("doc.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each round starts from the same bytes, since the IDYES round leaves the longer text in
        // the file.
        WriteFile(path, "old\r\n");
        TextDoc* doc = Open(path);
        ASSERT_TRUE(doc);
        EXPECT_EQ(Text(doc), "old\r\n");
        EXPECT_FALSE(doc->IsModified());
        Append(doc, "new\r\n");
        EXPECT_TRUE(doc->IsModified());
        // Overrides the flag that Append has just set. In the first row the text differs from the
        // file but the flag is clear, and no question comes: the flag decides, not the content.
        doc->SetModifiedFlag(c.modified);
        if (c.answer)
            ExpectBox("Save changes to " + doc->GetPathName().str() + "?", c.answer);
        EXPECT_EQ(doc->SaveModified(), c.result);
        EXPECT_EQ(ReadFile(path), c.saved ? "old\r\nnew\r\n" : "old\r\n");
        // After No the document still counts as modified: the flag goes only when the text has
        // been written.
        EXPECT_EQ(doc->IsModified(), c.modified && !c.saved);
        // Otherwise the Open of the next round would ask about this document.
        doc->SetModifiedFlag(FALSE);
    }
}

TEST_F(DocumentTest, NewAndOpenAskFirstAndCancellingKeepsTheDocument)
{
    WriteFile(Path("first.txt"), "first");
    WriteFile(Path("second.txt"), "second");
    TextDoc* doc = Open(Path("first.txt"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetTitle(), "first.txt");
    Append(doc, "+");

    ExpectBox("Save changes to " + Path("first.txt").toStdString() + "?", IDCANCEL);
    app->OnFileNew();
    ExpectBox("Save changes to " + Path("first.txt").toStdString() + "?", IDCANCEL);
    // Cancelling gives null for the file asked for, while doc stays open with its text and path,
    // as the next two checks show.
    EXPECT_EQ(Open(Path("second.txt")), nullptr);
    EXPECT_EQ(Text(doc), "first+");
    EXPECT_EQ(doc->GetPathName().str(), Path("first.txt").toStdString());

    ExpectBox("Save changes to " + Path("first.txt").toStdString() + "?", IDNO);
    // The single-document template loads the file into the document it already has, so the old
    // pointer stays valid and now shows the second file.
    EXPECT_EQ(Open(Path("second.txt")), doc);
    EXPECT_EQ(Text(doc), "second");
    EXPECT_FALSE(doc->IsModified());

    // Unmodified, New asks nothing: the text goes, and the path.
    app->OnFileNew();
    EXPECT_EQ(Text(doc), "");
    EXPECT_TRUE(doc->GetPathName().IsEmpty());
    EXPECT_EQ(doc->GetTitle(), "Untitled");
    EXPECT_EQ(ReadFile(Path("first.txt")), "first");
}

TEST_F(DocumentTest, SaveAsksForAPathOnceAndOpenTakesTheChosenFile)
{
    app->OnFileNew();
    auto* doc = static_cast<TextDoc*>(app->GetFirstDocTemplate()->GetActiveDocument());
    ASSERT_TRUE(doc && app->m_pMainWnd);
    // Goes through the main window as a menu command would. SendMessage returns after the command
    // has ended, dialog included, so the checks can follow at once.
    auto save = [&] { app->m_pMainWnd->SendMessage(WM_COMMAND, ID_FILE_SAVE); };

    // Cancelling the save dialog saves nothing.
    Append(doc, "typed");
    AfxOnNextModal([](CModalDriver& modal) {
        EXPECT_TRUE(modal.IsFileDialog());
        modal.PressEscape();
    });
    save();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(doc->GetPathName().IsEmpty());

    const QString path = Path("saved.log");
    AfxOnNextModal([&](CModalDriver& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        ASSERT_FALSE(dialog->selectedFiles().isEmpty());
        EXPECT_TRUE(dialog->selectedFiles().constFirst().endsWith("/Untitled")); // the title is proposed
        EXPECT_TRUE(modal.ChooseFile(path.toUtf8().constData()));
    });
    save();
    EXPECT_EQ(ReadFile(path), "typed");
    EXPECT_EQ(doc->GetPathName().str(), path.toStdString());
    EXPECT_EQ(doc->GetTitle(), "saved.log");
    EXPECT_FALSE(doc->IsModified());

    // With a path, a save asks nothing.
    Append(doc, "\r\nmore");
    // No callback is waiting here, so a dialog would be counted as unhandled and fail the test in
    // TearDown.
    save();
    EXPECT_EQ(ReadFile(path), "typed\r\nmore");

    // Open: the dialog first, then the question about the modified document.
    WriteFile(Path("other.log"), "other");
    Append(doc, "!");
    // The two callbacks are queued in the order the dialogs must come: the file dialog takes this
    // one and the message box the next.
    AfxOnNextModal([&](CModalDriver& modal) { EXPECT_TRUE(modal.ChooseFile(Path("other.log").toUtf8().constData())); });
    ExpectBox("Save changes to " + path.toStdString() + "?", IDNO);
    app->OnFileOpen();
    EXPECT_EQ(Text(doc), "other");
    // The exclamation mark was dropped by the answer No, so the file keeps its last saved text.
    EXPECT_EQ(ReadFile(path), "typed\r\nmore");
}

TEST_F(DocumentTest, APathThatIsNotUtf8OpensSavesAndShowsAsItself)
{
    // Latin-1 bytes, as a system in another encoding names its files.
    const std::string name = "caf\xe9 \xff.log";
    // The name as UTF-8 once each invalid byte is read as Latin-1: E9 becomes U+00E9, written C3
    // A9, and FF becomes U+00FF, written C3 BF.
    const std::string shown = "caf\xc3\xa9 \xc3\xbf.log";
    // Built from bytes, since a trip through QString would not keep the two invalid ones. For the
    // same reason the file is made with fopen and opened without the Open helper.
    const std::string path = QFile::encodeName(folder.path()).toStdString() + "/" + name;
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("old\r\n", file);
        std::fclose(file);
    }
    auto* doc = static_cast<TextDoc*>(app->OpenDocumentFile(path.c_str()));
    ASSERT_TRUE(doc && app->m_pMainWnd);
    EXPECT_EQ(Text(doc), "old\r\n");
    EXPECT_EQ(doc->GetPathName().str(), path);
    // The document keeps the raw bytes in its path and title; only what the user sees, the window
    // title and the question, is decoded.
    EXPECT_EQ(doc->GetTitle().str(), name);
    QWidget* window = app->m_pMainWnd->GetNativePeer()->widget();
    EXPECT_EQ(window->windowTitle().toStdString(), shown + " - Doc Test");

    Append(doc, "new");
    ExpectBox("Save changes to " + QFile::encodeName(folder.path()).toStdString() + "/" + shown + "?", IDYES);
    app->OnFileNew();
    std::string saved;
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        char buffer[64];
        saved.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
    }
    EXPECT_EQ(saved, "old\r\nnew");
    // Saved in place, under its own name: nothing else beside it.
    std::vector<std::string> files;
    // Lists the names as raw bytes, so a second file under the decoded name or a leftover
    // temporary one would show. The profile would lie in this folder too; the check relies on this
    // test writing nothing to it.
    for (const auto& entry : std::filesystem::directory_iterator(QFile::encodeName(folder.path()).toStdString()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string> { name });
}

TEST_F(DocumentTest, FilesThatCannotBeOpenedOrSavedAreReportedAndLeftAsTheyWere)
{
    WriteFile(Path("good.txt"), "good");
    TextDoc* doc = Open(Path("good.txt"));
    ASSERT_TRUE(doc);
    const std::string goodPath = doc->GetPathName().str();
    QDir(folder.path()).mkdir("folder");
    const std::string folderPath = Path("folder").toStdString();

    struct Case {
        std::string path;
        std::string reason;
        bool rootIgnores; // file permissions do not stop root
    };
    const std::string missing = Path("missing.txt").toStdString();
    WriteFile(Path("locked.txt"), "locked");
    // Takes away every permission, so even the owner cannot read the file. Root still can, hence
    // rootIgnores.
    QFile::setPermissions(Path("locked.txt"), QFileDevice::Permissions());
    const Case openCases[] = {
        { missing, "there is no such file", false },
        { folderPath, "it is a folder", false },
        { "/dev/zero", "it is not a plain file", false },
        { Path("locked.txt").toStdString(), "Permission denied", true },
    };
    for (const Case& c : openCases) {
        if (c.rootIgnores && geteuid() == 0)
            continue;
        SCOPED_TRACE(c.path);
        ExpectBox("Cannot open the document " + c.path + ": " + c.reason + ".");
        // A refused open has to leave the current document alone, so its text and path are checked
        // after each case.
        EXPECT_EQ(Open(QString::fromStdString(c.path)), nullptr);
        EXPECT_EQ(Text(doc), "good");
        EXPECT_EQ(doc->GetPathName().str(), goodPath);
    }

    // A file larger than the memory left (a sparse one, past 2 GiB) is not
    // loaded cut: the text and the path stay, so that no save can put a cut
    // copy in the file's place.
    {
        const QString huge = Path("huge.log");
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing the file by resize leaves a hole instead of written data. The size is computed
        // in 64 bits: 3 << 30 is 3221225472, too large for a 32-bit int.
        ASSERT_TRUE(file.resize(qint64 { 3 } << 30));
        file.close();
        // Allows 1 GiB, 1073741824 bytes, a third of the file. The object lives to the end of this
        // block, so the later saves run without it.
        EditMemoryOverride memory(EditMemoryOverride::kUnlimited, size_t { 1 } << 30);
        ExpectBox("Cannot read the document " + huge.toStdString()
            + ": there is not enough memory to hold all of its 3221225472 bytes.");
        EXPECT_EQ(Open(huge), nullptr);
        EXPECT_EQ(Text(doc), "good");
        EXPECT_EQ(doc->GetPathName().str(), goodPath);
        EXPECT_EQ(QFileInfo(huge).size(), qint64 { 3 } << 30);
        // Also needed for the count of files further down, which allows for two.
        QFile::remove(huge);
    }

    Append(doc, " and more");
    QDir(folder.path()).mkdir("closed");
    // The folder can be entered and listed but takes no new file, so a save into it fails for
    // anyone but root.
    QFile::setPermissions(Path("closed"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const Case saveCases[] = {
        { folderPath, "it is a folder", false },
        { "/dev/full", "No space left on device", false },
        { Path("nowhere/log.txt").toStdString(), "No such file or directory", false },
        { Path("closed/log.txt").toStdString(), "Permission denied", true },
    };
    for (const Case& c : saveCases) {
        if (c.rootIgnores && geteuid() == 0)
            continue;
        SCOPED_TRACE(c.path);
        ExpectBox("Cannot save " + c.path + ": " + c.reason);
        // A failed save under another name must not adopt that name: the document stays modified
        // and keeps the path of good.txt.
        EXPECT_FALSE(doc->DoSave(c.path.c_str()));
        EXPECT_TRUE(doc->IsModified());
        EXPECT_EQ(doc->GetPathName().str(), goodPath);
    }

    // A write that fails half way (here: past the largest file this process
    // may write) leaves the old file whole.
    std::string big(256 * 1024, 'x');
    Append(doc, big.c_str());
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered, to 102400 bytes against a text of 262157. The hard limit
    // stays as it was, so the process may raise the soft one again afterwards.
    struct rlimit small = { 100 * 1024, saved.rlim_max };
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the save can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    ExpectBox("Cannot save " + goodPath + ": File too large");
    BOOL result = doc->DoFileSave();
    // The limit and the signal handler are put back before the result is checked, so a failed
    // check cannot leave them changed for other tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(result);
    EXPECT_EQ(ReadFile(Path("good.txt")), "good");
    // Counts plain files only, so the two folders made above are left out. A temporary file left
    // by the failed save would make it three.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2); // good.txt, locked.txt: no leftovers

    // And the same save with room succeeds.
    EXPECT_TRUE(doc->DoFileSave());
    EXPECT_EQ(ReadFile(Path("good.txt")), "good and more" + big);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocumentTest, TheCommandLineStartsANewDocumentOrOpensTheFile)
{
    struct Case {
        std::vector<CString> arguments;
        CCommandLineInfo::ShellCommand command;
        std::string file;
    };
    // The first argument that is not a switch is the file and later ones are ignored, so "-q a.txt
    // b.txt" opens a.txt. A lone "-" counts as a file name, and switches by themselves still mean
    // a new document.
    const Case cases[] = {
        { {}, CCommandLineInfo::FileNew, "" },
        { { "log.txt" }, CCommandLineInfo::FileOpen, "log.txt" },
        { { "--version" }, CCommandLineInfo::FileNew, "" },
        { { "-q", "a.txt", "b.txt" }, CCommandLineInfo::FileOpen, "a.txt" },
        { { "-" }, CCommandLineInfo::FileOpen, "-" },
    };
    for (const Case& c : cases) {
        app->m_arguments = c.arguments;
        // A new object for each row, so no file name carries over from the row before.
        CCommandLineInfo info;
        app->ParseCommandLine(info);
        EXPECT_EQ(info.m_nShellCommand, c.command);
        EXPECT_EQ(info.m_strFileName.str(), c.file);
    }

    // A file that cannot be opened: the framework says so and the start fails.
    CCommandLineInfo missing;
    missing.m_nShellCommand = CCommandLineInfo::FileOpen;
    missing.m_strFileName = Path("missing.txt").toUtf8().constData();
    ExpectBox("Cannot open the document " + missing.m_strFileName.str() + ": there is no such file.");
    EXPECT_FALSE(app->ProcessShellCommand(missing));
    // The failed start leaves no main window behind, so the next command starts from nothing.
    EXPECT_EQ(app->m_pMainWnd, nullptr);

    WriteFile(Path("log.txt"), "a\r\nlog");
    CCommandLineInfo open;
    open.m_nShellCommand = CCommandLineInfo::FileOpen;
    open.m_strFileName = Path("log.txt").toUtf8().constData();
    ASSERT_TRUE(app->ProcessShellCommand(open));
    ASSERT_TRUE(app->m_pMainWnd);
    auto* doc = static_cast<TextDoc*>(app->GetFirstDocTemplate()->GetActiveDocument());
    EXPECT_EQ(Text(doc), "a\r\nlog");

    // Makes the next command start without a window again. The document is then fetched anew from
    // the template, as the old pointer must not be used past this point.
    CloseMainWindow();
    // Left as constructed, which means a new document, the same as the row without arguments
    // above.
    CCommandLineInfo fresh;
    ASSERT_TRUE(app->ProcessShellCommand(fresh));
    doc = static_cast<TextDoc*>(app->GetFirstDocTemplate()->GetActiveDocument());
    ASSERT_TRUE(doc);
    EXPECT_EQ(Text(doc), "");
    EXPECT_EQ(doc->GetTitle(), "Untitled");
}

TEST_F(DocumentTest, TheRecentFileListKeepsTheLastFourInTheProfile)
{
    // Sets the length of the list and reads it from the profile, still empty here, before the
    // first file is opened.
    app->LoadStdProfileSettings(4);
    for (const char* name : { "a", "b", "c", "d", "e" }) {
        WriteFile(Path(name), name);
        ASSERT_TRUE(Open(Path(name)));
    }
    // A path already in the list moves to the front instead of appearing twice. The five opens
    // leave e, d, c, b, with a pushed out; this one makes it c, e, d, b.
    ASSERT_TRUE(Open(Path("c")));
    auto entries = [&] {
        std::vector<std::string> names;
        // Asks for a fifth entry as well, to show that nothing is stored past the limit of four.
        for (const char* entry : { "File1", "File2", "File3", "File4", "File5" }) {
            // Read from the profile, not from the list in memory, so the checks prove that each
            // open has stored its change without waiting for the application to end.
            CString path = app->GetProfileString("Recent File List", entry, "");
            names.push_back(path.IsEmpty()
                    ? std::string()
                    : QDir(folder.path()).relativeFilePath(QString::fromUtf8(path.GetString())).toStdString());
        }
        return names;
    };
    EXPECT_EQ(entries(), (std::vector<std::string> { "c", "e", "d", "b", "" }));

    // Saved under a new name, the document goes to the front; a new
    // application object reads the list back.
    TextDoc* doc = static_cast<TextDoc*>(app->GetFirstDocTemplate()->GetActiveDocument());
    // The new name goes in front and pushes out b: saved, c, e, d.
    ASSERT_TRUE(doc->DoSave(Path("saved").toUtf8().constData()));
    app->LoadStdProfileSettings(4);
    ASSERT_TRUE(Open(Path("a")));
    // Opening a after the reload puts it in front and pushes out d. Had the stored list not been
    // read back, the other three names would be missing.
    EXPECT_EQ(entries(), (std::vector<std::string> { "a", "saved", "c", "e", "" }));
}

} // namespace
