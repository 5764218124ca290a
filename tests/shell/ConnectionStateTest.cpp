// The frame's connection state and the connect dialog.

#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "framework/Menu.h"
#include "resources/Resource.h"
#include "testing/HelpTesting.h"

namespace {

// Works the running application through its menu commands and checks what the frame, the panes and
// a peer on the loopback address then show. ConnectionStateTest starts the application before each
// test and sums up the connection as one line of text, so one comparison covers pane, commands and
// active view together. ConnectDialogTest builds on it for the modal connect dialog. A modal
// window runs inside the command that opens it, so the callbacks that answer it have to be queued
// before that command is sent.
class ConnectionStateTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
    }

    // The pane text, whether Make and Close are enabled, and the active pane.
    std::string State()
    {
        // The parts come in a fixed order, as in "No connection make log" or "Connected close
        // input". A view other than the log pane is reported as input.
        return std::string(ConnectionPane().GetString()) + (Enabled(ID_CONNECTION_MAKE) ? " make" : "")
            + (Enabled(ID_CONNECTION_CLOSE) ? " close" : "") + (frame->GetActiveView() == log ? " log" : " input");
    }
};

TEST_F(ConnectionStateTest, ThePaneAndTheCommandsFollowTheSocketObject)
{
    EXPECT_EQ(State(), "No connection make log");
    // The input pane is made active first, so that " log" at the end of the later state can come
    // only from DestroySocket.
    frame->SetActiveView(input, TRUE);
    frame->CreateSocket();
    EXPECT_NE(frame->m_pSocket, nullptr);
    EXPECT_EQ(State(), "Connected close input");
    frame->DestroySocket();
    EXPECT_EQ(frame->m_pSocket, nullptr);
    EXPECT_EQ(State(), "No connection make log");

    // Without a socket object it still makes the log pane active and says so.
    frame->SetActiveView(input, TRUE);
    frame->DestroySocket();
    EXPECT_EQ(State(), "No connection make log");
}

TEST_F(ConnectionStateTest, APressOnTheMenuBarMakesTheLogPaneActiveBeforeTheMenuOpens)
{
    frame->SetActiveView(input, TRUE);
    // Open Script is disabled while the input pane is active. Finding it enabled in the opened
    // menu therefore shows that the switch to the log pane came before the item states were worked
    // out.
    EXPECT_FALSE(Enabled(ID_SCRIPT_OPEN));
    AfxTestPressMenuBar(frame, PopupIndex("&Script"));
    EXPECT_EQ(frame->GetActiveView(), log);
    EXPECT_TRUE(frame->GetMenu()->GetSubMenu(PopupIndex("&Script"))->IsItemEnabled(0)) << "Open Script";
    AfxTestCloseMenus();

    frame->SetActiveView(input, TRUE);
    AfxTestPressMenuBar(frame, PopupIndex("&View"));
    EXPECT_TRUE(frame->GetMenu()->GetSubMenu(PopupIndex("&View"))->IsItemEnabled(0)) << "Clear Log Window";
}

TEST_F(ConnectionStateTest, ExitingWhileConnectedClosesTheConnection)
{
    LoopbackPeer peer;
    peer.accept();
    MakeConnection(peer.port());
    ASSERT_TRUE(Connected());
    // Counted while the connection stands, so that exiting must bring the number down by exactly
    // one.
    int sockets = g_nSocketWndCount;
    // The answer to the save question has to be waiting before Exit is sent, because the question
    // comes up while that command runs.
    AnswerSaveLog(IDNO);
    MenuCommand(ID_APP_EXIT);
    EXPECT_FALSE(IsWindow(frameHandle));
    EXPECT_EQ(g_nSocketWndCount, sockets - 1);
    // The close reaches the peer through the network stack, so it is waited for and not read at
    // once.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.clientClosed(); }));
}

// The connect dialog, worked as a person works it.
class ConnectDialogTest : public ConnectionStateTest {
protected:
    void Open(const std::function<void(CModalDriver&)>& work)
    {
        // The dialog is modal, so MenuCommand returns only after work has closed it. A callback
        // still left afterwards means that no dialog opened, and the checks that work was to feed
        // would then compare untouched variables.
        AfxOnNextModal(work);
        MenuCommand(ID_CONNECTION_MAKE);
        EXPECT_EQ(AfxModalCallbacksLeft(), 0);
    }
};

