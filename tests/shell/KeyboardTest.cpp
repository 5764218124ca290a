// The keyboard as a person uses it: keys typed in a modal window act there
// and nowhere else, the menus open from the keyboard reach the log pane's
// commands, and what is typed into the read-only log goes on in the input
// pane. Keys are real key events delivered to the window with the focus.

#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "framework/private/log/LogFindBar.h"
#include "framework/private/log/LogView.h"
#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"
#include "testing/HelpTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace {

// Sends keys to the running application and checks which window, pane or menu they act on, by
// reading texts, focus and active view afterwards. Keys reach a modal window through its driver
// from a callback queued beforehand; in the main window they go to whatever has the focus.
// KeyClick is for the menus and the find bar, where an open popup must get the key first. Because
// closing a modal window gives the activation back late, BackInTheMainWindow has to be waited for
// before keys are sent to the main window again.
class KeyboardTest : public TarnlinkFixture {
protected:
    // A port on 127.0.0.1 where nothing listens.
    static unsigned short ClosedPort()
    {
        // The peer goes out of scope on return, so the number handed out belongs to a port that
        // was just in use and has no listener any more. A connection to it fails without a fixed
        // port number being assumed.
        LoopbackPeer gone;
        return gone.port();
    }

    // Keys as the window system delivers them: the toolkit's shortcuts (the
    // menu bar's Alt and letter) come first.
    // The window system gives the activation back to the main window once a
    // modal window has gone, in its own time.
    bool BackInTheMainWindow() const
    {
        // Both conditions are needed: the frame can be active again before a window in it has the
        // focus, and keys sent in that gap would have no target.
        return AfxPumpUntil([&] { return CWnd::GetActiveWindow() == frame && CWnd::GetFocus() != nullptr; });
    }

    static void KeyClick(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // While a menu is open its popup takes the keys, as the "M" after "Alt+C" needs; otherwise
        // the widget with the focus does. The assertion below leaves this helper only, not the
        // calling test.
        QWidget* target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, modifiers);
    }
};

TEST_F(KeyboardTest, EnterAndEscapeOnABoxOverADialogEndThatBoxOnly)
{
    Start();
    std::vector<bool> dialogOpenAfterBox;
    std::vector<int> unexpectedAfterBox;
    AfxOnNextModal([&](CModalDriver& dialog) {
        // Set directly, because typing would stop at the box's five characters. Six characters
        // make the dialog refuse to close and put up its own message.
        dialog.SetDlgItemText(IDC_PORT, "123456");
        for (UINT key : { VK_RETURN, VK_ESCAPE }) {
            // Queued from inside the dialog's callback and before PressEnter, which raises the box
            // and returns once it is gone. The key is captured by value, since it is the loop's
            // variable.
            AfxOnNextModal([&, key](CModalDriver& box) {
                boxes.push_back(box.GetText().str());
                box.Key(key);
                EXPECT_FALSE(box.IsOpen()) << key;
            });
            dialog.PressEnter();
            // Were the box's Enter or Escape to reach the dialog as well, it would be closed here,
            // or would put up a second box that shows in the unhandled count.
            dialogOpenAfterBox.push_back(dialog.IsOpen());
            unexpectedAfterBox.push_back(AfxUnhandledModalCount());
        }
        dialog.PressEscape();
    });
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_EQ(
        boxes, (std::vector<std::string> { "Enter no more than 5 characters.", "Enter no more than 5 characters." }));
    EXPECT_EQ(dialogOpenAfterBox, (std::vector<bool> { true, true }));
    EXPECT_EQ(unexpectedAfterBox, (std::vector<int> { 0, 0 }));
    EXPECT_EQ(frame->m_pSocket, nullptr);
}

TEST_F(KeyboardTest, NoAcceleratorActsWhileABoxIsUpButF1StillShowsHelp)
{
    Start();
    // Gives Ctrl+N something to lose. The comparison at the end of the test then also shows that
    // no accelerator changed the log.
    log->AppendText("kept\r\n");
    struct Accelerator {
        const char* name;
        UINT key;
        UINT modifiers;
    };
    // Between them these would open a file dialog, ask about the log, switch panes or start the
    // help mode. The checks in the loop look for those effects one by one.
    const Accelerator accelerators[] = {
        { "Ctrl+O", 'O', AFX_TEST_CONTROL },
        { "Ctrl+S", 'S', AFX_TEST_CONTROL },
        { "Ctrl+N", 'N', AFX_TEST_CONTROL },
        { "F6", VK_F6, 0 },
        { "Shift+F1", VK_F1, AFX_TEST_SHIFT },
    };
    AfxOnNextModal([](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, std::to_string(ClosedPort()).c_str());
        dialog.PressButton(IDOK);
    });
    // The second modal window is the report that the connection failed, raised after the dialog
    // was accepted.
    AfxOnNextModal([&](CModalDriver& box) {
        boxes.push_back(box.GetText().str());
        for (const Accelerator& accelerator : accelerators) {
            box.Key(accelerator.key, accelerator.modifiers);
            EXPECT_TRUE(box.IsOpen()) << accelerator.name;
            EXPECT_EQ(AfxUnhandledModalCount(), 0)
                << accelerator.name << " opened " << AfxLastUnhandledModal().GetString();
            EXPECT_FALSE(frame->m_bHelpMode) << accelerator.name;
            EXPECT_EQ(frame->GetActiveView(), log) << accelerator.name;
        }
        // F1 is the exception: it shows the main window's topic and leaves the box open, so Enter
        // is still needed to end it.
        box.Key(VK_F1);
        EXPECT_EQ(AfxHelpContextShown(), HID_BASE_RESOURCE + IDR_MAINFRAME);
        EXPECT_TRUE(box.IsOpen());
        box.PressEnter();
    });
    MenuCommand(ID_CONNECTION_MAKE);
    // Stops the test if the box never came, since boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Cannot connect"), std::string::npos) << boxes[0];
    EXPECT_EQ(LogText(), "kept\r\n");
}

