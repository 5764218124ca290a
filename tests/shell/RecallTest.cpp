// Recall of the lines typed, with real keys in the input pane against a peer
// of the test's own: Up and Down, the draft, an edited line sent, and the
// file that keeps them for a later run when the user asks.

#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "resources/Resource.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class RecallTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
        Connect();
    }

    void Connect()
    {
        peer = std::make_unique<LoopbackPeer>();
        peer->accept();
        MakeConnection(peer->port());
        ASSERT_TRUE(Connected());
    }

    // Types each line and sends it; the peer has them all.
    void Send(const std::vector<std::string>& lines)
    {
        std::string wire = peer->received();
        for (const std::string& line : lines) {
            TypeLine(line);
            wire += line + "\r\n";
        }
        ASSERT_TRUE(peer->waitUntil([&] { return peer->received() == wire; }));
    }

    // A key in the input pane; the pane's text after it and whether the
    // caret is at its end.
    std::string Key(UINT nVirtKey)
    {
        AfxTestKey(nVirtKey, 0, 1, nullptr, input);
        int start = 0, end = 0;
        input->GetSel(start, end);
        const std::string text = InputText();
        EXPECT_EQ(end, static_cast<int>(text.size())) << "the caret at the end of " << text;
        return text;
    }

    std::filesystem::path HistoryFile() const { return profileDir / "tarnlink" / CSendView::kHistoryFile; }

    std::string FileText() const
    {
        std::ifstream in(HistoryFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void Restart()
    {
        frame->DestroyWindow();
        app.reset();
        Start();
    }

    std::unique_ptr<LoopbackPeer> peer;
};

TEST_F(RecallTest, UpAndDownWalkTheLinesSentAndGiveTheDraftBack)
{
    Send({ "one", "two", "three" });
    input->SetFocus();
    AfxTestType("dra", input);
    EXPECT_EQ(Key(VK_UP), "three");
    EXPECT_EQ(Key(VK_UP), "two");
    EXPECT_EQ(Key(VK_UP), "one");
    EXPECT_EQ(Key(VK_UP), "one") << "nothing older";
    EXPECT_EQ(Key(VK_DOWN), "two");
    EXPECT_EQ(Key(VK_DOWN), "three");
    EXPECT_EQ(Key(VK_DOWN), "dra");
    EXPECT_EQ(Key(VK_DOWN), "dra") << "nothing newer than the draft";
    // Up recalls only from the first line of the text, Down only from its
    // last: elsewhere they move the caret.
    input->SetWindowText("first\r\nsecond");
    input->SetSel(10, 10);
    AfxTestKey(VK_UP, 0, 1, nullptr, input);
    EXPECT_EQ(InputText(), "first\r\nsecond");
    input->SetSel(2, 2);
    AfxTestKey(VK_DOWN, 0, 1, nullptr, input);
    EXPECT_EQ(InputText(), "first\r\nsecond");
    int start = 0, end = 0;
    input->GetSel(start, end);
    EXPECT_GE(end, 7) << "Down moved the caret to the second line";
    // With Shift, Up selects as it always does.
    input->SetSel(2, 2);
    AfxTestKey(VK_UP, AFX_TEST_SHIFT, 1, nullptr, input);
    EXPECT_EQ(InputText(), "first\r\nsecond");
}

TEST_F(RecallTest, ARecalledLineEditedAndSentGoesOutAsEditedAndIsTheNewestOnce)
{
    Send({ "HELO a", "NOOP" });
    input->SetFocus();
    EXPECT_EQ(Key(VK_UP), "NOOP");
    EXPECT_EQ(Key(VK_UP), "HELO a");
    AfxTestType("bc", input);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
    ASSERT_TRUE(peer->waitUntil([&] { return peer->received() == "HELO a\r\nNOOP\r\nHELO abc\r\n"; }));
    EXPECT_TRUE(LogText().ends_with("TarnLink Echo>HELO abc\r\n"));
    Send({ "HELO abc" });
    EXPECT_EQ(Key(VK_UP), "HELO abc");
    EXPECT_EQ(Key(VK_UP), "NOOP") << "the same line twice in a row is kept once";
    EXPECT_EQ(Key(VK_UP), "HELO a") << "the line recalled stays as it was sent";

    // A line not sent is not kept.
    MenuCommand(ID_CONNECTION_CLOSE);
    input->SetWindowText("");
    TypeLine("never sent");
    EXPECT_EQ(input->GetHistory().Lines().back().text, "HELO abc");
}

TEST_F(RecallTest, RememberedLinesLeaveOutTheSecretsAndComeBackInTheNextRun)
{
    Send({ "before" });
    EXPECT_FALSE(std::filesystem::exists(HistoryFile())) << "off by default";
    MenuCommand(ID_VIEW_REMEMBER_TYPED_LINES);
    EXPECT_TRUE(input->GetRememberTypedLines());
    EXPECT_EQ(app->GetProfileInt("View", "RememberTypedLines", 0), 1u);

    Send({ "AUTH LOGIN" });
    peer->send("334 VXNlcm5hbWU6\r\n");
    ASSERT_TRUE(AfxPumpUntil([&] { return LogText().ends_with("334 VXNlcm5hbWU6\r\r\n"); }));
    Send({ "am9l" });
    peer->send("235 accepted\r\n");
    ASSERT_TRUE(AfxPumpUntil([&] { return LogText().ends_with("235 accepted\r\r\n"); }));
    Send({ "PASS hunter2", "QUIT" });
    EXPECT_EQ(FileText(), "TarnLink typed lines 1\nbefore\nAUTH LOGIN\nQUIT\n");
    struct stat info { };
    ASSERT_EQ(stat(HistoryFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The secret lines are there for recall in this run.
    input->SetFocus();
    EXPECT_EQ(Key(VK_UP), "QUIT");
    EXPECT_EQ(Key(VK_UP), "PASS hunter2");

    Restart();
    input->SetFocus();
    EXPECT_EQ(Key(VK_UP), "QUIT");
    EXPECT_EQ(Key(VK_UP), "AUTH LOGIN");
    EXPECT_EQ(Key(VK_UP), "before");

    // Turned off, the file goes.
    MenuCommand(ID_VIEW_REMEMBER_TYPED_LINES);
    EXPECT_FALSE(std::filesystem::exists(HistoryFile()));
    Restart();
    input->SetFocus();
    AfxTestKey(VK_UP, 0, 1, nullptr, input);
    EXPECT_EQ(InputText(), "");
}

TEST_F(RecallTest, AFileThatIsNoFileOfLinesIsLeftAsItIs)
{
    const std::string foreign = "not written by TarnLink\n";
    std::filesystem::create_directories(HistoryFile().parent_path());
    std::ofstream(HistoryFile(), std::ios::binary) << foreign;
    app->WriteProfileInt("View", "RememberTypedLines", 1);
    Restart();
    Connect();
    Send({ "line" });
    EXPECT_EQ(FileText(), foreign);
    input->SetFocus();
    EXPECT_EQ(Key(VK_UP), "line");
}

} // namespace
