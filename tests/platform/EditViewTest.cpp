// Edit views: the text as exact bytes through the edit-control messages, the
// modify flag and the document, raw serialization, read-only, the limit and
// the edit commands.

#include "framework/EditView.h"
#include "framework/Archive.h"
#include "framework/Document.h"
#include "framework/FrameWnd.h"
#include "framework/private/qt/Peer.h"
#include "support/EditMemoryOverride.h"
#include "testing/ModalDriver.h"
#include "testing/Testing.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Returns a std::string so that comparisons cover the whole length, with any NUL bytes inside it,
// and not just the part before the first NUL.
std::string Text(CWnd* pWnd)
{
    CString text;
    pWnd->GetWindowText(text);
    return text.str();
}

void SetClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

class EditViewTest : public testing::Test {
protected:
    // The parent is visible because its views take the focus and receive simulated keys. A failed
    // assertion here makes GoogleTest skip the test body, so the tests can take the parent as
    // created.
    void SetUp() override
    {
        ASSERT_TRUE(
            parent.CreateEx(0, nullptr, "Edit views", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr, 0));
    }
    void TearDown() override
    {
        // The views go with their parent and delete themselves.
        parent.DestroyWindow();
        // What the destruction left queued runs here, while the fixture's document still exists.
        AfxPumpPending();
    }

    // A view of the document, with the edit view's styles and these.
    CEditView* MakeView(DWORD dwStyle, CDocument* pDoc = nullptr)
    {
        // The creation context is what ties a view to its document. Views made without pDoc all
        // share the fixture's document, so an edit in one of them shows in doc.IsModified().
        CCreateContext context;
        context.m_pCurrentDoc = pDoc ? pDoc : &doc;
        auto* view = new CEditView;
        // ASSERT_TRUE cannot stand in a function that returns a value, so a failed Create is
        // recorded and the test goes on with the pointer.
        EXPECT_TRUE(
            view->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW | dwStyle, CRect(0, 0, 500, 200), &parent, 1, &context));
        // The view made last holds the focus. A test with two views has to focus the one it types
        // into, whatever the order it made them in.
        view->SetFocus();
        return view;
    }

    // Declared before the parent and therefore destroyed after it: the document outlives the
    // window whose views refer to it.
    CDocument doc;
    CWnd parent;
};

TEST_F(EditViewTest, TextIsExactBytesThroughTheMessages)
{
    // Both passes expect the same results, since the read-only style must not hinder text set or
    // replaced through messages.
    for (DWORD style : { DWORD { 0 }, ES_READONLY }) {
        SCOPED_TRACE(style);
        CEditView* view = MakeView(style);
        view->SetWindowText("one\r\ntwo\rthree\n");
        // Each break counts with the bytes it has: 5 for "one" with CR LF, 4 for "two" with its
        // lone CR, 6 for "three" with its lone LF, 15 together. A view that normalized breaks
        // would report another length.
        EXPECT_EQ(view->GetWindowTextLength(), 15);
        EXPECT_EQ(Text(view), "one\r\ntwo\rthree\n");

        // NUL bytes go in with a length and come back out whole.
        const std::string withNul("x\0y\r\n", 5);
        int end = view->GetWindowTextLength();
        // An empty selection at the end turns the replacement into an append. The length is asked
        // for first because offsets are in bytes of the current text.
        view->SendMessage(EM_SETSEL, static_cast<WPARAM>(end), end);
        // The length has to be passed: read as a C string, the five bytes would end after the "x".
        view->ReplaceSel(withNul.data(), static_cast<int>(withNul.size()), FALSE);
        EXPECT_EQ(Text(view), "one\r\ntwo\rthree\n" + withNul);
        EXPECT_EQ(view->GetWindowTextLength(), 20);

        // WM_GETTEXT fills at most the buffer, NUL-terminated.
        char small[5];
        // Of the five bytes one goes to the terminator, so four are copied and four is returned.
        // The cut falls between CR and LF, which shows that the pair is not kept together here.
        EXPECT_EQ(view->SendMessage(WM_GETTEXT, sizeof small, reinterpret_cast<LPARAM>(small)), 4);
        EXPECT_STREQ(small, "one\r");

        // EM_SETSEL and EM_GETSEL in bytes; the selection is replaced.
        DWORD start = 0, stop = 0;
        // The end is exclusive: bytes 5 to 7 are "two", after the three letters and the CR LF of
        // the first line.
        view->SendMessage(EM_SETSEL, 5, 8);
        // The range comes back twice, packed with the start in the low word and the end in the
        // high word, and through the two pointers.
        EXPECT_EQ(view->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&stop)),
            MAKELONG(5, 8));
        EXPECT_EQ(start, 5u);
        EXPECT_EQ(stop, 8u);
        view->SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("2"));
        EXPECT_EQ(Text(view).substr(0, 10), "one\r\n2\rthr");
        view->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&stop));
        // The caret is left empty behind the inserted text: start 5 plus one byte gives 6 for both
        // ends.
        EXPECT_EQ(start, 6u);
        EXPECT_EQ(stop, 6u);

        // 0, -1 selects everything; a start of -1 keeps only the caret.
        view->SendMessage(EM_SETSEL, 0, -1);
        view->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&stop));
        EXPECT_EQ(stop, static_cast<DWORD>(view->GetWindowTextLength()));
        view->SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), 0);
        view->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&stop));
        EXPECT_EQ(start, stop);

        // A null text empties the view, as an empty string would.
        view->SetWindowText(nullptr);
        EXPECT_EQ(view->GetWindowTextLength(), 0);
        // The next style gets a new view of its own, not a second one lying over this one.
        view->DestroyWindow();
    }
}

