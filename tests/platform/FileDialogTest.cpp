// The open and save dialogs: the chosen path, the default extension, the
// filter, cancelling, and the checks that ask before they accept.

#include "ModalTestSupport.h"

#include "framework/FileDialog.h"
#include "framework/Wnd.h"

#include <QApplication>
#include <QFileDialog>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

using test::ModalTest;

// Each test queues callbacks with AfxOnNextModal before it calls DoModal, because DoModal returns
// only once the dialog has closed. The callbacks drive the dialog from inside its modal loop
// through a CModalDriver, and the test then checks DoModal's result and the path kept in the
// CFileDialog. Where a choice raises a message box, another callback answers it, so callbacks are
// queued in the order the windows open. The fixture gives each test its own temporary directory
// with one file, script.txt, in it.
constexpr char kFilter[] = "Text Files (*.txt)|*.txt| All Files (*.*)|*.*||";
constexpr UINT WM_NOTE = WM_USER + 4;

// NOTE: the name is unique among the test programs' files: GCC gives the
// message map's handler thunks external linkage even for a class in an
// unnamed namespace, so two such classes of one name would share them.
class FileNoteWnd : public CWnd {
public:
    int notes = 0;
    LRESULT OnNote(WPARAM, LPARAM)
    {
        ++notes;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FileNoteWnd, CWnd)
ON_MESSAGE(WM_NOTE, OnNote)
END_MESSAGE_MAP()

class FileDialogTest : public ModalTest {
protected:
    void SetUp() override
    {
        ModalTest::SetUp();
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // dir can be taken from it only after the call.
        char pattern[] = "/tmp/file-dialog-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test uses it.
        std::ofstream(dir / "script.txt") << "hello\r";
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        ModalTest::TearDown();
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(FileDialogTest, TheOpenDialogGivesTheChosenPathWithTheDefaultExtension)
{
    FileNoteWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), nullptr, 0));
    CFileDialog dlg(TRUE, "txt", nullptr, OFN_LONGNAMES, kFilter);
    AfxOnNextModal([&](CModalDriver& modal) {
        EXPECT_TRUE(modal.IsFileDialog());
        EXPECT_EQ(modal.GetCaption(), "Open");
        auto* qt = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(qt, nullptr);
        // The *.* pattern arrives as *, which in Qt also matches names without a dot, and the
        // space before "All Files" is trimmed.
        EXPECT_EQ(qt->nameFilters(), (QStringList { "Text Files (*.txt)", "All Files (*)" }));

        // The message is posted, not sent, so notes reaches 1 only if other windows still get
        // their messages while the dialog is up.
        wnd.PostMessage(WM_NOTE);
        EXPECT_TRUE(modal.PumpUntil([&] { return wnd.notes == 1; }));
        EXPECT_TRUE(modal.ChooseFile(path("script").c_str()));
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName().str(), path("script.txt"));
    EXPECT_EQ(dlg.GetFileName(), "script.txt");

    // Without OFN_FILEMUSTEXIST a file that is not there is accepted.
    CFileDialog any(TRUE, "txt", nullptr, OFN_LONGNAMES, kFilter);
    // The name has its own extension, so "txt" is not added: new.log stays new.log, while "script"
    // above became script.txt.
    AfxOnNextModal([&](CModalDriver& modal) { EXPECT_TRUE(modal.ChooseFile(path("new.log").c_str())); });
    ASSERT_EQ(any.DoModal(), IDOK);
    EXPECT_EQ(any.GetPathName().str(), path("new.log"));
}

TEST_F(FileDialogTest, AnOwnerWindowThatGoesBeforeTheDialogObjectTakesTheDialogWithIt)
{
    auto owner = std::make_unique<CWnd>();
    ASSERT_TRUE(owner->CreateEx(0, nullptr, "owner", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr, 0));
    CFileDialog dlg(TRUE, "txt", nullptr, OFN_LONGNAMES, kFilter, owner.get());
    AfxOnNextModal([&](CModalDriver& modal) { EXPECT_TRUE(modal.ChooseFile(path("script.txt").c_str())); });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    // The path must be readable from dlg with its owner gone, and pumping first lets pending
    // events run.
    owner.reset();
    AfxPumpPending();
    EXPECT_EQ(dlg.GetPathName().str(), path("script.txt"));
}

TEST_F(FileDialogTest, CancelAndEscapeGiveIdCancel)
{
    for (bool bEscape : { false, true }) {
        CFileDialog dlg(TRUE, "txt", nullptr, OFN_LONGNAMES, kFilter);
        AfxOnNextModal([&](CModalDriver& modal) {
            if (bEscape)
                modal.PressEscape();
            else
                modal.PressButton(IDCANCEL);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.GetPathName(), "");
    }
}

TEST_F(FileDialogTest, AFileThatMustExistAndAFileToBeReplacedAreCheckedFirst)
{
    CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
    AfxOnNextModal([&](CModalDriver& modal) {
        EXPECT_FALSE(modal.ChooseFile(path("missing.txt").c_str()));
        EXPECT_TRUE(modal.IsOpen());
        // The refused choice leaves the dialog open, so it has to be cancelled here or DoModal
        // would not return.
        modal.PressButton(IDCANCEL);
    });
    AfxOnNextModal([](CModalDriver& box) {
        EXPECT_EQ(box.GetText(), "missing.txt\nFile not found.\nCheck the file name and try again.");
        box.PressButton(IDOK);
    });
    EXPECT_EQ(open.DoModal(), IDCANCEL);

    CFileDialog save(FALSE, "txt", path("script.txt").c_str());
    AfxOnNextModal([&](CModalDriver& modal) {
        EXPECT_EQ(modal.GetCaption(), "Save As");
        // The first choice meets the box answered with No and is refused; the second meets the one
        // answered with Yes and closes the dialog.
        EXPECT_FALSE(modal.ChooseFile(path("script.txt").c_str()));
        EXPECT_TRUE(modal.ChooseFile(path("script.txt").c_str()));
    });
    AfxOnNextModal([](CModalDriver& box) { box.PressButton(IDNO); });
    AfxOnNextModal([](CModalDriver& box) {
        EXPECT_EQ(box.GetText(), "script.txt already exists.\nDo you want to replace it?");
        box.PressButton(IDYES);
    });
    EXPECT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName().str(), path("script.txt"));
}

} // namespace