TEST_F(ConnectDialogTest, OpensFocusedOnTheHostAndTabsAsTheEyeReads)
{
    std::vector<int> order;
    CString caption;
    Open([&](CModalDriver& dialog) {
        caption = dialog.GetCaption();
        order.push_back(dialog.GetFocusID());
        // With the focus at opening, six tabs give seven entries. The seventh is the host again,
        // which shows that the order closes into a ring.
        for (int i = 0; i < 6; ++i) {
            dialog.Key(VK_TAB);
            order.push_back(dialog.GetFocusID());
        }
        dialog.PressEscape();
    });
    EXPECT_EQ(caption, "Make Host Connection");
    EXPECT_EQ(
        order, (std::vector<int> { IDC_HOST, IDC_PORT, IDC_CLEAR_WINDOW, IDOK, IDCANCEL, IDC_CONNECT_HELP, IDC_HOST }));
    EXPECT_EQ(frame->m_pSocket, nullptr);

    // The host, Tab, the port and Enter, typed: a connection to that port.
    LoopbackPeer peer;
    peer.accept();
    Open([&](CModalDriver& dialog) {
        dialog.Type("127.0.0.1");
        dialog.Key(VK_TAB);
        dialog.Type(std::to_string(peer.port()).c_str());
        dialog.Key(VK_RETURN);
    });
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
}

TEST_F(ConnectDialogTest, MakeTlsConnectionTitlesItsDialogSo)
{
    CString caption;
    // Open always sends ID_CONNECTION_MAKE, so the TLS command queues its callback by hand. The
    // plain dialog is opened afterwards to show that the TLS caption does not stay behind.
    AfxOnNextModal([&](CModalDriver& dialog) {
        caption = dialog.GetCaption();
        dialog.PressEscape();
    });
    MenuCommand(ID_CONNECTION_MAKE_TLS);
    EXPECT_EQ(caption, "Make TLS Connection");
    Open([&](CModalDriver& dialog) {
        caption = dialog.GetCaption();
        dialog.PressEscape();
    });
    EXPECT_EQ(caption, "Make Host Connection");
}

// Typed as a person types: the box says which text is wrong and what it may
// be, and the dialog comes back with what was typed, in the box to correct,
// without the pane saying "Connected" meanwhile.
TEST_F(ConnectDialogTest, APortOutOfRangeIsSaidAndTheDialogComesBackWithWhatWasTyped)
{
    LoopbackPeer peer;
    CString paneDuringBox;
    std::string box;
    CString host, port;
    int focus = 0;
    // Three callbacks are queued before the one command, and they are used in this order: the
    // dialog, the message box about the port, and the dialog that comes back. A single MenuCommand
    // runs through the three.
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.Type("127.0.0.1");
        dialog.Key(VK_TAB);
        dialog.Type("70000");
        dialog.Key(VK_RETURN);
    });
    AfxOnNextModal([&](CModalDriver& modal) {
        box = modal.GetText().str();
        // Read while the box is still up, since the pane's text after the command says nothing
        // about the time between.
        paneDuringBox = ConnectionPane();
        modal.Key(VK_RETURN);
    });
    AfxOnNextModal([&](CModalDriver& dialog) {
        host = dialog.GetDlgItemText(IDC_HOST);
        port = dialog.GetDlgItemText(IDC_PORT);
        focus = dialog.GetFocusID();
        // The port's text is selected: what is typed takes its place.
        dialog.Type(std::to_string(peer.port()).c_str());
        dialog.Key(VK_RETURN);
    });
    peer.accept();
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_EQ(box, "The port must be a number from 1 to 65535.");
    EXPECT_EQ(paneDuringBox, "No connection");
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, "70000");
    EXPECT_EQ(focus, IDC_PORT);
    EXPECT_TRUE(Connected());
    // The profile keeps the port that was accepted in the end, not the 70000 of the first try.
    EXPECT_EQ(app->GetProfileString("Connect", "Port").str(), std::to_string(peer.port()));
}