TEST_F(EditViewTest, EditsMarkTheDocumentModifiedAndSettingTheTextDoesNot)
{
    // Two views share one document, so the document's flag can be set from either, while
    // EM_GETMODIFY answers for the one view asked.
    CEditView* log = MakeView(ES_READONLY);
    CEditView* input = MakeView(0);

    log->SetWindowText("loaded");
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(log->SendMessage(EM_GETMODIFY), 0);

    // Offset 6 is the end of "loaded", so the replacement appends. Unlike SetWindowText above, it
    // counts as an edit even in a read-only view.
    log->SendMessage(EM_SETSEL, 6, 6);
    log->SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("\r\nappended"));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(log->SendMessage(EM_GETMODIFY), 1);
    log->SendMessage(EM_SETMODIFY, FALSE);
    EXPECT_EQ(log->SendMessage(EM_GETMODIFY), 0);

    // The append above has set the document's flag, and EM_SETMODIFY was sent for the view's flag.
    // It is cleared here so that the last check can only pass through the typing in the other
    // view.
    doc.SetModifiedFlag(FALSE);
    input->SetFocus();
    AfxTestType("typed", input);
    EXPECT_EQ(Text(input), "typed");
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(EditViewTest, SerializeRawStoresAndLoadsEveryByteValue)
{
    // The 256 values run upwards, so LF comes before CR and no CR LF pair occurs among them. The
    // tail adds the hard cases: a CR before a pair, a lone LF after it, and a lone CR as the last
    // byte, 261 bytes in all.
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    bytes += "\r\r\n\n\r";
    CEditView* source = MakeView(ES_READONLY);
    // The first byte is a NUL, so the text has to go in by length; as a C string it would be
    // empty.
    source->ReplaceSel(bytes.data(), static_cast<int>(bytes.size()), FALSE);

    QTemporaryDir folder;
    const std::string path = folder.filePath("log.txt").toStdString();
    // Serves both views, so the text typed in by the program and the text loaded from the file are
    // held to the same bytes. An assertion that fails in here leaves only the lambda, not the
    // test.
    auto store = [&](CEditView* view) {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        view->SerializeRaw(ar);
        // The file is closed and read while the archive still exists. What gets compared is
        // therefore what SerializeRaw itself has brought into the file, not what the archive's
        // destructor might add.
        ASSERT_TRUE(file.Close());
        // Reading back through Qt keeps the check independent of CFile and CArchive: a conversion
        // made both when writing and when reading would otherwise cancel out.
        QFile written(QString::fromStdString(path));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), bytes);
    };
    store(source);

    CEditView* loaded = MakeView(0);
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    CArchive ar(&file, CArchive::load);
    loaded->SerializeRaw(ar);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Text(loaded), bytes);
    // Storing what was loaded closes the round trip. The file must be closed by now, since the
    // lambda creates it again under the same path.
    store(loaded);
}

