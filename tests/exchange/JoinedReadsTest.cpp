// View > Break Lines at Each Read turned off: the server's lines shown whole
// however its bytes fall into reads, a CR LF only where it sent an LF, before
// an entry of another writer while a line is open and at the connection's
// end; an empty line it sent shown as one; a saved log holding the lines
// whole; find working on them.

#include "support/Files.h"
#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "framework/CmdTarget.h"
#include "framework/private/log/LogFindBar.h"
#include "framework/private/log/LogView.h"
#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"

#include <QLineEdit>

#include <string>

namespace {

class JoinedReadsTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
        peer.accept();
        MakeConnection(peer.port());
        ASSERT_TRUE(Connected());
        status = LogText();
        MenuCommand(ID_VIEW_BREAK_AT_READS);
    }

    bool Checked(UINT nID)
    {
        CTestCmdUI state;
        state.m_nID = nID;
        state.DoUpdate(frame, TRUE);
        return state.m_nCheck != 0;
    }

    // Sends bytes as one write and waits until the log holds what it should.
    void Send(const std::string& bytes, const std::string& logged)
    {
        peer.send(bytes);
        EXPECT_TRUE(AfxPumpUntil([&] { return LogText() == status + logged; })) << LogText();
    }

    LoopbackPeer peer;
    std::string status;
};

TEST_F(JoinedReadsTest, LinesAcrossReadsShowWholeAndAnEntryOfAnotherWriterEndsAnOpenOne)
{
    EXPECT_FALSE(Checked(ID_VIEW_BREAK_AT_READS));
    EXPECT_EQ(app->GetProfileInt("View", "BreakLinesAtEachRead", 1), 0u);
    Send("220 mail", "220 mail");
    Send(" ready\r\n250-one", "220 mail ready\r\r\n250-one");
    // An empty line the server sent shows as one.
    Send("\n\nlast", "220 mail ready\r\r\n250-one\r\n\r\nlast");
    // A line typed meanwhile: the open line ends first, and the server's
    // next bytes begin a line of their own.
    TypeLine("NOOP");
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "NOOP\r\n"; }));
    const std::string typed = "220 mail ready\r\r\n250-one\r\n\r\nlast\r\nTarnLink Echo>NOOP\r\n";
    EXPECT_EQ(LogText(), status + typed);
    Send("250 ok\n", typed + "250 ok\r\n");

    // Find works on the whole lines: a text across the reads is found.
    AfxTestKey('F', AFX_TEST_CONTROL);
    auto* view = qobject_cast<afx::LogView*>(log->GetNativePeer()->widget());
    view->FindBar()->Field()->setText("mail ready");
    view->FindNext(1);
    ASSERT_TRUE(AfxPumpUntil([&] { return !view->IsSearching(); }));
    int start = 0, end = 0;
    log->GetSel(start, end);
    EXPECT_EQ(LogText().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)), "mail ready");

    // A saved log holds the server's lines whole.
    Send("25", typed + "250 ok\r\n25");
    MenuCommand(ID_CONNECTION_CLOSE);
    const std::string closed = status + typed + "250 ok\r\n25\r\nTarnLink Status>Connection closed\r\n";
    EXPECT_EQ(LogText(), closed);
    const std::string path = (profileDir / "joined.log").string();
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
    AfxTestKey('S', AFX_TEST_CONTROL);
    EXPECT_EQ(ReadWholeFile(path), closed);
}

TEST_F(JoinedReadsTest, TheServersCloseMidLineEndsTheLineBeforeItsStatusLine)
{
    Send("partial", "partial");
    peer.send("ly sent");
    peer.close();
    EXPECT_TRUE(AfxPumpUntil([&] { return !frame->m_pSocket; }));
    EXPECT_EQ(LogText(), status + "partially sent\r\nTarnLink Status>Connection closed by server\r\n");
}

TEST_F(JoinedReadsTest, BreakingAtReadsAgainEndsTheOpenLineAndHoldsInTheNextRun)
{
    Send("open", "open");
    MenuCommand(ID_VIEW_BREAK_AT_READS);
    EXPECT_TRUE(Checked(ID_VIEW_BREAK_AT_READS));
    EXPECT_EQ(LogText(), status + "open\r\n");
    Send("a\n\nb", "open\r\na\r\nb\r\n");
    MenuCommand(ID_VIEW_BREAK_AT_READS);
    // A log cleared while a line is open: nothing of it ends in the new one.
    Send("cut", "open\r\na\r\nb\r\ncut");
    Command(ID_VIEW_CLEAR_LOG);
    log->AppendText("TarnLink Status>after\r\n", CExchangeOwner::logStatus);
    EXPECT_EQ(LogText(), "TarnLink Status>after\r\n");

    frame->DestroyWindow();
    app.reset();
    Start();
    EXPECT_FALSE(Checked(ID_VIEW_BREAK_AT_READS));
}

} // namespace