TEST_F(ConnectDialogTest, AHostOrPortThatNamesNothingIsRefusedBeforeAnythingIsTried)
{
    const std::string kHost = "The host must be a name or an address, such as mail.example.com, 192.0.2.25 or ::1.";
    const std::string kPort = "The port must be a number from 1 to 65535.";
    struct Row {
        const char* host;
        const char* port;
        std::string box;
        int focus;
    };
    // 0 and 65536 stand just outside the range 1 to 65535, and 65536 still fits the box's five
    // characters. When both texts are wrong, the two sentences are joined by a space in one box
    // and the focus goes to the host, the first to correct.
    const Row rows[] = {
        { "", "25", kHost, IDC_HOST },
        { " \t ", "25", kHost, IDC_HOST },
        { "127.0.0.1", "", kPort, IDC_PORT },
        { "127.0.0.1", "0", kPort, IDC_PORT },
        { "127.0.0.1", "-1", kPort, IDC_PORT },
        { "127.0.0.1", "65536", kPort, IDC_PORT },
        { "127.0.0.1", "23x", kPort, IDC_PORT },
        { "127.0.0.1", "2 3", kPort, IDC_PORT },
        { "", "x", kHost + " " + kPort, IDC_HOST },
    };
    for (const Row& row : rows) {
        // The fixture gathers the message boxes in this list, so it is emptied for the comparison
        // to see this row's box alone.
        boxes.clear();
        const Offered offered = MakeConnectionNamingNothing(row.host, row.port);
        EXPECT_EQ(boxes, std::vector<std::string> { row.box }) << row.host << ":" << row.port;
        // The text comes back exactly as entered: the row of blanks and a tab is refused as a host
        // but is not trimmed in the box.
        EXPECT_EQ(offered.host, row.host);
        EXPECT_EQ(offered.port, row.port);
        EXPECT_EQ(offered.focusID, row.focus) << row.host << ":" << row.port;
        EXPECT_EQ(frame->m_pSocket, nullptr);
        // The default "none" tells a host that was never stored from one stored as empty text.
        EXPECT_EQ(app->GetProfileString("Connect", "Host", "none").str(), "none");
    }
}

TEST_F(ConnectDialogTest, EnterIsOkAndEscapeAndTheCloseBoxAreCancel)
{
    LoopbackPeer peer;
    peer.accept();
    std::string port = std::to_string(peer.port());
    Open([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, port.c_str());
        dialog.PressEnter();
    });
    EXPECT_TRUE(Connected());
    // The connection is closed so that the rounds below start without a socket, which is what they
    // check for at their end.
    MenuCommand(ID_CONNECTION_CLOSE);

    for (bool closeBox : { false, true }) {
        Open([&](CModalDriver& dialog) {
            dialog.SetDlgItemText(IDC_HOST, "changed");
            dialog.CheckDlgButton(IDC_CLEAR_WINDOW, TRUE);
            if (closeBox)
                dialog.PressCloseBox();
            else
                dialog.PressEscape();
        });
        EXPECT_EQ(frame->m_pSocket, nullptr);
    }
}

TEST_F(ConnectDialogTest, TheBoxesTakeNoMoreThanTheirLimitsAndClearWindowStartsCleared)
{
    CString port;
    CString host;
    // Starts as true, so the check below can pass only if the callback ran and read a cleared box.
    bool clearAtOpen = true;
    Open([&](CModalDriver& dialog) {
        clearAtOpen = dialog.IsDlgButtonChecked(IDC_CLEAR_WINDOW);
        // Of 300 characters typed the box keeps 256, and of the seven digits below the first five,
        // "12345".
        dialog.Type(std::string(300, 'h').c_str());
        host = dialog.GetDlgItemText(IDC_HOST);
        // Ticked and then cancelled, so that the second opening shows the tick is not remembered.
        dialog.CheckDlgButton(IDC_CLEAR_WINDOW, TRUE);
        dialog.Key(VK_TAB);
        dialog.Type("1234567");
        port = dialog.GetDlgItemText(IDC_PORT);
        dialog.PressButton(IDCANCEL);
    });
    EXPECT_FALSE(clearAtOpen);
    EXPECT_EQ(host.GetLength(), 256);
    EXPECT_EQ(port, "12345");

    Open([&](CModalDriver& dialog) {
        clearAtOpen = dialog.IsDlgButtonChecked(IDC_CLEAR_WINDOW);
        dialog.PressButton(IDCANCEL);
    });
    EXPECT_FALSE(clearAtOpen);
}

TEST_F(ConnectDialogTest, HelpShowsTheDialogsTopicAndLeavesTheDialogAsItWas)
{
    CString hostAfterHelp;
    DWORD shown = 0;
    bool stillOpen = false;
    Open([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "kept.example");
        dialog.PressButton(IDC_CONNECT_HELP);
        // The topic is waited for with the dialog still open, so the help has to come up from
        // within the modal loop. The state of the dialog is read only after that.
        dialog.PumpUntil([&] { return AfxHelpContextShown() != 0; });
        shown = AfxHelpContextShown();
        stillOpen = dialog.IsOpen();
        hostAfterHelp = dialog.GetDlgItemText(IDC_HOST);
        dialog.PressButton(IDCANCEL);
    });
    EXPECT_EQ(shown, 0x20066u);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(hostAfterHelp, "kept.example");
}

} // namespace