TEST_F(EditViewTest, RunningOutOfMemoryIsSaidOnceAndKeepsEveryByteAlreadyIn)
{
    // Memory for the first 2 MiB only.
    EditMemoryOverride memory(0);
    AfxResetModalDriver();
    // Switched off again at the end of the test, together with a reset of the driver, so that the
    // setting does not reach the tests that follow.
    AfxEndUnexpectedModals(TRUE);
    CEditView* log = MakeView(ES_READONLY);
    // A piece is 768 KiB. Two make 1.5 MiB and fit into the 2 MiB, the third would need 2.25 MiB.
    // The third and fourth rounds both fail, which gives the message two chances to appear.
    const std::string piece(768 * 1024, 'x');
    for (int i = 0; i < 4; ++i) {
        // Asked anew in each round, because a refused piece leaves the length as it was.
        LRESULT end = log->SendMessage(WM_GETTEXTLENGTH);
        log->SendMessage(EM_SETSEL, static_cast<WPARAM>(end), end);
        log->ReplaceSel(piece.data(), static_cast<int>(piece.size()), FALSE);
    }
    int boxes = 0;
    // Registered only after the four appends, so the box is expected from the message pump and not
    // from inside ReplaceSel, where no handler would be waiting for it.
    AfxOnNextModal([&](CModalDriver& box) {
        ++boxes;
        EXPECT_EQ(box.GetText().str(),
            "Out of memory: this window can hold no more text. Everything it holds is kept and can still be saved; "
            "nothing more is added to it until it is cleared.");
        box.PressButton(IDOK);
    });
    EXPECT_TRUE(AfxPumpUntil([&] { return boxes > 0; }));
    // A second box, if one were queued, would come up here and spoil one of the two counts below.
    AfxPumpPending();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(AfxUnhandledModalCount(), 0);
    // A piece goes in whole or not at all: 512 KiB were still free, yet nothing of the third piece
    // is there.
    EXPECT_EQ(Text(log), piece + piece);
    AfxEndUnexpectedModals(FALSE);
    AfxResetModalDriver();
}

TEST_F(EditViewTest, ASelectionTooLargeForTheMemoryLeftIsNeitherCopiedNorCut)
{
    CEditView* input = MakeView(0);
    std::string text;
    // Each line has 64 bytes, so the loop ends at 16384 lines and exactly 1048576 bytes, the
    // number the message has to name.
    while (text.size() < (1 << 20))
        text += std::string(62, 't') + "\r\n";
    input->SetWindowText(text.c_str());
    SetClipboardText("before");
    // Put in place after the text is in the view, so that the 2 MiB figure bears on copying and
    // not on loading.
    EditMemoryOverride memory(EditMemoryOverride::kUnlimited, 2 << 20);
    AfxResetModalDriver();
    int boxes = 0;
    // A handler is registered for each command, and the count of two shows that the copy and the
    // cut each said so.
    for (UINT command : { WM_COPY, WM_CUT }) {
        AfxOnNextModal([&](CModalDriver& box) {
            ++boxes;
            EXPECT_EQ(box.GetText().str(),
                "Out of memory: the selection of " + std::to_string(text.size())
                    + " bytes is too large to copy. The clipboard is as it was.");
            box.PressButton(IDOK);
        });
        input->SendMessage(EM_SETSEL, 0, -1);
        input->SendMessage(command);
    }
    // Nothing is pumped before this check, so both boxes must have come up while their commands
    // ran.
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    // A cut that deleted after a failed copy would lose the text, so the deletion has to depend on
    // the copy.
    EXPECT_EQ(Text(input), text);
    AfxResetModalDriver();
}

TEST_F(EditViewTest, ReadOnlyRejectsTypingAndPastingButNotTheProgram)
{
    CEditView* log = MakeView(ES_READONLY);
    log->SetWindowText("log");
    // With the caret at the end, Backspace would have a "g" to delete and typed text a place to
    // go; the unchanged text below then means that the keys were refused.
    log->SendMessage(EM_SETSEL, 3, 3);
    SetClipboardText("pasted");

    AfxTestType("typed", log);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, log);
    AfxTestKey('V', AFX_TEST_CONTROL, 1, nullptr, log);
    AfxTestKey(VK_BACK, 0, 1, nullptr, log);
    log->SendMessage(WM_COMMAND, ID_EDIT_PASTE);
    log->SendMessage(WM_COMMAND, ID_EDIT_CUT);
    EXPECT_EQ(Text(log), "log");

    // Sent without a new EM_SETSEL: the text lands after "log", so the refused keys have not moved
    // the caret either.
    log->SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("\r\nappended"));
    EXPECT_EQ(Text(log), "log\r\nappended");

    // Once it is made editable it takes typing, line breaks as CR LF.
    log->SendMessage(EM_SETREADONLY, FALSE);
    // The message has to change the window's style bit too, for code that asks GetStyle and not
    // the editor.
    EXPECT_FALSE(log->GetStyle() & ES_READONLY);
    // The caret still stands behind the appended text, at 3 + 10 = 13, so the "!" ends the line.
    AfxTestType("!", log);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, log);
    EXPECT_EQ(Text(log), "log\r\nappended!\r\n");
}

