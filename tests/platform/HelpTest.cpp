// Help: contexts reaching their topics, links between topics, F1 in a
// dialog and in the frame, and the help mode of Shift+F1.

#include "ModalTestSupport.h"

#include "framework/Dialog.h"
#include "framework/FrameWnd.h"
#include "framework/StatusBar.h"
#include "framework/private/qt/Peer.h"
#include "testing/HelpTesting.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <string>

namespace {

using namespace test;

// A left click as the window system delivers one to a widget.
void clickAt(QWidget* widget, QPoint at)
{
    // Qt wants both positions, one relative to the widget and one on the screen. The buttons
    // argument is the state after the event: the left one is down after the press, none after the
    // release. sendEvent handles both before it returns.
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// A part of the topic is enough, so the tests do not depend on its full wording.
bool shows(const char* text)
{
    return std::string(AfxHelpTextShown()).find(text) != std::string::npos;
}

class HelpTest : public ModalTest {
protected:
    // Help is closed while the application object is still there, and the base class cleans up
    // last. A context of 0 means that no help is shown, which the next test relies on.
    void TearDown() override
    {
        app->WinHelp(0, HELP_QUIT);
        EXPECT_EQ(AfxHelpContextShown(), 0u);
        ModalTest::TearDown();
    }
};

TEST_F(HelpTest, ContextsReachTheirTopicsAndLinksLeadFromTopicToTopic)
{
    app->WinHelp(HELP_CONNECT, HELP_CONTEXT);
    EXPECT_EQ(AfxHelpContextShown(), HELP_CONNECT);
    EXPECT_TRUE(shows("Type a host and a port."));

    // Both commands lead to the contents, with 0 passed as data. The second round leaves the
    // contents topic shown, and the first link below is clicked there.
    for (UINT nCmd : { HELP_FINDER, HELP_INDEX }) {
        app->WinHelp(0, nCmd);
        EXPECT_EQ(AfxHelpContextShown(), HELP_CONTENTS);
        EXPECT_TRUE(shows("Tarn Test Help"));
    }
    ASSERT_TRUE(AfxHelpClickLink("Connecting to a host"));
    EXPECT_EQ(AfxHelpContextShown(), HELP_CONNECT);
    ASSERT_TRUE(AfxHelpClickLink("Contents"));
    EXPECT_EQ(AfxHelpContextShown(), HELP_CONTENTS);
    // A link that the topic shown does not have is reported by the result.
    EXPECT_FALSE(AfxHelpClickLink("No such link"));

    // A context without a topic is still recorded as the one shown, with a stock text in place of
    // the topic.
    app->WinHelp(0x12345, HELP_CONTEXT);
    EXPECT_EQ(AfxHelpContextShown(), 0x12345u);
    EXPECT_TRUE(shows("No help for this item"));
}

class HelpFrame : public CFrameWnd {
public:
    CStatusBar m_wndStatusBar;
    // Counts the runs of the ID_MAKE command, so that a test can show that a click in the help
    // mode did not run it.
    int makes = 0;

    void OnMake() { ++makes; }

    DECLARE_MESSAGE_MAP()
};

// ID_MAKE goes to the counter; the three help commands go to functions this class does not define
// but inherits from the frame.
BEGIN_MESSAGE_MAP(HelpFrame, CFrameWnd)
ON_COMMAND(ID_MAKE, OnMake)
ON_COMMAND(ID_HELP_FINDER, OnHelpFinder)
ON_COMMAND(ID_HELP, OnHelp)
ON_COMMAND(ID_CONTEXT_HELP, OnContextHelp)
END_MESSAGE_MAP()

class FrameHelpTest : public HelpTest {
protected:
    // The status bar is created before the idle message is set, because that message is shown in
    // its first pane. Only the finished frame becomes the main window.
    void SetUp() override
    {
        HelpTest::SetUp();
        frame = new HelpFrame;
        ASSERT_TRUE(frame->LoadFrame(IDR_FRAME));
        const UINT indicators[] = { ID_SEPARATOR };
        ASSERT_TRUE(frame->m_wndStatusBar.Create(frame));
        frame->m_wndStatusBar.SetIndicators(indicators, 1);
        frame->SetMessageText(AFX_IDS_IDLEMESSAGE);
        frame->ShowWindow(SW_SHOW);
        frame->RecalcLayout();
        app->m_pMainWnd = frame;
    }
    void TearDown() override
    {
        // The application must not keep a pointer to a destroyed frame, and the base class still
        // calls WinHelp after this. The frame is not deleted here: a CFrameWnd deletes itself once
        // its window is destroyed.
        app->m_pMainWnd = nullptr;
        frame->DestroyWindow();
        HelpTest::TearDown();
    }

    void command(UINT nID) { frame->SendMessage(WM_COMMAND, nID); }
    // Pane 0 is the ID_SEPARATOR pane, where the frame shows its messages.
    CString prompt() const { return frame->m_wndStatusBar.GetPaneText(0); }

    HelpFrame* frame = nullptr;
};

TEST_F(FrameHelpTest, F1ShowsTheTopicOfTheDialogThatIsUpElseTheFrames)
{
    // With no dialog up, the context is the frame's resource number added to HID_BASE_RESOURCE.
    // The test help has no topic for it, hence the stock text.
    command(ID_HELP);
    EXPECT_EQ(AfxHelpContextShown(), HID_BASE_RESOURCE + IDR_FRAME);
    EXPECT_TRUE(shows("No help for this item"));

    CDialog dlg(IDD_CONNECT);
    // Registered before DoModal, which does not return until the dialog is closed. F1 must leave
    // the dialog open, so the handler ends it with Escape and DoModal returns IDCANCEL.
    AfxOnNextModal([&](CModalDriver& modal) {
        modal.Key(VK_F1);
        EXPECT_EQ(AfxHelpContextShown(), HELP_CONNECT);
        EXPECT_TRUE(shows("Type a host and a port."));
        EXPECT_TRUE(modal.IsOpen());
        modal.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    command(ID_HELP_FINDER);
    EXPECT_EQ(AfxHelpContextShown(), HELP_CONTENTS);
}

TEST_F(FrameHelpTest, TheHelpModeShowsItsPromptAndCursorUntilEscape)
{
    command(ID_CONTEXT_HELP);
    EXPECT_TRUE(frame->m_bHelpMode);
    EXPECT_EQ(prompt(), "Select an object on which to get Help");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);

    // Escape has to undo all three signs of the mode, the flag, the prompt and the cursor, and
    // must not open a topic: the context stays 0.
    AfxTestKey(VK_ESCAPE, 0, 1, nullptr, frame);
    EXPECT_FALSE(frame->m_bHelpMode);
    EXPECT_EQ(prompt(), "For Help, press F1");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(AfxHelpContextShown(), 0u);
}

TEST_F(FrameHelpTest, InTheHelpModeAClickPicksTheTopicOfWhatItHits)
{
    // A window: the frame's own context.
    command(ID_CONTEXT_HELP);
    AfxTestClick(frame, 20, 20);
    EXPECT_FALSE(frame->m_bHelpMode);
    EXPECT_EQ(AfxHelpContextShown(), HID_BASE_RESOURCE + IDR_FRAME);
    EXPECT_EQ(prompt(), "For Help, press F1");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A menu command: its own context, and the command does not run.
    command(ID_CONTEXT_HELP);
    AfxTestPressMenuBar(frame, 0);
    // The open menu is Qt's active popup; the cast gives null if something else popped up.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // value(0) gives null for an empty menu, which the assertion then reports, where an index
    // would be out of range.
    QAction* make = menu->actions().value(0);
    ASSERT_NE(make, nullptr);
    clickAt(menu, menu->actionGeometry(make).center());
    // The click closes the menu as an ordinary choice would, although the command behind it does
    // not run.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(AfxHelpContextShown(), HID_BASE_COMMAND + ID_MAKE);
    EXPECT_EQ(frame->makes, 0);
    EXPECT_FALSE(frame->m_bHelpMode);
}

} // namespace
