// The log pane's display choices: the kinds of lines it tells apart, the
// View items that change what it shows (never what it holds or saves), each
// remembered in the profile, the find bar from either pane, and the arrival
// times a copy can carry.

#include "support/Files.h"
#include "support/app/TarnlinkFixture.h"

#include "framework/private/log/LogFindBar.h"
#include "framework/private/log/LogView.h"
#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>

#include <fstream>
#include <string>

using namespace std::string_literals;

namespace {

// Shows that the log's display choices change how its text is drawn and not the text. Tests fill
// the log from a file or with AppendText, look at the display through the LogView widget (margins,
// marks, font and find bar) and at the content through LogText, the saved file or the clipboard.
// The profile is checked both ways: as the place where a choice is written when made, and as the
// source of the choices at startup. For the latter WriteProfile must come before Start, so each
// test calls Start itself.
class LogChoicesTest : public TarnlinkFixture {
protected:
    // The cast gives null when the log's native widget is not a LogView.
    afx::LogView* View() const { return qobject_cast<afx::LogView*>(log->GetNativePeer()->widget()); }

    // The profile as the program finds it when it starts.
    void WriteProfile(const std::string& text)
    {
        // The directories have to exist first, since opening an ofstream creates none. The stream
        // below is a temporary that closes at the end of its statement, so the whole text is on
        // disk before Start.
        std::filesystem::create_directories(profileDir / "tarnlink");
        std::ofstream(profileDir / "tarnlink" / "tarnlink.ini") << text;
    }
};

TEST_F(LogChoicesTest, EachLineOfALogOpenedFromAFileIsShownWithTheKindItsPrefixGivesIt)
{
    Start();
    struct Case {
        const char* line;
        int kind; // 0 status, 1 echo, 2 script, 3 received
    };
    // A prefix counts only when it is complete, in exact case and at the very start of the line. A
    // cut "TarnLink Statu", a lower-case one or one after a blank makes the line received data,
    // whereas "TarnLink Script>" with nothing behind it is still a script line.
    const Case cases[] = {
        { "TarnLink Status>Connection made OK (code 7)", 0 },
        { "TarnLink Echo>EHLO client.example", 1 },
        { "TarnLink Script>MAIL FROM:<a@b.example>", 2 },
        { "TarnLink Script>", 2 },
        { "250-SIZE 10240000", 3 },
        { "TarnLink Statu", 3 },
        { "tarnlink status>lower case", 3 },
        { " TarnLink Echo>after a blank", 3 },
        { "", 3 },
    };
    // Who wrote the lines of a file is not known: their prefixes tell.
    std::string transcript;
    for (const Case& c : cases)
        transcript += c.line + "\r\n"s;
    const std::string path = (profileDir / "opened.log").string();
    std::ofstream(path, std::ios::binary) << transcript;
    ASSERT_NE(app->OpenDocumentFile(path.c_str()), nullptr);
    afx::LogView* view = View();
    ASSERT_NE(view, nullptr);
    int row = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(view->MarginAt(row).kind, c.kind) << c.line;
        // A continuation row would belong to the line above it. With none among them, row numbers
        // and cases stay in step.
        EXPECT_FALSE(view->MarginAt(row).continuation) << c.line;
        ++row;
    }
    // Kinds are a matter of display: the text is the transcript as it was.
    EXPECT_EQ(LogText(), transcript);
}