TEST_F(EditViewTest, TypedAndPastedTextComesBackWithCrLfLineBreaks)
{
    CEditView* input = MakeView(0);
    AfxTestType("ab", input);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
    AfxTestType("c", input);
    EXPECT_EQ(Text(input), "ab\r\nc");

    // The lone LF and the CR LF both arrive as CR LF. Pasted text is normalized, unlike text set
    // by the program, which keeps its bytes.
    SetClipboardText("1\n2\r\n3");
    AfxTestKey('V', AFX_TEST_CONTROL, 1, nullptr, input);
    EXPECT_EQ(Text(input), "ab\r\nc1\r\n2\r\n3");
    // The caret stands behind the first paste, so the second one starts right after its "3".
    input->SendMessage(WM_COMMAND, ID_EDIT_PASTE);
    EXPECT_EQ(Text(input), "ab\r\nc1\r\n2\r\n31\r\n2\r\n3");

    // A byte the editor cannot show survives typing next to it.
    input->SetWindowText("a\rb");
    // Typing "c" at the end gives "a", CR, "bc". Two steps left with Shift select just "bc", bytes
    // 2 to 4, so the "X" must replace these and leave the CR at offset 1 alone.
    input->SendMessage(EM_SETSEL, 3, 3);
    AfxTestType("c", input);
    AfxTestKey(VK_LEFT, AFX_TEST_SHIFT, 1, nullptr, input);
    AfxTestKey(VK_LEFT, AFX_TEST_SHIFT, 1, nullptr, input);
    AfxTestType("X", input);
    EXPECT_EQ(Text(input), "a\rX");
}