TEST_F(KeyboardTest, TheFileDialogsNameBoxCutsCopiesPastesAndUndoesItsOwnText)
{
    Start();
    // The input pane gets its own text and a selection, "bcd". An edit key that went there and not
    // to the name box would change "abcdef", which the last check compares.
    input->SetWindowText("abcdef");
    input->SetSel(1, 4);
    QString afterCut, clipboardAfterCut, afterPaste, afterUndo;
    AfxOnNextModal([&](CModalDriver& dialog) {
        ASSERT_TRUE(dialog.IsFileDialog());
        auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(name, nullptr);
        dialog.Type("xyz");
        // From "xyz", select all and cut leave the box empty and "xyz" on the clipboard. Two
        // pastes give "xyzxyz", and one undo takes back the second paste only, leaving "xyz".
        dialog.Key('A', AFX_TEST_CONTROL);
        dialog.Key('X', AFX_TEST_CONTROL);
        afterCut = name->text();
        clipboardAfterCut = QApplication::clipboard()->text();
        dialog.Key('V', AFX_TEST_CONTROL);
        dialog.Key('V', AFX_TEST_CONTROL);
        afterPaste = name->text();
        dialog.Key('Z', AFX_TEST_CONTROL);
        afterUndo = name->text();
        dialog.PressEscape();
    });
    MenuCommand(ID_SCRIPT_OPEN);
    EXPECT_EQ(afterCut, "");
    EXPECT_EQ(clipboardAfterCut, "xyz");
    EXPECT_EQ(afterPaste, "xyzxyz");
    EXPECT_EQ(afterUndo, "xyz");
    EXPECT_EQ(InputText(), "abcdef");
}

TEST_F(KeyboardTest, MenusOpenedFromTheKeyboardReachTheLogPanesCommands)
{
    struct Row {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        bool fileDialog;
    };
    // F10 starts on File, the first popup, so two steps right reach Connection and three reach
    // Script. The letter then chooses the item in the opened popup.
    const Row rows[] = {
        { "Alt+C, M", { { Qt::Key_C, Qt::AltModifier }, { Qt::Key_M, Qt::NoModifier } }, false },
        { "Alt+S, O", { { Qt::Key_S, Qt::AltModifier }, { Qt::Key_O, Qt::NoModifier } }, true },
        { "F10, Right, Right, M",
            { { Qt::Key_F10, Qt::NoModifier }, { Qt::Key_Right, Qt::NoModifier }, { Qt::Key_Right, Qt::NoModifier },
                { Qt::Key_M, Qt::NoModifier } },
            false },
        { "F10, Right, Right, Right, O",
            { { Qt::Key_F10, Qt::NoModifier }, { Qt::Key_Right, Qt::NoModifier }, { Qt::Key_Right, Qt::NoModifier },
                { Qt::Key_Right, Qt::NoModifier }, { Qt::Key_O, Qt::NoModifier } },
            true },
    };
    Start();
    for (const Row& row : rows) {
        ASSERT_TRUE(BackInTheMainWindow()) << row.name;
        // Starting from the input pane is the point of the test, as Open Script is disabled there
        // until the menu bar has made the log pane active.
        AfxTestClick(input, 4, 4);
        ASSERT_EQ(frame->GetActiveView(), input) << row.name;
        bool opened = false;
        bool wasFileDialog = false;
        AfxOnNextModal([&](CModalDriver& modal) {
            wasFileDialog = modal.IsFileDialog();
            // A control with the ID IDC_HOST marks the connect dialog, and the file dialog has
            // none, so this tells which of the two commands ran.
            EXPECT_EQ(modal.GetDlgItem(IDC_HOST) != nullptr, !row.fileDialog) << row.name;
            modal.PressEscape();
            opened = true;
        });
        for (const auto& [key, modifiers] : row.keys)
            KeyClick(key, modifiers);
        // The command runs once the menu has closed.
        EXPECT_TRUE(AfxPumpUntil([&] { return opened; })) << row.name;
        EXPECT_EQ(wasFileDialog, row.fileDialog) << row.name;
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << row.name;
        // A callback that was not used holds references to this round's variables. It has to be
        // dropped before they go out of scope, or the next dialog would call it.
        if (!opened)
            AfxResetModalDriver();
    }
}

