// The main window, the application's start and its resources: geometry,
// caption, panes and focus, menus, accelerators, the About box, help and the
// command line.

#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "framework/Menu.h"
#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"
#include "testing/HelpTesting.h"

#include <QApplication>
#include <QClipboard>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

// Starts the application and checks its main window from outside: geometry, panes, menu contents
// and states, and whether menu items and keys reach their commands. Many tests are tables whose
// rows hold a step to run before the command and a condition to wait for after it, since a command
// chosen from a menu runs only once the menu has closed. Rows share one running application, so
// their order counts where one leaves the log, the focus or a mode as the next needs it.
// EditSetup, PastedAtEnd and PopupStates give these tables a known text, a way to see the
// clipboard and a short form of a popup's states.
class MainWindowTest : public TarnlinkFixture {
protected:
    // The screen size is set through a free function and would outlast the fixture, so it is put
    // back here. TearDown also runs when an assertion has ended the test early.
    void TearDown() override
    {
        TarnlinkFixture::TearDown();
        AfxTestSetScreenSize(0, 0);
    }

    // "abcdef" in the input pane with "bcd" selected, after the clipboard got
    // clip and "typed" replaced the selection, when given.
    void EditSetup(LPCTSTR clip = nullptr, LPCTSTR typed = nullptr)
    {
        input->SetFocus();
        // The clipboard is filled through the input pane itself: the text is set, selected from 0
        // to -1, which means all of it, and copied. This has to come before "abcdef" is set, which
        // replaces it.
        if (clip) {
            input->SetWindowText(clip);
            input->SetSel(0, -1);
            input->SendMessage(WM_COPY);
        }
        input->SetWindowText("abcdef");
        // The end position is not included, so 1 to 4 covers the characters at 1, 2 and 3, "bcd".
        input->SetSel(1, 4);
        if (typed) {
            // Typing "q" over the selection gives "aqef". The caret then goes to the start, so an
            // undo has to restore the text where the change was made and not where the caret
            // stands.
            AfxTestType(typed, input);
            input->SetSel(0, 0);
        }
    }

    // The input pane's text after pasting at its end.
    std::string PastedAtEnd()
    {
        // Position 6 is the end of "abcdef". After "bcd" was copied the first call gives
        // "abcdefbcd"; a further call would paste once more, so the pane needs a new EditSetup
        // before the next use.
        input->SetSel(6, 6);
        input->SendMessage(WM_PASTE);
        return InputText();
    }

    // The enabled state of every item of popup nPopup after a press on the
    // menu bar opened it, as "1" or "0" a command item.
    std::string PopupStates(int nPopup)
    {
        // The press has to come first, because the states of the items are brought up to date when
        // the popup opens.
        AfxTestPressMenuBar(frame, nPopup);
        CMenu* popup = frame->GetMenu()->GetSubMenu(nPopup);
        std::string states;
        for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
            // Separators have the ID 0 and are left out. An item that opens a submenu has the ID
            // -1 and does get a digit, so positions in the result differ from positions in the
            // menu after the first separator.
            if (popup->GetMenuItemID(static_cast<int>(i)) != 0)
                states += popup->IsItemEnabled(static_cast<int>(i)) ? '1' : '0';
        }
        // The popup is closed again, so that the next press on the menu bar opens one and does not
        // act on a menu already open.
        AfxTestCloseMenus();
        return states;
    }
};

TEST_F(MainWindowTest, TheFrameCoversThreeQuartersOfTheScreenCentredWithEveryFractionDropped)
{
    struct Row {
        int screenWidth, screenHeight;
        CRect expected;
    };
    // The last row is the one with fractions: three quarters of 802 and 601 are 601.5 and 450.75,
    // which become 601 and 450. Half of what remains is 100.5 and 75.5, which become 100 and 75.
    for (const Row& row :
        { Row { 1024, 768, CRect(128, 96, 128 + 768, 96 + 576) }, Row { 800, 600, CRect(100, 75, 100 + 600, 75 + 450) },
            Row { 802, 601, CRect(100, 75, 100 + 601, 75 + 450) } }) {
        // The size has to be set before Start, as the frame takes its place from the screen when
        // it is created.
        AfxTestSetScreenSize(row.screenWidth, row.screenHeight);
        Start();
        CRect window;
        frame->GetWindowRect(&window);
        EXPECT_EQ(window, row.expected) << row.screenWidth << "x" << row.screenHeight;
        // The window and the application object are both taken down, so that the next row can
        // start a new one on another screen size.
        frame->DestroyWindow();
        app.reset();
    }
}