// A line longer than the editor can lay out at each key is shown folded into
// pieces; typing, deleting and line breaks still land where the caret is,
// whatever piece it is in, and the display shows exactly the text.
TEST_F(EditViewTest, ALongLineIsShownFoldedAndEditsLandWhereTheCaretIs)
{
    CEditView* input = MakeView(ES_AUTOHSCROLL | WS_HSCROLL);
    // The messages answer for the text held, which could be right while the screen is wrong. The
    // Qt editor underneath is fetched to compare what is really shown.
    auto* editor = dynamic_cast<QPlainTextEdit*>(input->GetNativePeer()->widget());
    ASSERT_NE(editor, nullptr);
    std::string long_;
    // The loop ends at exactly 10000 bytes but only 8000 characters. Byte offsets in the messages
    // and positions in the editor thus drift apart, and a mix-up of the two moves an edit.
    while (long_.size() < 10000)
        long_ += "abc\xc3\xa9"; // a two-byte character every five bytes
    std::string text = "head\r\n" + long_ + "\r\ntail";
    input->SetWindowText(text.c_str());

    // The characters before and after an offset, as Backspace and Delete take them.
    auto before = [&](int at) {
        int from = at - 1;
        if (from > 0 && text[static_cast<size_t>(from)] == '\n' && text[static_cast<size_t>(from) - 1] == '\r')
            --from;
        while ((static_cast<unsigned char>(text[static_cast<size_t>(from)]) & 0xC0) == 0x80)
            --from;
        return from;
    };
    struct Edit {
        const char* name;
        int start;
        int end;
        UINT key; // 0: type the text
        const char* typed;
    };
    // The long line starts behind "head" and its CR LF, 4 + 2 bytes.
    const int line = 6;
    // The edits build on one another, so each offset refers to the text as the rows above left it.
    // The Backspace at 4097, for example, removes the "B" typed at 4096, and the one at 5002
    // removes the break that Enter put in at 5000. Adding or moving a row shifts what the later
    // ones hit.
    const Edit edits[] = {
        { "type at the start of the long line", line, line, 0, "A" },
        { "type at a piece's end", line + 4096, line + 4096, 0, "B" },
        { "Backspace at a piece's start", line + 4097, line + 4097, VK_BACK, nullptr },
        { "Delete at a piece's end", line + 8190, line + 8190, VK_DELETE, nullptr },
        { "type over a selection across pieces", line + 4000, line + 4300, 0, "C\xc3\xa9" },
        { "Enter in the middle", line + 5000, line + 5000, VK_RETURN, nullptr },
        { "Backspace joins the lines again", line + 5002, line + 5002, VK_BACK, nullptr },
        { "type at the very end", 0, 0, 0, "!" },
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        int start = edit.start;
        int end = edit.end;
        // A start of 0 stands for the end of the text, whose length depends on the rows before.
        if (start == 0) {
            start = static_cast<int>(text.size());
            end = start;
        }
        // At the start of a character.
        for (int* at : { &start, &end }) {
            while ((static_cast<unsigned char>(text[static_cast<size_t>(*at)]) & 0xC0) == 0x80)
                --*at;
        }
        input->SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
        int caret = start;
        if (edit.key == 0) {
            AfxTestType(edit.typed, input);
            // The same edit is made on a plain string, which serves as the expected text. The
            // caret is worked out beside it in bytes, so "C\xc3\xa9" moves it by three.
            text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), edit.typed);
            caret = start + static_cast<int>(std::strlen(edit.typed));
        } else if (edit.key == VK_RETURN) {
            AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
            text.insert(static_cast<size_t>(start), "\r\n");
            caret = start + 2;
        } else if (edit.key == VK_BACK) {
            AfxTestKey(VK_BACK, 0, 1, nullptr, input);
            // Backspace takes a whole character, so the caret may go back by two bytes: from line
            // + 5002 over the CR LF to line + 5000.
            caret = before(start);
            text.erase(static_cast<size_t>(caret), static_cast<size_t>(start - caret));
        } else {
            AfxTestKey(VK_DELETE, 0, 1, nullptr, input);
            // Delete takes the whole character too. In its row the two bytes at line + 8189 go
            // together.
            int next = start + 1;
            while ((static_cast<unsigned char>(text[static_cast<size_t>(next)]) & 0xC0) == 0x80)
                ++next;
            text.erase(static_cast<size_t>(start), static_cast<size_t>(next - start));
        }
        // Fatal, because every later offset and comparison relies on both texts being the same.
        ASSERT_EQ(Text(input), text);
        int selStart = -1;
        int selEnd = -1;
        input->GetSel(selStart, selEnd);
        EXPECT_EQ(selEnd, caret);

        // The display is the text, cut into pieces no longer than the fold.
        QString shown;
        int longest = 0;
        // A fold and a real line break both end a block, so the blocks cannot tell them apart.
        // They are joined without separators and compared with the text stripped of its CR and LF.
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
            shown += block.text();
            longest = std::max(longest, static_cast<int>(block.length()));
        }
        std::string joined = text;
        std::erase(joined, '\r');
        std::erase(joined, '\n');
        const std::string shownBytes = shown.toStdString();
        EXPECT_EQ(shownBytes.size(), joined.size());
        // Finds the first differing byte for the message instead of printing two texts of some ten
        // thousand bytes. With both ends given, texts of different lengths are compared without
        // running past either.
        auto differs = std::mismatch(shownBytes.begin(), shownBytes.end(), joined.begin(), joined.end());
        EXPECT_EQ(differs.first, shownBytes.end()) << "shown differs at byte " << (differs.first - shownBytes.begin());
        // The length of a QTextBlock includes its separator, so the characters shown in a piece
        // are one fewer than the number checked.
        EXPECT_LE(longest, 8192);
        // The first and last lines take a block each, so more than four blocks leaves at least
        // three for the long text between them.
        EXPECT_GT(editor->document()->blockCount(), 4);
    }

    // Home and End go to the ends of the line, not of the piece.
    input->SendMessage(EM_SETSEL, 5000, 5000);
    AfxTestKey(VK_HOME, 0, 1, nullptr, input);
    int selStart = -1;
    int selEnd = -1;
    input->GetSel(selStart, selEnd);
    EXPECT_EQ(selEnd, line);
    // Shift keeps the start at 6 while the end goes to the CR LF before "tail", across every piece
    // of the line.
    AfxTestKey(VK_END, AFX_TEST_SHIFT, 1, nullptr, input);
    input->GetSel(selStart, selEnd);
    EXPECT_EQ(selStart, line);
    EXPECT_EQ(selEnd, static_cast<int>(text.find("\r\ntail")));

    // Cut from the editor's own menu takes the selection out of the text.
    input->SendMessage(EM_SETSEL, 100, 9000);
    // Called on the Qt widget itself, not sent as WM_CUT, so the change starts in the display and
    // has to reach the text from there.
    editor->cut();
    AfxPumpPending();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(text.substr(100, 8900)));
    text.erase(100, 8900);
    EXPECT_EQ(Text(input), text);
    QString shownAfterCut;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
        shownAfterCut += block.text();
    std::string joinedAfterCut = text;
    std::erase(joinedAfterCut, '\r');
    std::erase(joinedAfterCut, '\n');
    EXPECT_EQ(shownAfterCut.toStdString(), joinedAfterCut);

    // Undo takes back the last edit; a text of short lines is shown a block a line again.
    input->SetWindowText((text + "!").c_str());
    // Only the "!" is selected. Typing over it both removes and inserts, and one undo has to take
    // back the two together.
    input->SendMessage(EM_SETSEL, static_cast<WPARAM>(text.size()), static_cast<LPARAM>(text.size() + 1));
    AfxTestType("?", input);
    AfxTestKey('Z', AFX_TEST_CONTROL, 1, nullptr, input);
    EXPECT_EQ(Text(input), text + "!");
    input->SetWindowText("one\r\ntwo");
    // No block of the folded text may remain: two lines, two blocks.
    EXPECT_EQ(editor->document()->blockCount(), 2);
    EXPECT_EQ(editor->toPlainText(), "one\ntwo");
}