TEST_F(KeyboardTest, TheFindBarsAltKeysActOnTheBarNotOnTheMenuBar)
{
    Start();
    log->AppendText("220 ready\r\n250 ready\r\n");
    AfxTestKey('F', AFX_TEST_CONTROL);
    auto* view = qobject_cast<afx::LogView*>(log->GetNativePeer()->widget());
    afx::LogFindBar* bar = view->FindBar();
    ASSERT_TRUE(AfxPumpUntil([&] { return bar->Field()->hasFocus(); }));
    // The word stands in both lines of the log, so a search in either direction has a match to go
    // to.
    bar->Field()->setText("ready");
    const QList<QAbstractButton*> buttons = bar->findChildren<QAbstractButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (QAbstractButton* button : buttons) {
        const QString text = button->text();
        // The character after '&' in the label is the button's key, so a button without one fails
        // the check below before the lookup.
        const qsizetype amp = text.indexOf(u'&');
        ASSERT_GE(amp, 0) << text.toStdString() << " has a key";
        const bool wasChecked = button->isChecked();
        int clicks = 0;
        // Counting the signal tells one press from none or two. The connection is cut again below,
        // because the counter it refers to lives only for this round.
        const auto counted = QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        // For a Latin letter the Qt key code equals the code of its capital: 'n' becomes 'N',
        // 0x4E, which is Qt::Key_N.
        KeyClick(static_cast<Qt::Key>(text.at(amp + 1).toUpper().unicode()), Qt::AltModifier);
        // A button's key presses it the way a click shows, then acts.
        AfxPumpUntil([&] { return clicks > 0 || QApplication::activePopupWidget(); });
        QObject::disconnect(counted);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << text.toStdString() << ": a menu opened instead";
        AfxTestCloseMenus();
        EXPECT_EQ(clicks, 1) << text.toStdString();
        // A checkable button must have flipped, and a plain one stays unchecked.
        EXPECT_EQ(button->isChecked(), button->isCheckable() ? !wasChecked : false) << text.toStdString();
        EXPECT_TRUE(bar->isAncestorOf(QApplication::focusWidget())) << text.toStdString();
    }
}

TEST_F(KeyboardTest, WhatIsTypedIntoTheLogPaneGoesOnInTheInputPane)
{
    Start();
    LoopbackPeer peer;
    peer.accept();
    MakeConnection(peer.port());
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(BackInTheMainWindow());
    ASSERT_EQ(CWnd::GetFocus(), log);

    // The first character arrives while the log has the focus. The peer must still get the whole
    // line, so the key that moves the focus may not be lost or doubled.
    AfxTestType("EHLO x");
    AfxTestKey(VK_RETURN);
    EXPECT_TRUE(peer.waitUntil([&] { return peer.received() == "EHLO x\r\n"; })) << peer.received();
    EXPECT_NE(LogText().find("TarnLink Echo>EHLO x\r\n"), std::string::npos);
    EXPECT_EQ(CWnd::GetFocus(), input);
    EXPECT_EQ(frame->GetActiveView(), input);

    // Moving, selecting, copying and scrolling stay in the log; a paste goes on.
    AfxTestClick(log, 4, 4);
    ASSERT_EQ(CWnd::GetFocus(), log);
    // The order matters for the copy: Ctrl+End goes to the end, Ctrl+Shift+Home selects back to
    // the start, and Ctrl+C then takes the whole log, with the status line the clipboard is
    // searched for.
    for (auto [key, modifiers] : { std::pair<UINT, UINT> { VK_DOWN, 0 }, { VK_END, AFX_TEST_CONTROL },
             { VK_HOME, AFX_TEST_SHIFT | AFX_TEST_CONTROL }, { 'C', AFX_TEST_CONTROL }, { VK_NEXT, 0 } }) {
        AfxTestKey(key, modifiers);
        EXPECT_EQ(CWnd::GetFocus(), log) << key;
    }
    EXPECT_NE(QApplication::clipboard()->text().indexOf("TarnLink Status>Connection made OK"), -1);
    QApplication::clipboard()->setText("QUIT");
    AfxTestKey('V', AFX_TEST_CONTROL);
    EXPECT_EQ(CWnd::GetFocus(), input);
    // Finding "QUIT" alone also shows that Enter had emptied the input pane after sending the line
    // before.
    EXPECT_EQ(InputText(), "QUIT");
}

} // namespace
