// The log transcript and the panes: appending, the kinds of line, the panes'
// styles, and the document's New, Open and Save over the log's bytes.

#include "support/EditMemoryOverride.h"
#include "support/Files.h"
#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "framework/private/log/LogView.h"
#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"

#include <limits>

using namespace std::string_literals;

namespace {

// Exercises the log pane and its document through the real window: text goes in by direct appends,
// typed keys, scripts or a loopback peer, and the tests compare the resulting bytes, selection and
// unsaved state. SetUp starts the application after the base fixture is ready, so the window
// pointers can be used from a test's first line. Save and Open queue the answer to their file
// dialog and then press the shortcut; any other question the command may ask has to be queued by
// the test itself.
class TranscriptTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
    }

    std::pair<int, int> LogSelection() const
    {
        // Starting at -1, which is no valid position, makes it visible if GetSel fills in nothing.
        int start = -1;
        int end = -1;
        log->GetSel(start, end);
        return { start, end };
    }

    bool Modified() const { return log->GetDocument()->IsModified() != FALSE; }

    // The log's bytes in place, for a log too long to copy.
    const afx::EditBuffer& LogBuffer() const
    {
        auto* view = qobject_cast<afx::LogView*>(log->GetNativePeer()->widget());
        EXPECT_TRUE(view);
        return view->Buffer();
    }

    // Ctrl+S, answering the save dialog with path when one comes.
    void Save(const std::string& path)
    {
        // A document that already has a path is saved without a dialog, and the path argument is
        // then not used. A handler queued in that case would stay behind and answer some later
        // dialog.
        if (log->GetDocument()->GetPathName().IsEmpty())
            AfxOnNextModal([=](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
        AfxTestKey('S', AFX_TEST_CONTROL);
    }

    // Ctrl+O, answering the open dialog with path.
    void Open(const std::string& path)
    {
        AfxOnNextModal([=](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
        AfxTestKey('O', AFX_TEST_CONTROL);
    }
};

TEST_F(TranscriptTest, AnAppendMovesOnlyACaretThatWasAtTheEndAndOnlyTextAppendedIsToSave)
{
    // A caret at the end follows the log; a caret or a selection elsewhere is
    // someone reading back, and stays where it is.
    struct Case {
        int start;
        int end;
        const char* appended;
        std::pair<int, int> after;
    };
    // In the first case the caret stands at 3, the end of "abc", and two appended characters take
    // it to 5. The selection from 1 to 3 also touches the end but stays, because only an empty
    // selection counts as a caret there.
    for (const Case& c : { Case { 3, 3, "de", { 5, 5 } }, Case { 3, 3, "", { 3, 3 } }, Case { 0, 1, "de", { 0, 1 } },
             Case { 1, 3, "de", { 1, 3 } }, Case { 2, 2, "", { 2, 2 } } }) {
        log->SetWindowText("abc");
        log->SetSel(c.start, c.end);
        // Cleared after the text is set and before the append, so the flag checked below reflects
        // the append alone. An empty append must leave it clear.
        log->GetDocument()->SetModifiedFlag(FALSE);
        log->AppendText(c.appended);
        EXPECT_EQ(LogText(), std::string("abc") + c.appended) << c.start << "," << c.end;
        EXPECT_EQ(LogSelection(), c.after) << c.start << "," << c.end << " + " << c.appended;
        EXPECT_EQ(Modified(), *c.appended != '\0') << c.appended;
    }
}

TEST_F(TranscriptTest, AppendsGoOnAtTheVeryEndPastTwoGigabytes)
{
    // Every slab of the log the same pages, so that the pieces (each the
    // size of a slab) cost no memory of their own.
    EditMemoryOverride memory { EditMemoryOverride::Aliased {} };
    std::string piece(2 << 20, 'r');
    piece.replace(piece.size() - 2, 2, "\r\n");
    // A piece is 2 MiB, so 1024 of them make exactly 2^31 bytes, one more than an int can hold.
    // The 1025th brings the total to 2,149,580,800 bytes, well past that limit.
    const size_t pieces = 1025;
    for (size_t i = 0; i < pieces; ++i)
        log->AppendText(piece.data(), static_cast<int>(piece.size()));
    const std::string closed = "TarnLink Status>Connection closed by server\r\n";
    log->AppendText(closed.c_str());
    const size_t length = pieces * piece.size() + closed.size();
    ASSERT_EQ(static_cast<size_t>(log->SendMessage(WM_GETTEXTLENGTH)), length);
    // Reads only the tail. Including the last piece's line end shows that the closing line begins
    // directly after it, with nothing lost or overwritten.
    EXPECT_EQ(LogBuffer().GetText(length - closed.size() - 2, closed.size() + 2), "\r\n" + closed);
    // This call returns an int, so it stops at the largest int, while the message above gives the
    // full length.
    EXPECT_EQ(log->GetWindowTextLength(), std::numeric_limits<int>::max());
    EXPECT_TRUE(Modified());
    // The log is emptied while the memory override is still in force; the override ends with the
    // test's scope, before the fixture is torn down.
    log->SetWindowText("");
}

TEST_F(TranscriptTest, TheLengthTakingAppendKeepsNulBytesWhole)
{
    // The explicit length carries both NUL bytes, where a C string would end after the "a". With
    // the line end added, the length is 4 + 2 = 6.
    log->AppendText("a\0b\0"s.data(), 4);
    log->AppendText("\r\n");
    EXPECT_EQ(LogText(), "a\0b\0\r\n"s);
    EXPECT_EQ(log->GetWindowTextLength(), 6);
}

TEST_F(TranscriptTest, TheFiveKindsOfLineHaveTheirPrefixesAndLineEnds)
{
    LoopbackPeer peer;
    peer.accept();
    MakeConnection(peer.port());
    ASSERT_TRUE(Connected());
    const std::string made = MadeLines(peer.port());
    TypeLine("typed");
    OpenScript(WriteFile("s.txt", "scripted\r\n"));
    peer.send("received\r\n");
    peer.close();
    EXPECT_TRUE(AfxPumpUntil([&] { return frame->m_pSocket == nullptr; }));
    // A received line feed is logged as CR LF and a carriage return before it is kept, so
    // "received\r\n" appears with two carriage returns. Typed and scripted lines end in a plain CR
    // LF.
    EXPECT_EQ(LogText(),
        made
            + "TarnLink Echo>typed\r\n"
              "TarnLink Script>scripted\r\n"
              "received\r\r\n"
              "TarnLink Status>Connection closed by server\r\n");
}

TEST_F(TranscriptTest, TheLogIsReadOnlyAndWrapsAndTheInputPaneIsEditableAndScrollsSideways)
{
    EXPECT_EQ(log->GetStyle() & (WS_HSCROLL | ES_AUTOHSCROLL), 0u);
    EXPECT_TRUE(log->GetStyle() & ES_READONLY);
    EXPECT_TRUE(log->GetStyle() & ES_MULTILINE);
    EXPECT_EQ(input->GetStyle(), 0x50B001C4u);

    // What is typed or pasted into the log goes on in the input pane.
    log->AppendText("kept");
    log->SetFocus();
    AfxTestType("typed", log);
    EXPECT_EQ(InputText(), "typed");
    log->SetFocus();
    Command(ID_EDIT_PASTE);
    EXPECT_EQ(LogText(), "kept");

    // The paste above may have put clipboard text into the input pane, so it is emptied before the
    // next check.
    input->SetWindowText("");
    input->SetFocus();
    AfxTestType("typed", input);
    EXPECT_EQ(InputText(), "typed");
    Command(ID_EDIT_SELECT_ALL);
    Command(ID_EDIT_COPY);
    // Drops the selection and puts the caret at the end. With everything still selected, the paste
    // would replace the text and leave a single "typed".
    input->SetSel(5, 5);
    Command(ID_EDIT_PASTE);
    EXPECT_EQ(InputText(), "typedtyped");
}

TEST_F(TranscriptTest, NewEmptiesTheLogAndLeavesTheInputPaneAndTheConnection)
{
    LoopbackPeer peer;
    peer.accept();
    MakeConnection(peer.port());
    input->SetWindowText("half typed");
    log->AppendText("line\r\n");
    // The appended line makes the log unsaved, so New asks about saving first; the answer must be
    // waiting before the key is pressed.
    AnswerSaveLog(IDNO);
    AfxTestKey('N', AFX_TEST_CONTROL);
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(InputText(), "half typed");
    EXPECT_TRUE(Connected());
    EXPECT_EQ(ConnectionPane(), "Connected");
}

TEST_F(TranscriptTest, ASavedLogHoldsTheLogsBytesExactlyAndComesBackTheSame)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // Holds every byte value twice, mixed line ends and a sequence that is not valid UTF-8, so a
    // conversion of text or line ends on the way to the file or back would show.
    std::string bytes = all + "\r\n" + "line\r\r\n" + "\xC3\x28\xFF" + all;
    log->AppendText(bytes.data(), static_cast<int>(bytes.size()));

    std::string first = (profileDir / "first.log").string();
    Save(first);
    EXPECT_EQ(ReadWholeFile(first), bytes);

    log->SetWindowText("");
    Open(first);
    EXPECT_EQ(LogText(), bytes);

    std::string second = (profileDir / "second.log").string();
    // Giving the document a new path makes the next Save write there without a dialog.
    log->GetDocument()->SetPathName(second.c_str(), FALSE);
    Save(second);
    EXPECT_EQ(ReadWholeFile(second), bytes);
}

TEST_F(TranscriptTest, OpeningALogWhileConnectedKeepsTheConnectionAndLaterLinesFollowIt)
{
    LoopbackPeer peer;
    peer.accept();
    MakeConnection(peer.port());
    std::string saved = WriteFile("elsewhere.log", "from\nelsewhere\n");
    AfxOnNextModal([=](CModalDriver& dialog) { dialog.ChooseFile(saved.c_str()); });
    // Queued after the file dialog's answer, since the question about the unsaved log comes
    // second. The Open helper leaves no room for this, as it presses the key at once.
    AnswerSaveLog(IDNO);
    AfxTestKey('O', AFX_TEST_CONTROL);
    EXPECT_EQ(LogText(), "from\nelsewhere\n");
    // Bare line feeds count as line ends: "from", "elsewhere" and the empty line after the last
    // one make three.
    EXPECT_EQ(log->SendMessage(EM_GETLINECOUNT), 3);
    EXPECT_TRUE(Connected());
    peer.send("next\n");
    EXPECT_TRUE(AfxPumpUntil([&] { return LogText() == "from\nelsewhere\nnext\r\n"; }));
}

// What each action does to the log's counting as unsaved, from a log that
// holds what no file does (or not): anything logged makes it so, saving,
// opening or emptying it ends that, and typing into the input pane never
// touches it.
TEST_F(TranscriptTest, TheLogIsUnsavedOnceItHoldsWhatNoFileDoes)
{
    const std::string opened = WriteFile("opened.log", "from a file\r\n");
    struct Row {
        const char* name;
        bool unsavedFirst;
        std::function<void()> action;
        bool unsavedAfter;
    };
    // Rows with equal flags check that the action leaves the state alone. Open Log and New Log
    // start from a saved log, so no question about saving arises, for which no answer is queued.
    const std::vector<Row> rows = {
        { "typing into the input pane", false, [&] { AfxTestType("x", input); }, false },
        { "an append", false, [&] { log->AppendText("a\r\n"); }, true },
        { "a cancelled Make Connection", true,
            [&] {
                AfxOnNextModal([](CModalDriver& dialog) { dialog.PressButton(IDCANCEL); });
                MenuCommand(ID_CONNECTION_MAKE);
            },
            true },
        { "a failed Make Connection", true, [&] { MakeConnection("127.0.0.1", FreePort(), false, 1); }, true },
        { "a Make Connection naming nothing", true, [&] { MakeConnectionNamingNothing("   ", "1"); }, true },
        { "Enter without a connection", true, [&] { AfxTestKey(VK_RETURN, 0, 1, nullptr, input); }, true },
        { "Enter without a connection, saved", false, [&] { AfxTestKey(VK_RETURN, 0, 1, nullptr, input); }, false },
        { "Clear Log Window", true, [&] { MenuCommand(ID_VIEW_CLEAR_LOG); }, false },
        { "Save", true, [&] { Save((profileDir / "flag.log").string()); }, false },
        { "Open Log", false, [&] { Open(opened); }, false },
        { "New Log", false, [&] { AfxTestKey('N', AFX_TEST_CONTROL); }, false },
    };
    for (const Row& row : rows) {
        log->AppendText("line\r\n");
        // Set after the append, which would itself mark the log as unsaved. The text typed next
        // checks, for every row, that the input pane does not disturb the flag.
        log->GetDocument()->SetModifiedFlag(row.unsavedFirst);
        input->SetFocus();
        AfxTestType("t", input);
        EXPECT_EQ(Modified(), row.unsavedFirst) << row.name;
        row.action();
        EXPECT_EQ(Modified(), row.unsavedAfter) << row.name;
        // Some actions raise message boxes; their texts are dropped so that they do not carry over
        // into the next row.
        boxes.clear();
    }
}

} // namespace