TEST_F(EditViewTest, TheLimitCutsTypingAndReplacements)
{
    CEditView* input = MakeView(0);
    input->SendMessage(EM_LIMITTEXT, 5);
    EXPECT_EQ(input->SendMessage(EM_GETLIMITTEXT), 5);
    // The limit counts bytes and cuts what is over it, so the first five of the eight letters
    // stay.
    AfxTestType("abcdefgh", input);
    EXPECT_EQ(Text(input), "abcde");

    input->SendMessage(EM_SETSEL, 0, 2);
    // Taking out "ab" leaves three bytes, which makes room for two under the limit of 5. "XY" goes
    // in, "ZW" is dropped.
    input->SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("XYZW"));
    EXPECT_EQ(Text(input), "XYcde");

    // Setting the text is not limited.
    input->SetWindowText("longer than five");
    EXPECT_EQ(input->GetWindowTextLength(), 16);
}

TEST_F(EditViewTest, EditCommandsWorkOnTheSelection)
{
    CEditView* input = MakeView(0);
    input->SetWindowText("hello world");
    input->SendMessage(WM_COMMAND, ID_EDIT_SELECT_ALL);
    input->SendMessage(WM_COMMAND, ID_EDIT_COPY);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello world");

    // Bytes 5 to 11 are the space and "world", so the clipboard text checked below begins with a
    // space.
    input->SendMessage(EM_SETSEL, 5, 11);
    input->SendMessage(WM_COMMAND, ID_EDIT_CUT);
    EXPECT_EQ(Text(input), "hello");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), " world");
    input->SendMessage(WM_COMMAND, ID_EDIT_UNDO);
    EXPECT_EQ(Text(input), "hello world");
    // Undo is a single step that swaps back and forth: the second one takes back the first, and
    // the cut is in effect again.
    input->SendMessage(WM_COMMAND, ID_EDIT_UNDO);
    EXPECT_EQ(Text(input), "hello");

    // The clipboard still holds the cut text, since undo does not touch it.
    input->SendMessage(EM_SETSEL, 0, 0);
    input->SendMessage(WM_COMMAND, ID_EDIT_PASTE);
    EXPECT_EQ(Text(input), " worldhello");

    // Without a selection there is nothing to copy: the command is disabled.
    CTestCmdUI state;
    // The update handler is asked directly, as a menu would ask before showing the item. The paste
    // has left a bare caret, so there is no selection.
    state.m_nID = ID_EDIT_COPY;
    input->OnCmdMsg(ID_EDIT_COPY, CN_UPDATE_COMMAND_UI, &state, nullptr);
    EXPECT_FALSE(state.m_bEnabled);
}

} // namespace