TEST_F(MainWindowTest, StartsWithAnEmptyLogTheCaptionTheIdlePromptAndNoConnection)
{
    Start();
    CString caption;
    frame->GetWindowText(caption);
    EXPECT_EQ(caption, "TarnLink");
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(MessagePane(), "For Help, press F1");
    EXPECT_EQ(ConnectionPane(), "No connection");
    auto* bar = static_cast<CStatusBar*>(frame->GetMessageBar());
    EXPECT_GT(bar->GetPaneWidth(1), 0);
    EXPECT_LT(bar->GetPaneWidth(1), bar->GetPaneWidth(0));

    // The bar runs along the bottom of the client area, the whole width,
    // right under the panes.
    CRect client;
    // The client rectangle has its own origin, while the two window rectangles are in screen
    // coordinates. So it is compared by width and height only, and positions are compared between
    // the splitter and the bar.
    frame->GetClientRect(&client);
    CRect panes;
    frame->m_wndSplitter.GetWindowRect(&panes);
    CRect barRect;
    bar->GetWindowRect(&barRect);
    EXPECT_GT(barRect.Height(), 0);
    EXPECT_EQ(barRect.left, panes.left);
    EXPECT_EQ(barRect.Width(), client.Width());
    EXPECT_EQ(barRect.top, panes.bottom);
    // From the top of the panes to the bottom of the bar is the full client height, so nothing
    // else takes room above, between or below them.
    EXPECT_EQ(barRect.bottom - panes.top, client.Height());
}

TEST_F(MainWindowTest, TheLogPaneIsActiveAndFocusedAtStartAndIsOneHundredPixelsShorterThanTheClientArea)
{
    Start();
    EXPECT_EQ(frame->GetActiveView(), log);
    EXPECT_EQ(CWnd::GetFocus(), log);
    int height = 0;
    int minimum = 0;
    frame->m_wndSplitter.GetRowInfo(0, height, minimum);
    CRect client;
    frame->GetClientRect(&client);
    // The 100 pixels left over also have to hold the splitter's own bar and the status bar. That
    // is why the input row is checked to be more than 0 but less than 100.
    EXPECT_EQ(height, client.Height() - 100);
    frame->m_wndSplitter.GetRowInfo(1, height, minimum);
    EXPECT_GT(height, 0);
    EXPECT_LT(height, 100);
}

TEST_F(MainWindowTest, F6AndShiftF6MoveBetweenThePanes)
{
    Start();
    AfxTestKey(VK_F6);
    EXPECT_EQ(CWnd::GetFocus(), input);
    EXPECT_EQ(frame->GetActiveView(), input);
    // The second F6 goes from the last pane round to the first. With two panes Shift+F6 leads to
    // the same pane as F6, so the step after it ends in the input pane.
    AfxTestKey(VK_F6);
    EXPECT_EQ(CWnd::GetFocus(), log);
    AfxTestKey(VK_F6, AFX_TEST_SHIFT);
    EXPECT_EQ(CWnd::GetFocus(), input);
}

TEST_F(MainWindowTest, TheCaptionStaysTheTitleAfterOpenAndSave)
{
    Start();
    std::string path = WriteFile("named.log", "text\r\n");
    // Opening gives the document the name "named.log", which a frame that adds the document's
    // title would show in its caption.
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
    AfxTestKey('O', AFX_TEST_CONTROL);
    EXPECT_EQ(LogText(), "text\r\n");
    CString caption;
    frame->GetWindowText(caption);
    EXPECT_EQ(caption, "TarnLink");
    // No callback is queued here: the log has had a path since it was opened, so saving writes to
    // that file without asking for a name.
    AfxTestKey('S', AFX_TEST_CONTROL);
    frame->GetWindowText(caption);
    EXPECT_EQ(caption, "TarnLink");
}