TEST_F(LogChoicesTest, NoDisplayChoiceChangesTheLogOrTheFileItSavesTo)
{
    Start();
    std::string all;
    // Every byte value once, among them NUL, a lone CR and a lone LF. NUL is why the text is
    // appended below with its size and not as a C string.
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    log->AppendText("TarnLink Status>Connection made OK (code 5)\r\n");
    log->AppendText(all.data(), all.size());
    log->AppendText("\r\n");
    const std::string echo = "TarnLink Echo>" + std::string(500, 'w') + "\r\n";
    log->AppendText(echo.data(), echo.size());
    // The reference is what the log holds after appending, so later comparisons show only what a
    // display choice or a save changed.
    const std::string original = LogText();
    const std::string path = (profileDir / "saved.log").string();

    auto saveAndCompare = [&](const char* after) {
        // Only the first save asks for a file name. Registering the answer again on later saves
        // would leave it waiting for the next modal, which here is the font dialog.
        if (!std::filesystem::exists(path))
            AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
        Command(ID_FILE_SAVE);
        EXPECT_EQ(LogText(), original) << after;
        EXPECT_EQ(ReadWholeFile(path), original) << after;
    };
    saveAndCompare("no choice");

    MenuCommand(ID_VIEW_CONTROL_CHARS);
    EXPECT_TRUE(log->GetShowControlChars());
    saveAndCompare("control characters shown");

    MenuCommand(ID_VIEW_ARRIVAL_TIMES);
    EXPECT_TRUE(log->GetShowArrivalTimes());
    saveAndCompare("arrival times shown");

    AfxOnNextModal([](CModalDriver& dialog) { EXPECT_TRUE(dialog.ChooseFont("Monospace", 15)); });
    MenuCommand(ID_VIEW_FONT);
    EXPECT_EQ(View()->font().pointSize(), 15);
    saveAndCompare("a font chosen");

    MenuCommand(ID_EDIT_FIND);
    ASSERT_TRUE(View()->FindBar() && View()->FindBar()->isVisible());
    // The field receives escapes, not the bytes themselves: it reads \xff\r\n and must find three
    // bytes. They occur where byte 255, the last of the 256, meets the line end appended after it.
    View()->FindBar()->Field()->setText("\\xff\\r\\n");
    View()->FindNext(1);
    // The search goes on after FindNext returns, so the selection can be read only once it is
    // over.
    ASSERT_TRUE(AfxPumpUntil([&] { return !View()->IsSearching(); }));
    int start = 0, end = 0;
    log->GetSel(start, end);
    EXPECT_EQ(original.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)), "\xff\r\n"s);
    saveAndCompare("a match found");

    // Each choice was written to the profile as it was made.
    EXPECT_EQ(app->GetProfileInt("View", "ControlCharacters", 0), 1u);
    EXPECT_EQ(app->GetProfileInt("View", "ArrivalTimes", 0), 1u);
    EXPECT_NE(app->GetProfileString("View", "Font", "").Find("Monospace"), -1);
    MenuCommand(ID_VIEW_CONTROL_CHARS);
    EXPECT_FALSE(log->GetShowControlChars());
    // The default given is the opposite of the expected value, so a missing entry would read as 1
    // and fail. The checks above use 0 in the same way.
    EXPECT_EQ(app->GetProfileInt("View", "ControlCharacters", 1), 0u);
}

TEST_F(LogChoicesTest, TheChoicesInTheProfileHoldFromTheStart)
{
    WriteProfile("[View]\nControlCharacters=1\nArrivalTimes=1\nFont=Monospace,17,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\n");
    Start();
    EXPECT_TRUE(log->GetShowControlChars());
    EXPECT_TRUE(log->GetShowArrivalTimes());
    EXPECT_EQ(View()->font().pointSize(), 17);
    EXPECT_TRUE(Enabled(ID_VIEW_FONT));
}

TEST_F(LogChoicesTest, AFontInTheProfileOrChosenThatTheLogCannotShowGivesWayToTheFixedFont)
{
    // 96 points is beyond the 72 the log allows, so the entry is passed over at startup without a
    // message box.
    WriteProfile("[View]\nFont=Monospace,96,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\n");
    Start();
    EXPECT_EQ(View()->font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));

    AfxOnNextModal([](CModalDriver& dialog) { EXPECT_TRUE(dialog.ChooseFont("Monospace", 15)); });
    MenuCommand(ID_VIEW_FONT);
    ASSERT_EQ(View()->font().pointSize(), 15);
    // A valid font is chosen first, so that the refusal of 80 points can be seen to keep both the
    // 15-point font and its profile entry, and not fall back to the fixed font.
    const CString kept = app->GetProfileString("View", "Font", "");
    AfxOnNextModal([](CModalDriver& dialog) { EXPECT_TRUE(dialog.ChooseFont("Monospace", 80)); });
    AnswerBoxes(1);
    MenuCommand(ID_VIEW_FONT);
    EXPECT_EQ(
        boxes, std::vector<std::string> { "The log's font must be from 6 to 72 points, of a family this system has." });
    EXPECT_EQ(View()->font().pointSize(), 15);
    EXPECT_EQ(app->GetProfileString("View", "Font", ""), kept);
}

TEST_F(LogChoicesTest, ByDefaultTheLogShowsAFixedFontAndNoTimesOrMarks)
{
    Start();
    EXPECT_FALSE(log->GetShowControlChars());
    EXPECT_FALSE(log->GetShowArrivalTimes());
    // QFontInfo describes the font really used for drawing, which can differ from the one
    // requested.
    EXPECT_TRUE(QFontInfo(View()->font()).fixedPitch());
    log->AppendText("a\tb\r\n");
    // Offset 1 is the tab, a character that would have a mark if control characters were shown.
    EXPECT_TRUE(View()->MarkAt(1).text.isEmpty());
    EXPECT_TRUE(View()->MarginAt(0).time.isEmpty());
}

TEST_F(LogChoicesTest, CtrlFFromTheInputPaneOpensTheFindBarAndEscapeGoesBack)
{
    Start();
    log->AppendText("220 ready\r\n");
    input->SetFocus();
    // The key press goes to whatever has the focus, so the test waits until the input pane has it.
    ASSERT_TRUE(AfxPumpUntil([&] { return CWnd::GetFocus() == input; }));
    AfxTestKey('F', AFX_TEST_CONTROL);
    afx::LogFindBar* bar = View()->FindBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(AfxPumpUntil([&] { return bar->Field()->hasFocus(); }));
    // The field keeps its own editing keys and F3 finds.
    AfxTestType("READY", nullptr);
    EXPECT_EQ(bar->Field()->text(), "READY");
    AfxTestKey('A', AFX_TEST_CONTROL);
    EXPECT_EQ(bar->Field()->selectedText(), "READY");
    AfxTestKey(VK_F3);
    ASSERT_TRUE(AfxPumpUntil([&] { return !View()->IsSearching(); }));
    int start = 0, end = 0;
    log->GetSel(start, end);
    // "READY" finds "ready", so case is ignored. The match begins after the four characters of
    // "220 " and ends, exclusively, at 4 + 5 = 9.
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 9);
    AfxTestKey(VK_ESCAPE);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(AfxPumpUntil([&] { return CWnd::GetFocus() == input; }));
    EXPECT_EQ(LogText(), "220 ready\r\n");
}

TEST_F(LogChoicesTest, CopyWithArrivalTimesPutsEachLinesTimeBeforeIt)
{
    Start();
    log->AppendText("TarnLink Status>Connection made OK (code 5)\r\n");
    log->AppendText("first\r\nsecond\r\n");
    log->SetSel(0, -1);
    View()->CopyWithTimes();
    // The log's 60 bytes lose three CRs and gain three times of 13 characters each, 12 for the
    // time and one blank, so 60 - 3 + 39 = 96 are expected.
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    // hh:mm:ss.mmm and a blank before each line; lines end in LF for others.
    ASSERT_EQ(copied.size(), LogText().size() - 3 + 3 * 13) << copied;
    // The three starts are those of the copied lines, the last found by going back 13 from
    // "second". In "hh:mm:ss.mmm " the first colon is at 2, the point at 8 and the blank at 12.
    for (size_t at : { size_t { 0 }, copied.find('\n') + 1, copied.rfind("second") - 13 }) {
        EXPECT_EQ(copied[at + 2], ':') << copied;
        EXPECT_EQ(copied[at + 8], '.') << copied;
        EXPECT_EQ(copied[at + 12], ' ') << copied;
    }
    EXPECT_EQ(LogText(), "TarnLink Status>Connection made OK (code 5)\r\nfirst\r\nsecond\r\n");
}

} // namespace