TEST_F(MainWindowTest, TheMenusHaveTheirItemsAndStatesAtStart)
{
    Start();
    CMenu* menu = frame->GetMenu();
    // The count is asserted and not just expected, because the loops and submenu lookups below
    // rely on these positions. The same holds for the counts of the popups that follow.
    ASSERT_EQ(menu->GetMenuItemCount(), 6u);
    const char* popups[] = { "&File", "&Edit", "&Connection", "&Script", "&View", "&Help" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(menu->GetMenuString(i), popups[i]);
    CMenu* file = menu->GetSubMenu(0);
    // In these tables a row with the ID 0 and no text is a separator. It takes a position like any
    // other item, so adding or moving one shifts the rows behind it.
    const std::vector<std::pair<UINT, const char*>> fileItems = { { ID_FILE_NEW, "&New Log\tCtrl+N" },
        { ID_FILE_OPEN, "&Open Log...\tCtrl+O" }, { ID_FILE_SAVE, "&Save Log\tCtrl+S" },
        { ID_FILE_SAVE_AS, "Save Log &As..." }, { ID_FILE_SAVE_SESSION_SCRIPT, "Save Session as Scrip&t..." },
        { 0, "" }, { ID_FILE_ASK_BEFORE_DISCARDING, "Ask Before Discarding the &Log" }, { 0, "" },
        { ID_FILE_MRU_FILE1, "Recent File" }, { 0, "" }, { ID_APP_EXIT, "E&xit" } };
    ASSERT_EQ(file->GetMenuItemCount(), fileItems.size());
    for (size_t i = 0; i < fileItems.size(); ++i) {
        EXPECT_EQ(file->GetMenuItemID(static_cast<int>(i)), fileItems[i].first) << i;
        EXPECT_EQ(file->GetMenuString(static_cast<int>(i)), fileItems[i].second) << i;
    }
    CMenu* edit = menu->GetSubMenu(1);
    const std::vector<std::pair<UINT, const char*>> editItems = { { ID_EDIT_UNDO, "&Undo\tCtrl+Z" }, { 0, "" },
        { ID_EDIT_CUT, "Cu&t\tCtrl+X" }, { ID_EDIT_COPY, "&Copy\tCtrl+C" }, { ID_EDIT_PASTE, "&Paste\tCtrl+V" },
        { 0, "" }, { ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A" } };
    ASSERT_EQ(edit->GetMenuItemCount(), editItems.size());
    for (size_t i = 0; i < editItems.size(); ++i) {
        EXPECT_EQ(edit->GetMenuItemID(static_cast<int>(i)), editItems[i].first) << i;
        EXPECT_EQ(edit->GetMenuString(static_cast<int>(i)), editItems[i].second) << i;
    }
    CMenu* connection = menu->GetSubMenu(2);
    // The ID -1 is what GetMenuItemID gives for an item that opens a submenu. Line End stands at
    // index 6, counting the separator before it, and that index fetches its popup below.
    const std::vector<std::pair<UINT, const char*>> connectionItems = { { ID_CONNECTION_MAKE, "&Make Connection..." },
        { ID_CONNECTION_CLOSE, "&Close Connection" }, { ID_CONNECTION_MAKE_TLS, "Make &TLS Connection..." },
        { ID_CONNECTION_START_TLS, "&Start TLS" }, { ID_CONNECTION_LISTEN, "&Listen for a Connection..." }, { 0, "" },
        { static_cast<UINT>(-1), "Line &End" }, { ID_CONNECTION_SEND_ESCAPES, "Send Esc&apes" }, { 0, "" },
        { ID_CONNECTION_TLS_OPTIONS, "TLS &Options..." }, { ID_CONNECTION_VIEW_CERTIFICATE, "&View Certificate..." },
        { ID_CONNECTION_TRUSTED_CERTIFICATES, "Trusted Ce&rtificates..." }, { 0, "" },
        { ID_APP_EXIT, "E&xit TarnLink" } };
    ASSERT_EQ(connection->GetMenuItemCount(), connectionItems.size());
    for (size_t i = 0; i < connectionItems.size(); ++i) {
        EXPECT_EQ(connection->GetMenuItemID(static_cast<int>(i)), connectionItems[i].first) << i;
        EXPECT_EQ(connection->GetMenuString(static_cast<int>(i)), connectionItems[i].second) << i;
    }
    CMenu* lineEnd = connection->GetSubMenu(6);
    ASSERT_NE(lineEnd, nullptr);
    const std::vector<std::pair<UINT, const char*>> lineEndItems
        = { { ID_CONNECTION_LINE_END_CRLF, "&CR LF" }, { ID_CONNECTION_LINE_END_LF, "&LF" },
              { ID_CONNECTION_LINE_END_CR, "C&R" }, { ID_CONNECTION_LINE_END_NONE, "&None" } };
    ASSERT_EQ(lineEnd->GetMenuItemCount(), lineEndItems.size());
    for (size_t i = 0; i < lineEndItems.size(); ++i) {
        EXPECT_EQ(lineEnd->GetMenuItemID(static_cast<int>(i)), lineEndItems[i].first) << i;
        EXPECT_EQ(lineEnd->GetMenuString(static_cast<int>(i)), lineEndItems[i].second) << i;
    }
    EXPECT_EQ(menu->GetSubMenu(3)->GetMenuString(0), "&Open Script...");
    EXPECT_EQ(menu->GetSubMenu(3)->GetMenuString(1), "S&top Script");
    CMenu* view = menu->GetSubMenu(4);
    EXPECT_EQ(view->GetMenuString(0), "&Clear Log Window");
    EXPECT_EQ(view->GetMenuString(1), "Show Con&trol Characters");
    EXPECT_EQ(view->GetMenuString(2), "&Font...");
    EXPECT_EQ(view->GetMenuString(3), "Arrival T&imes");
    EXPECT_EQ(view->GetMenuString(4), "&Break Lines at Each Read");
    EXPECT_EQ(view->GetMenuString(5), "Remember Typed &Lines");
    EXPECT_EQ(view->GetMenuString(6), "Speak &Received Lines");
    EXPECT_EQ(view->GetMenuString(7), "Fin&d...\tCtrl+F");
    EXPECT_EQ(view->GetMenuItemID(8), 0u) << "a separator";
    CMenu* help = menu->GetSubMenu(5);
    EXPECT_EQ(help->GetMenuString(0), "&Help Topics");
    // These two are counted from the end, so the items between Help Topics and the last separator
    // are not compared by text. The states below still fix the number of commands at four.
    EXPECT_EQ(help->GetMenuString(help->GetMenuItemCount() - 2), "") << "a separator";
    EXPECT_EQ(help->GetMenuString(help->GetMenuItemCount() - 1), "&About TarnLink...");

    // No recent file yet: its item grayed, and no session to save as a
    // script. Nothing to undo, cut, copy or select in an empty log; Paste is
    // there for the clipboard's text. Make Connection, Make TLS Connection,
    // Listen, TLS Options, Trusted Certificates and Exit enabled, Close
    // Connection, Start TLS, View Certificate and Stop Script grayed.
    QApplication::clipboard()->setText("x");
    // Read with the separators left out: New, Open, Save and Save As are on, the session script is
    // off, the question is on, the recent file is off and Exit is on.
    EXPECT_EQ(PopupStates(0), "11110101");
    EXPECT_EQ(PopupStates(1), "00010");
    // Line End counts as the sixth digit, a 1, although it only opens a submenu. Without it the
    // string would have ten digits and not eleven.
    EXPECT_EQ(PopupStates(2), "10101111011");
    EXPECT_EQ(PopupStates(3), "10");
    EXPECT_EQ(PopupStates(4), "1111111111");
    EXPECT_EQ(PopupStates(5), "1111");
}

// The text a menu shows for an accelerator, as "Ctrl+N" or "Shift+F6".
std::string KeyText(const ACCEL& accel)
{
    std::string text;
    // The order Ctrl, Alt, Shift is fixed, because the result is compared as text with what the
    // menu shows.
    if (accel.fVirt & FCONTROL)
        text += "Ctrl+";
    if (accel.fVirt & FALT)
        text += "Alt+";
    if (accel.fVirt & FSHIFT)
        text += "Shift+";
    // The function keys have consecutive codes, so VK_F6 minus VK_F1 is 5 and gives "F6". Adding
    // 11 takes the range to F12.
    if (accel.key >= VK_F1 && accel.key <= VK_F1 + 11)
        return text + "F" + std::to_string(accel.key - VK_F1 + 1);
    // The virtual key codes of letters and digits are their ASCII codes, so they can be used as
    // characters directly.
    if ((accel.key >= 'A' && accel.key <= 'Z') || (accel.key >= '0' && accel.key <= '9'))
        return text + static_cast<char>(accel.key);
    // Keys such as Insert, Delete and Backspace end here. The question mark makes a comparison
    // with a menu text that spells out the name fail.
    return text + "?";
}

TEST_F(MainWindowTest, EveryMenuItemWithAnAcceleratorShowsItsKey)
{
    Start();
    HACCEL accelerators = AfxFindAccelerators(IDR_MAINFRAME);
    ASSERT_NE(accelerators, nullptr);
    CMenu* menu = frame->GetMenu();
    int shown = 0;
    for (UINT p = 0; p < menu->GetMenuItemCount(); ++p) {
        CMenu* popup = menu->GetSubMenu(static_cast<int>(p));
        for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
            UINT nID = popup->GetMenuItemID(static_cast<int>(i));
            std::string text = popup->GetMenuString(static_cast<int>(i)).GetString();
            // The key is what follows the tab: "&New Log\tCtrl+N" gives "Ctrl+N", and a text
            // without a tab gives an empty string.
            std::string key = text.find('\t') == std::string::npos ? "" : text.substr(text.find('\t') + 1);
            std::string expected;
            // The first entry with the command decides, so the order of the accelerator table
            // counts. Cut answers to both Ctrl+X and Shift+Delete, and its menu item shows Ctrl+X,
            // so that entry has to come first.
            for (int a = 0; a < accelerators->nCount && expected.empty(); ++a) {
                if (accelerators->pEntries[a].cmd == nID)
                    expected = KeyText(accelerators->pEntries[a]);
            }
            // An item whose command has no accelerator leaves expected empty, so a key shown for
            // nothing fails here as well.
            EXPECT_EQ(key, expected) << text;
            // Adds 1 for an item that shows a key. The total keeps the test from passing when no
            // key was found on either side.
            shown += !key.empty();
        }
    }
    // New, Open, Save, the two panes, the two kinds of help.
    EXPECT_GE(shown, 7);
}

TEST_F(MainWindowTest, EveryCommandOfAKeyCanBeFoundInAMenu)
{
    Start();
    HACCEL accelerators = AfxFindAccelerators(IDR_MAINFRAME);
    ASSERT_NE(accelerators, nullptr);
    CMenu* menu = frame->GetMenu();
    std::set<UINT> inMenus;
    for (UINT p = 0; p < menu->GetMenuItemCount(); ++p) {
        CMenu* popup = menu->GetSubMenu(static_cast<int>(p));
        // Collects the items that stand directly in a popup. A command found only in a nested
        // menu, as those of Line End are, would be reported as missing if it had a key.
        for (UINT i = 0; i < popup->GetMenuItemCount(); ++i)
            inMenus.insert(popup->GetMenuItemID(static_cast<int>(i)));
    }
    for (int a = 0; a < accelerators->nCount; ++a) {
        const ACCEL& accel = accelerators->pEntries[a];
        EXPECT_TRUE(inMenus.count(accel.cmd)) << KeyText(accel) << " is in no menu";
    }
}

TEST_F(MainWindowTest, EachFileMenuItemReachesTheCommandOfItsKey)
{
    Start();
    struct Row {
        const char* name;
        UINT nID;
        std::function<void()> before;
        std::function<bool()> reached;
    };
    CString dialogCaption;
    // The caption is emptied when the row begins, so one left by the row before cannot satisfy the
    // check. Save Log and Save Log As expect the same caption, where that would go unnoticed.
    auto cancelDialog = [&] {
        dialogCaption.Empty();
        AfxOnNextModal([&](CModalDriver& dialog) {
            dialogCaption = dialog.GetCaption();
            dialog.PressButton(IDCANCEL);
        });
    };
    // The order of the rows counts. New Log leaves the log empty and untitled, so Save Log has to
    // ask for a name, and Exit comes last because it destroys the frame the other rows use.
    const std::vector<Row> rows = {
        { "New Log empties the log", ID_FILE_NEW,
            [&] {
                log->AppendText("x");
                AnswerSaveLog(IDNO);
            },
            [&] { return LogText().empty(); } },
        { "Open Log opens the open dialog", ID_FILE_OPEN, cancelDialog,
            [&] { return AfxModalCallbacksLeft() == 0 && dialogCaption == "Open"; } },
        { "Save Log opens the save dialog for an untitled log", ID_FILE_SAVE, cancelDialog,
            [&] { return AfxModalCallbacksLeft() == 0 && dialogCaption == "Save As"; } },
        { "Save Log As opens the save dialog", ID_FILE_SAVE_AS, cancelDialog,
            [&] { return AfxModalCallbacksLeft() == 0 && dialogCaption == "Save As"; } },
        { "Ask Before Discarding the Log turns the question off", ID_FILE_ASK_BEFORE_DISCARDING, [] {},
            [&] { return !CTarnlinkDoc::AsksBeforeDiscarding(); } },
        { "Exit closes the main window", ID_APP_EXIT, [] {}, [&] { return !IsWindow(frameHandle); } },
    };
    for (const Row& row : rows) {
        // The dialog cancelled in the row before gives the activation back late, and the menu bar
        // is to be pressed in an active window.
        ASSERT_TRUE(AfxPumpUntil([&] { return CWnd::GetActiveWindow() == frame; })) << row.name;
        // Queues the answer to a dialog or question ahead of the command that raises it.
        row.before();
        AfxTestPressMenuBar(frame, PopupIndex("&File"));
        ASSERT_TRUE(AfxTestChooseMenuItem(row.nID)) << row.name;
        EXPECT_TRUE(AfxPumpUntil(row.reached, 2000)) << row.name;
    }
}

TEST_F(MainWindowTest, EachEditMenuItemActsOnThePaneTheUserWasInAndGivesItBackTheFocus)
{
    Start();
    struct Row {
        const char* name;
        UINT nID;
        std::function<void()> before;
        std::function<bool()> reached;
    };
    // Each on "abcdef" in the input pane with "bcd" selected, as the keys do.
    const std::vector<Row> rows = {
        { "Cut", ID_EDIT_CUT, [&] { EditSetup(); }, [&] { return InputText() == "aef"; } },
        { "Copy", ID_EDIT_COPY, [&] { EditSetup(); }, [&] { return PastedAtEnd() == "abcdefbcd"; } },
        { "Paste", ID_EDIT_PASTE, [&] { EditSetup("xy"); }, [&] { return InputText() == "axyef"; } },
        { "Undo", ID_EDIT_UNDO, [&] { EditSetup(nullptr, "q"); }, [&] { return InputText() == "abcdef"; } },
        { "Select All", ID_EDIT_SELECT_ALL, [&] { EditSetup(); },
            [&] {
                int start = -1, end = -1;
                input->GetSel(start, end);
                return start == 0 && end == 6;
            } },
    };
    // The focus is asked of the window that holds the pane, which keeps its focus widget even
    // while the window itself is not the active one.
    QWidget* inputWidget = input->GetNativePeer()->widget();
    for (const Row& row : rows) {
        row.before();
        // The press makes the log pane active, as it does for the other menus. An edit command
        // must therefore go back to the pane that was active before the press, and the wait below
        // looks for exactly that.
        AfxTestPressMenuBar(frame, PopupIndex("&Edit"));
        ASSERT_TRUE(AfxTestChooseMenuItem(row.nID)) << row.name;
        // The command runs once the menu has closed.
        EXPECT_TRUE(AfxPumpUntil(
            [&] { return frame->GetActiveView() == input && inputWidget->window()->focusWidget() == inputWidget; },
            2000))
            << row.name;
        // Checked once, after the wait, and not polled: PastedAtEnd changes the text when it is
        // called.
        EXPECT_TRUE(row.reached()) << row.name;
    }

    // From the log pane the menu offers what the log can do: a copy of its
    // selection and all of it, never a cut; a paste goes to the input pane.
    log->AppendText("220 ready\r\n");
    frame->SetActiveView(log, TRUE);
    // Selects the first three characters, "220", which the copy below has to put on the clipboard.
    log->SetSel(0, 3);
    // Undo and Cut are off, while Copy, Paste and Select All are on.
    EXPECT_EQ(PopupStates(PopupIndex("&Edit")), "00111");
    AfxTestPressMenuBar(frame, PopupIndex("&Edit"));
    ASSERT_TRUE(AfxTestChooseMenuItem(ID_EDIT_COPY));
    EXPECT_TRUE(AfxPumpUntil([] { return QApplication::clipboard()->text() == "220"; }, 2000));
    // Emptied first, so that the input pane holds the pasted "220" and nothing else.
    input->SetWindowText("");
    frame->SetActiveView(log, TRUE);
    AfxTestPressMenuBar(frame, PopupIndex("&Edit"));
    ASSERT_TRUE(AfxTestChooseMenuItem(ID_EDIT_PASTE));
    EXPECT_TRUE(AfxPumpUntil([&] { return InputText() == "220"; }, 2000));

    // A key after a menu that closed unused acts on the pane it is typed in.
    frame->SetActiveView(input, TRUE);
    input->SetWindowText("abc");
    AfxTestPressMenuBar(frame, PopupIndex("&Edit"));
    // Opening the menu made the log pane active, and closing it without a choice leaves it so.
    // Ctrl+A then has to select in the log and not in the input pane that was remembered for the
    // menu.
    AfxTestCloseMenus();
    AfxTestKey('A', AFX_TEST_CONTROL);
    int start = -1, end = -1;
    log->GetSel(start, end);
    // A selection as long as the log's text means that all of it was selected.
    EXPECT_EQ(end - start, static_cast<int>(LogText().size()));
}

TEST_F(MainWindowTest, TheFileMenuOffersTheRecentFilesNewestFirstAndOpensThem)
{
    Start();
    std::string first = WriteFile("first.log", "first\r\n");
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // six letters, the zero byte, CR and LF make 9.
    std::string second = WriteFile("second & more.log", std::string("second\0\r\n", 9));
    for (const std::string& path : { first, second }) {
        AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
        AfxTestKey('O', AFX_TEST_CONTROL);
    }
    ASSERT_EQ(LogText(), std::string("second\0\r\n", 9));

    // Leaves the File menu open on return, so that an item can be chosen straight after the list
    // was read. Where nothing is chosen, the caller closes the menu.
    auto recentItems = [&] {
        AfxTestPressMenuBar(frame, PopupIndex("&File"));
        CMenu* file = frame->GetMenu()->GetSubMenu(PopupIndex("&File"));
        std::vector<std::string> items;
        for (UINT i = 0; i < file->GetMenuItemCount(); ++i) {
            UINT nID = file->GetMenuItemID(static_cast<int>(i));
            // The grayed "Recent File" of an empty list has the first ID of the range, so the
            // enabled state is what separates it from a real entry.
            if (nID >= ID_FILE_MRU_FILE1 && nID <= ID_FILE_MRU_FILE16 && file->IsItemEnabled(static_cast<int>(i)))
                items.push_back(file->GetMenuString(static_cast<int>(i)).GetString());
        }
        return items;
    };
    // A '&' in a path is shown as itself, not as a mnemonic.
    std::string secondShown = second;
    secondShown.replace(secondShown.find('&'), 1, "&&");
    EXPECT_EQ(recentItems(), (std::vector<std::string> { "&1 " + secondShown, "&2 " + first }));
    // The first ID plus 1 is the second entry, first.log. Opening it moves it to the top, so the
    // next list shows the two the other way round with new numbers.
    ASSERT_TRUE(AfxTestChooseMenuItem(ID_FILE_MRU_FILE1 + 1));
    EXPECT_TRUE(AfxPumpUntil([&] { return LogText() == "first\r\n"; })) << LogText();
    EXPECT_EQ(recentItems(), (std::vector<std::string> { "&1 " + first, "&2 " + secondShown }));
    AfxTestCloseMenus();

    // A file that is gone is reported, and leaves the list.
    std::filesystem::remove(second);
    // Queued before the choice, which raises the box. The second entry is now the removed file,
    // and after the failure the open log must still hold its text.
    AnswerBoxes(1);
    AfxTestPressMenuBar(frame, PopupIndex("&File"));
    ASSERT_TRUE(AfxTestChooseMenuItem(ID_FILE_MRU_FILE1 + 1));
    EXPECT_TRUE(AfxPumpUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(LogText(), "first\r\n");
    EXPECT_EQ(recentItems(), (std::vector<std::string> { "&1 " + first }));
    AfxTestCloseMenus();
}

TEST_F(MainWindowTest, EveryAcceleratorReachesItsCommand)
{
    Start();
    struct Row {
        const char* name;
        UINT key;
        UINT modifiers;
        std::function<void()> before;
        std::function<bool()> reached;
    };
    // Some rows build on the one before. Shift+F6 needs the log pane that F6 left focused, and F1
    // first sends Escape to leave the help mode that Shift+F1 began. Ctrl+N comes before Ctrl+S,
    // so the log is untitled and saving has to open a dialog.
    const std::vector<Row> rows = {
        { "Ctrl+N empties the log", 'N', AFX_TEST_CONTROL,
            [&] {
                log->AppendText("x");
                AnswerSaveLog(IDNO);
            },
            [&] { return LogText().empty(); } },
        { "Ctrl+O opens the open dialog", 'O', AFX_TEST_CONTROL,
            [&] { AfxOnNextModal([](CModalDriver& dialog) { dialog.PressButton(IDCANCEL); }); },
            [&] { return AfxModalCallbacksLeft() == 0; } },
        { "Ctrl+S opens the save dialog", 'S', AFX_TEST_CONTROL,
            [&] { AfxOnNextModal([](CModalDriver& dialog) { dialog.PressButton(IDCANCEL); }); },
            [&] { return AfxModalCallbacksLeft() == 0; } },
        // The edit keys, each on "abcdef" in the input pane with "bcd" selected.
        { "Ctrl+X cuts", 'X', AFX_TEST_CONTROL, [&] { EditSetup(); }, [&] { return InputText() == "aef"; } },
        { "Shift+Delete cuts", VK_DELETE, AFX_TEST_SHIFT, [&] { EditSetup(); }, [&] { return InputText() == "aef"; } },
        { "Ctrl+C copies", 'C', AFX_TEST_CONTROL, [&] { EditSetup(); }, [&] { return PastedAtEnd() == "abcdefbcd"; } },
        { "Ctrl+Insert copies", VK_INSERT, AFX_TEST_CONTROL, [&] { EditSetup(); },
            [&] { return PastedAtEnd() == "abcdefbcd"; } },
        { "Ctrl+V pastes", 'V', AFX_TEST_CONTROL, [&] { EditSetup("xy"); }, [&] { return InputText() == "axyef"; } },
        { "Shift+Insert pastes", VK_INSERT, AFX_TEST_SHIFT, [&] { EditSetup("xy"); },
            [&] { return InputText() == "axyef"; } },
        { "Ctrl+Z undoes", 'Z', AFX_TEST_CONTROL, [&] { EditSetup(nullptr, "q"); },
            [&] { return InputText() == "abcdef"; } },
        { "Alt+Backspace undoes", VK_BACK, AFX_TEST_ALT, [&] { EditSetup(nullptr, "q"); },
            [&] { return InputText() == "abcdef"; } },
        { "F6 moves to the other pane", VK_F6, 0, [&] { input->SetFocus(); }, [&] { return CWnd::GetFocus() == log; } },
        { "Shift+F6 moves back", VK_F6, AFX_TEST_SHIFT, [] {}, [&] { return CWnd::GetFocus() == input; } },
        { "Shift+F1 starts the help mode", VK_F1, AFX_TEST_SHIFT, [] {},
            [&] { return MessagePane() == "Select an object on which to get Help"; } },
        { "F1 shows the main window's help", VK_F1, 0, [] { AfxTestKey(VK_ESCAPE); },
            [&] { return AfxHelpContextShown() == HID_BASE_RESOURCE + IDR_MAINFRAME; } },
    };
    for (const Row& row : rows) {
        // A dialog of the row before hands the activation back in its own time.
        ASSERT_TRUE(AfxPumpUntil([&] { return CWnd::GetActiveWindow() == frame; })) << row.name;
        row.before();
        AfxTestKey(row.key, row.modifiers);
        // The time limit turns a key that does nothing into a failure that names the row.
        EXPECT_TRUE(AfxPumpUntil(row.reached, 2000)) << row.name;
    }
}

TEST_F(MainWindowTest, TheAboutBoxShowsTheVersionAndClosesWithOkEscapeAndTheCloseBox)
{
    Start();
    for (int way = 0; way < 3; ++way) {
        // Declared inside the loop, so a round in which no box opened compares empty texts and not
        // those of the round before.
        CString caption;
        CString text;
        AfxOnNextModal([&](CModalDriver& dialog) {
            caption = dialog.GetCaption();
            text = dialog.GetText();
            if (way == 0)
                dialog.PressButton(IDOK);
            else if (way == 1)
                dialog.PressEscape();
            else
                dialog.PressCloseBox();
        });
        MenuCommand(ID_APP_ABOUT);
        EXPECT_EQ(caption, "About TarnLink");
        // The version is looked for anywhere in the dialog's text, as GetText gives more than the
        // one line.
        EXPECT_NE(text.Find("TarnLink Version 1.3"), -1) << text.GetString();
        EXPECT_EQ(AfxModalCallbacksLeft(), 0);
    }
}

TEST_F(MainWindowTest, HelpTopicsShowTheContents)
{
    Start();
    MenuCommand(ID_HELP_FINDER);
    EXPECT_TRUE(AfxPumpUntil([] { return AfxHelpContextShown() == HID_CONTENTS; }));
    EXPECT_NE(AfxHelpTextShown().Find("TarnLink"), -1);
    // Follows a link by its text. The topic it leads to has the resource base plus the ID of the
    // connect dialog, in the way the main window's topic is the base plus IDR_MAINFRAME.
    EXPECT_TRUE(AfxHelpClickLink("Make Host Connection"));
    EXPECT_TRUE(AfxPumpUntil([] { return AfxHelpContextShown() == HID_BASE_RESOURCE + IDD_CONNECT; }));
}

TEST_F(MainWindowTest, StartedWithAFileTheLogShowsItsBytes)
{
    // The 20 bytes are 11 letters and blanks, CR, LF, a zero byte and "and on". The log has to
    // show what follows the zero byte too.
    std::string path = WriteFile("start.log", std::string("from a file\r\n\0and on", 20));
    Start({ path });
    EXPECT_EQ(LogText(), std::string("from a file\r\n\0and on", 20));
}

TEST_F(MainWindowTest, StartedWithAFileThatCannotBeOpenedItSaysSoOverTheWindowWhichStaysWithAnEmptyLog)
{
    std::string missing = (profileDir / "missing.log").string();
    bool windowShown = false;
    // Queued before Start, because the box comes up while the application is still starting. For
    // the same reason the window is asked for through AfxGetMainWnd, and its visibility is noted
    // while the box is open.
    AfxOnNextModal([&](CModalDriver& box) {
        CWnd* pMainWnd = AfxGetMainWnd();
        windowShown = pMainWnd && pMainWnd->IsWindowVisible();
        boxes.push_back(box.GetText().str());
        box.PressButton(IDOK);
    });
    Start({ missing });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot open the document " + missing + ": there is no such file.");
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(LogText(), "");
    // The document must not take on the name or path of the file it could not open, or a later
    // save would write there without asking.
    EXPECT_EQ(log->GetDocument()->GetTitle(), "Untitled");
    EXPECT_TRUE(log->GetDocument()->GetPathName().IsEmpty());
    EXPECT_FALSE(log->GetDocument()->IsModified());
}

} // namespace
