// What a screen reader reads of the windows, through the toolkit's
// accessibility interfaces in this process: names, roles, the labels of the
// connect dialog's boxes, the log's text.

#include "support/app/TarnlinkFixture.h"

#include "framework/MessageBox.h"
#include "framework/private/DisplayText.h"
#include "framework/private/log/LogView.h"
#include "framework/private/log/LogViewAccessible.h"
#include "framework/private/log/LogViewAccessibleIndex.h"
#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>

#include <functional>
#include <map>

namespace {

// Null when the window, its native peer or the peer's widget is missing, so a caller that wants a
// readable failure asserts before using the result. Qt keeps the interface in its own cache;
// callers must not delete it.
QAccessibleInterface* Accessible(CWnd* pWnd)
{
    QWidget* widget = pWnd && pWnd->GetNativePeer() ? pWnd->GetNativePeer()->widget() : nullptr;
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

// Every interface below root, depth first.
void ForEachDescendant(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit)
{
    // Null children are skipped, so visit may use its argument unchecked. The root itself is not
    // passed to visit.
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* child = root->child(i)) {
            visit(child);
            ForEachDescendant(child, visit);
        }
    }
}

// Both texts are compared raw, with the ampersand of the access key and, after a tab, the
// shortcut: "Fin&d...\tCtrl+F" matches, "Find..." does not. Null if there is no such item, so a
// reworded menu shows up as a null action in the tests.
QAction* MenuAction(CMainFrame* frame, const QString& popup, const QString& item)
{
    auto* window = qobject_cast<QMainWindow*>(frame->GetNativePeer()->widget());
    for (QAction* top : window->menuBar()->actions()) {
        if (top->text() != popup || !top->menu())
            continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->text() == item)
                return action;
        }
    }
    return nullptr;
}

using AccessibilityTest = TarnlinkFixture;

TEST_F(AccessibilityTest, TheLogsTextReadsAsQtWouldReadItWholeAtEveryKindOfCharacterAndBlock)
{
    Start();
    // Lines of every kind of byte the display decodes differently: ASCII, CR
    // LF and a lone CR (no character), NUL, two-, three- and four-byte UTF-8
    // (the last two units), bytes that are not UTF-8 (one character each),
    // and a sequence cut short. Enough of them to cross several blocks of the
    // index at every place within a line.
    const std::string pieces[] = { "250 OK\r\n",
        "caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC"
        "5\r\n",
        "a\rb\0c\r\n", "\xF0\x9F\x98\x80 smile, twice \xF0\x9F\x98\x80\n", "bad \xFF\xFE cut \xE2\x82\r\n",
        "Subject: words, words. And a sentence!\r\n" };
    // There are six pieces and seven lengths of padding (0 to 6), so 42 rounds go by before a
    // pairing repeats. Piece 0 comes first with no x, then at i = 6 with six of them, then at i =
    // 12 with five. This shifts where the pieces fall against the edges of the blocks.
    std::string bytes;
    for (size_t i = 0; bytes.size() < 3 * afx::LogCharacterIndex::kBlockBytes + 1000; ++i)
        bytes += pieces[i % std::size(pieces)] + std::string(i % 7, 'x');
    bytes += "no line break at the end";
    // The offsets below count from the start of shown, so the log must hold these bytes and
    // nothing before them.
    log->SetWindowText(nullptr);
    log->AppendText(bytes.data(), bytes.size());

    const QString shown = afx::DecodeForDisplay(bytes.data(), bytes.size()).text;
    // What a screen reader would get from the log if it answered by copying its
    // whole text, as Qt's own reading does.
    const afx::TextOfString whole(shown);
    QAccessibleTextInterface* text = Accessible(log)->textInterface();
    ASSERT_NE(text, nullptr);
    // Both sides count UTF-16 units, so a four-byte character counts as two. If the totals
    // differed, the offsets below would point at different characters in the two texts, hence an
    // assertion that stops the test.
    ASSERT_EQ(text->characterCount(), shown.size());
    const int count = static_cast<int>(shown.size());
    // The offset equal to count is past the last character but still a valid caret position, so it
    // is tried too.
    std::vector<int> offsets { 0, count - 1, count };
    for (int o = 1; o < count; o += 331)
        offsets.push_back(o);
    // Blocks are measured in bytes and offsets in characters, and a block has fewer characters
    // than bytes wherever a sequence of several bytes or a CR LF is shown; the step is therefore
    // shorter than a block. It must stay positive, so kBlockBytes has to be above 2000. Each stop
    // adds up to twelve offsets, from o - 6 to o + 5; repeated ones do no harm.
    for (int o = 0; o < count; o += static_cast<int>(afx::LogCharacterIndex::kBlockBytes) - 2000) {
        for (int near = std::max(0, o - 6); near < std::min(count, o + 6); ++near)
            offsets.push_back(near);
    }
    using Reading = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
    // Pointers to members of the interface class let one loop put the same three questions to the
    // reference text and to the log's own interface.
    const Reading readings[] = { &QAccessibleTextInterface::textAtOffset, &QAccessibleTextInterface::textBeforeOffset,
        &QAccessibleTextInterface::textAfterOffset };
    // Compares the range as well as the text: in a log of repeating lines the right words could
    // come from the wrong place. The offset and boundary go into the message, since one call makes
    // six checks.
    auto readsAlike = [&](const QAccessibleTextInterface& expected, QAccessibleTextInterface& actual, int o,
                          QAccessible::TextBoundaryType boundary) {
        for (Reading read : readings) {
            int wantStart = 0, wantEnd = 0, gotStart = 0, gotEnd = 0;
            const QString want = (expected.*read)(o, boundary, &wantStart, &wantEnd);
            const QString got = (actual.*read)(o, boundary, &gotStart, &gotEnd);
            EXPECT_EQ(got, want) << o << " boundary " << boundary;
            EXPECT_EQ(std::make_pair(gotStart, gotEnd), std::make_pair(wantStart, wantEnd))
                << o << " boundary " << boundary;
        }
    };
    for (int o : offsets) {
        // An offset on the second half of a pair reads the pair.
        if (o < count && shown[o].isLowSurrogate())
            continue;
        // The slice is up to 40 units long and grows by one when its end would split a surrogate
        // pair: if shown[o + 40] is a second half, it ends at o + 41. Half a pair has no proper
        // UTF-8 form to compare. At o == count the slice is empty.
        int until = std::min(count, o + 40);
        if (until < count && shown[until].isLowSurrogate())
            ++until;
        EXPECT_EQ(text->text(o, until).toStdString(), shown.mid(o, until - o).toStdString()) << o;
        int start = 0, end = 0;
        // The run of attributes reported must contain the offset, with its end exclusive. At the
        // very end of the text no run can reach beyond the offset, so there the start alone is
        // checked.
        text->attributes(o, &start, &end);
        EXPECT_TRUE(start <= o && (o < end || o == count)) << o << " in [" << start << "," << end << ")";
        readsAlike(whole, *text, o, QAccessible::LineBoundary);
    }
    // Words and characters at every offset of the first lines, where Qt's
    // own reading of the whole text (which looks through all of it for each
    // answer) is quick enough to compare with.
    const int head = static_cast<int>(shown.indexOf(QLatin1Char('\n'), 2000)) + 1;
    // Two lines more, for what comes after the head's last line.
    const afx::TextOfString start(
        shown.left(shown.indexOf(QLatin1Char('\n'), shown.indexOf(QLatin1Char('\n'), head) + 1)));
    // head is one past the first line break found at or after offset 2000, so this loop covers
    // whole lines and at least 2001 offsets.
    for (int o = 0; o < head; ++o) {
        if (shown[o].isLowSurrogate())
            continue;
        for (auto boundary : { QAccessible::WordBoundary, QAccessible::CharBoundary, QAccessible::SentenceBoundary })
            readsAlike(start, *text, o, boundary);
    }
    // The closing words are 24 characters long. They check that the last line is complete although
    // no line break ends it.
    EXPECT_EQ(text->text(count - 24, count), QStringLiteral("no line break at the end"));
}

TEST_F(AccessibilityTest, NoAnswerCarriesMoreThanAMebibyte)
{
    Start();
    // Two mebibytes of three-byte characters: a request for the whole text
    // gets its first mebibyte in UTF-8, the value its last.
    std::string bytes;
    // Rounding down gives 699,050 characters, 2,097,150 bytes in UTF-8. Each is a single UTF-16
    // unit, so the character count is that same number.
    for (int i = 0; i < (2 << 20) / 3; ++i)
        bytes += "\xE2\x82\xAC";
    log->AppendText(bytes.data(), bytes.size());
    QAccessibleInterface* pane = Accessible(log);
    const int count = pane->textInterface()->characterCount();
    EXPECT_EQ(count, (2 << 20) / 3);
    const QString all = pane->textInterface()->text(0, count);
    // A mebibyte is 1,048,576 bytes, which three does not divide. The longest answer of whole
    // characters has 349,525 of them, 1,048,575 bytes; the next check wants more than 1,048,573,
    // so an answer even one character shorter fails.
    EXPECT_LE(all.toUtf8().size(), 1 << 20);
    EXPECT_GT(all.toUtf8().size(), (1 << 20) - 3);
    // A cut inside a character would leave a replacement character at the end, which this
    // comparison with a run of the same character would catch.
    EXPECT_EQ(all, QString(all.size(), QChar(0x20AC)));
    EXPECT_LE(pane->text(QAccessible::Value).toUtf8().size(), 1 << 20);
}

TEST_F(AccessibilityTest, MenuItemsAreNamedWithoutTheirShortcutWhichIsTheirKeyBinding)
{
    Start();
    struct Row {
        const char* popup;
        const char* item;
        const char* name;
        const char* binding;
    };
    // The name loses the ampersand and all from the tab on; the binding is the part after the tab.
    // "Save Log &As..." has no tab, so its access key is reported instead, as Alt+A.
    for (const Row& row : { Row { "&File", "&New Log\tCtrl+N", "New Log", "Ctrl+N" },
             Row { "&File", "Save Log &As...", "Save Log As...", "Alt+A" },
             Row { "&View", "Fin&d...\tCtrl+F", "Find...", "Ctrl+F" },
             Row { "&View", "&Previous Pane\tShift+F6", "Previous Pane", "Shift+F6" },
             Row { "&Help", "What's &This?\tShift+F1", "What's This?", "Shift+F1" } }) {
        QAction* action = MenuAction(frame, row.popup, row.item);
        ASSERT_NE(action, nullptr) << row.item;
        // Asked of the action, not of a widget, because a menu item has no widget of its own.
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(action);
        ASSERT_NE(item, nullptr) << row.item;
        EXPECT_EQ(item->role(), QAccessible::MenuItem);
        EXPECT_EQ(item->text(QAccessible::Name), QString::fromUtf8(row.name));
        ASSERT_NE(item->actionInterface(), nullptr);
        EXPECT_EQ(item->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
            QStringList { QString::fromUtf8(row.binding) })
            << row.item;
    }

    // The View menu's check items, before the menu was ever opened.
    for (const auto& [item, checked] : { std::pair { "Arrival T&imes", false }, { "Speak &Received Lines", true } }) {
        // The expected states are the defaults of a fresh profile: arrival times off, speaking on.
        QAccessibleInterface* check = QAccessible::queryAccessibleInterface(MenuAction(frame, "&View", item));
        EXPECT_EQ(check->role(), QAccessible::CheckBox) << item;
        const QAccessible::State state = check->state();
        EXPECT_TRUE(state.checkable) << item;
        EXPECT_EQ(static_cast<bool>(state.checked), checked) << item;
    }
}

TEST_F(AccessibilityTest, NoTwoItemsOfAMenuShareAnAccessKey)
{
    Start();
    auto* window = qobject_cast<QMainWindow*>(frame->GetNativePeer()->widget());
    for (QAction* top : window->menuBar()->actions()) {
        // A new map for each popup: the same letter may serve in two different menus. Submenus are
        // not entered.
        std::map<QChar, QString> keys;
        for (QAction* action : top->menu()->actions()) {
            const QString text = action->text();
            // Items without an access key, separators among them, have no mark and are passed
            // over, as is a mark with nothing after it.
            const qsizetype mark = text.indexOf(QLatin1Char('&'));
            if (mark < 0 || mark + 1 >= text.size())
                continue;
            // Lower case, because access keys ignore case: "&As" and "&about" would clash. When
            // the key is taken, emplace leaves the map alone and returns the earlier entry, which
            // the message then names.
            const auto [at, added] = keys.emplace(text[mark + 1].toLower(), text);
            EXPECT_TRUE(added) << top->text().toStdString() << ": " << text.toStdString() << " and "
                               << at->second.toStdString();
        }
    }
}

TEST_F(AccessibilityTest, SpeakReceivedLinesIsOnAtFirstAndKeptInTheProfile)
{
    Start();
    // The default passed in matters in these three reads. Here 1 also stands for a value not
    // stored yet; after the first command the default is still 1, so a 0 must have been written;
    // the last read defaults to 0, so its 1 must have been written too.
    EXPECT_EQ(app->GetProfileInt("View", "SpeakReceivedLines", 1), 1);
    MenuCommand(ID_VIEW_SPEAK_RECEIVED);
    EXPECT_EQ(app->GetProfileInt("View", "SpeakReceivedLines", 1), 0);
    MenuCommand(ID_VIEW_SPEAK_RECEIVED);
    EXPECT_EQ(app->GetProfileInt("View", "SpeakReceivedLines", 0), 1);
}

TEST_F(AccessibilityTest, ABoxsStaticsAreItsDescriptionAndLabelNoButton)
{
    Start();
    QString description;
    QString okName;
    // Starts as true so that the test fails if the handler below never runs.
    bool okLabelled = true;
    // Set up before the command, since the box runs its own loop inside MenuCommand and the
    // handler is called from there. What it reads is kept in the locals and checked once the box
    // has closed.
    AfxOnNextModal([&](CModalDriver& box) {
        QWidget* window = box.GetDlgItem(IDOK)->GetNativePeer()->widget()->window();
        description = QAccessible::queryAccessibleInterface(window)->text(QAccessible::Description);
        QAccessibleInterface* ok = Accessible(box.GetDlgItem(IDOK));
        okName = ok->text(QAccessible::Name);
        okLabelled = !ok->relations(QAccessible::Label).isEmpty();
        box.PressEnter();
    });
    MenuCommand(ID_APP_ABOUT);
    EXPECT_TRUE(description.startsWith(QStringLiteral("TarnLink Version 1.3\n"))) << description.toStdString();
    EXPECT_EQ(okName, QStringLiteral("OK"));
    EXPECT_FALSE(okLabelled);

    // A message box likewise.
    AfxOnNextModal([&](CModalDriver& box) {
        // Overwrites the About box's description; were this handler not run, the old text would
        // fail the comparison below.
        description
            = QAccessible::queryAccessibleInterface(QApplication::activeModalWidget())->text(QAccessible::Description);
        box.PressEnter();
    });
    AfxMessageBox("The connection could not be made.\nNo answer.");
    EXPECT_EQ(description, QStringLiteral("The connection could not be made.\nNo answer."));
}

TEST_F(AccessibilityTest, CtrlTabLeavesTheInputPaneWhereTabIsTyped)
{
    Start();
    frame->SetActiveView(input, TRUE);
    QWidget* inputWidget = input->GetNativePeer()->widget();
    QWidget* logWidget = log->GetNativePeer()->widget();
    // Focus may arrive only as events are handled, and the key goes to whichever widget has it, so
    // the test waits before typing.
    ASSERT_TRUE(AfxPumpUntil([&] { return inputWidget->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(InputText(), "\t");
    const Qt::KeyboardModifiers leaving[] = { Qt::ControlModifier, Qt::ControlModifier | Qt::ShiftModifier };
    // With two panes, forward and backward both lead from the input to the log.
    for (Qt::KeyboardModifiers modifiers : leaving) {
        // The pass before left the focus in the log, so each pass starts by going back to the
        // input pane.
        frame->SetActiveView(input, TRUE);
        ASSERT_TRUE(AfxPumpUntil([&] { return inputWidget->hasFocus(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        EXPECT_TRUE(logWidget->hasFocus()) << modifiers;
        // The frame's own idea of the active view must follow the toolkit's focus, or commands
        // would go to the pane just left.
        EXPECT_EQ(frame->GetActiveView(), log);
    }
    // Still the one tab typed at the start: neither key combination added another.
    EXPECT_EQ(InputText(), "\t");
}

TEST_F(AccessibilityTest, TheHelpTopicIsANamedTextWithACaretAndEscapeClosesTheWindow)
{
    Start();
    MenuCommand(ID_HELP_FINDER);
    QTextBrowser* topic = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == QStringLiteral("TarnLink Help"))
            topic = window->findChild<QTextBrowser*>();
    }
    ASSERT_NE(topic, nullptr);
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(topic);
    ASSERT_NE(text->textInterface(), nullptr);
    EXPECT_FALSE(text->text(QAccessible::Name).isEmpty());
    // This flag is what gives a read-only text browser a caret that the arrow keys can move.
    EXPECT_TRUE(topic->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    int start = 0, end = 0;
    EXPECT_FALSE(text->textInterface()->textAtOffset(0, QAccessible::LineBoundary, &start, &end).isEmpty());
    // The accessible name changes with the topic shown. It is kept here so that the next command,
    // which shows another topic in the same browser, can be seen to have taken effect.
    const QString contents = text->text(QAccessible::Name);
    MenuCommand(ID_HELP);
    EXPECT_TRUE(AfxPumpUntil([&] { return text->text(QAccessible::Name) != contents; })) << contents.toStdString();
    QWidget* window = topic->window();
    // The key goes to the focused widget of the whole application, so Escape would reach the main
    // window if the help window were not active yet.
    ASSERT_TRUE(AfxPumpUntil([&] { return window->isActiveWindow(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The window is still used after it has closed, so closing must hide it and not delete it.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AccessibilityTest, ThePanesAreNamedAndTheLogsTextIsReadThroughTheTextInterface)
{
    Start();
    log->AppendText("TarnLink Status>Connection made OK (code 5)\r\n");
    struct Row {
        CWnd* pane;
        const char* name;
        QAccessible::Role role;
    };
    for (const Row& row :
        { Row { log, "Log", QAccessible::EditableText }, Row { input, "Input", QAccessible::EditableText } }) {
        QAccessibleInterface* pane = Accessible(row.pane);
        ASSERT_NE(pane, nullptr) << row.name;
        EXPECT_EQ(pane->text(QAccessible::Name), QString::fromLatin1(row.name));
        EXPECT_FALSE(pane->text(QAccessible::Description).isEmpty()) << row.name;
        EXPECT_EQ(pane->role(), row.role) << row.name;
    }
    // Both panes have the role of editable text; the read-only state is what tells a screen reader
    // that the log cannot be typed into.
    EXPECT_TRUE(Accessible(log)->state().readOnly);
    EXPECT_FALSE(Accessible(input)->state().readOnly);
    QAccessibleTextInterface* text = Accessible(log)->textInterface();
    ASSERT_NE(text, nullptr);
    const std::string read = text->text(0, text->characterCount()).toStdString();
    EXPECT_EQ(read.substr(0, read.find_first_of("\r\n")), "TarnLink Status>Connection made OK (code 5)") << read;
}

TEST_F(AccessibilityTest, TheLogsValueIsItsEndWhenTheLogIsLarge)
{
    Start();
    // Two megabytes of lines: the value reads the last megabyte of characters,
    // the text interface all of them.
    std::string line(62, 'x');
    line += "\r\n";
    std::string bytes;
    for (int i = 0; i < (2 << 20) / 64; ++i)
        bytes += line;
    // Overwrites the last four x's, just before the final CR LF, so the length stays the same and
    // the end can be told from the other lines.
    bytes.replace(bytes.size() - 6, 4, "LAST");
    log->AppendText(bytes.c_str());
    QAccessibleInterface* pane = Accessible(log);
    ASSERT_NE(pane, nullptr);
    QString value = pane->text(QAccessible::Value);
    EXPECT_EQ(value.size(), 1 << 20);
    EXPECT_TRUE(value.endsWith(QStringLiteral("LAST\n"))) << value.right(8).toStdString();
    // A CR LF reads as one line break.
    const int lines = (2 << 20) / 64;
    // 2,097,152 bytes less one for each of the 32,768 lines leaves 2,064,384 characters. The limit
    // on the value does not lower this count.
    EXPECT_EQ(pane->textInterface()->characterCount(), static_cast<int>(bytes.size()) - lines);
}

TEST_F(AccessibilityTest, TheStatusBarIsAStatusBarThatReadsItsPanes)
{
    Start();
    QAccessibleInterface* bar = Accessible(frame->GetMessageBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::StatusBar);
    QStringList texts;
    // The panes may lie at any depth below the bar, so the names of all descendants are gathered
    // and the two idle texts looked for among them.
    ForEachDescendant(bar, [&](QAccessibleInterface* child) { texts << child->text(QAccessible::Name); });
    EXPECT_TRUE(texts.contains(QStringLiteral("For Help, press F1"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("No connection"))) << texts.join('|').toStdString();
}

TEST_F(AccessibilityTest, EachLabelOfTheConnectDialogNamesTheBoxBesideIt)
{
    Start();
    struct Labelled {
        int nID;
        QString name;
        QString label;
    };
    std::vector<Labelled> found;
    QStringList labelsOfOthers;
    AfxOnNextModal([&](CModalDriver& dialog) {
        for (int nID : { IDC_HOST, IDC_PORT, IDC_CLEAR_WINDOW, IDC_CONNECT_HELP, IDOK, IDCANCEL }) {
            QAccessibleInterface* control = Accessible(dialog.GetDlgItem(nID));
            ASSERT_NE(control, nullptr) << nID;
            // Each relation is a pair of the other interface and the kind of relation; the first
            // half is the label itself.
            const auto labels = control->relations(QAccessible::Label);
            const QString label = labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
            // The two edit boxes are kept for the checks below. The check box and the buttons
            // carry their own text, and a label given to one of them would make a screen reader
            // read the wrong words.
            if (nID == IDC_HOST || nID == IDC_PORT)
                found.push_back({ nID, control->text(QAccessible::Name), label });
            else if (!label.isEmpty())
                labelsOfOthers << label;
        }
        // Leaves the dialog without connecting.
        dialog.PressEscape();
    });
    MenuCommand(ID_CONNECTION_MAKE);
    // Guards the indexing below and fails if the handler did not run to its end for both boxes.
    ASSERT_EQ(found.size(), 2u);
    // The name drops the colon that the label shows.
    EXPECT_EQ(found[0].name, QStringLiteral("Host"));
    EXPECT_EQ(found[0].label, QStringLiteral("Host:"));
    EXPECT_EQ(found[1].name, QStringLiteral("Port"));
    EXPECT_EQ(found[1].label, QStringLiteral("Port:"));
    EXPECT_TRUE(labelsOfOthers.isEmpty()) << labelsOfOthers.join('|').toStdString();
}

TEST_F(AccessibilityTest, TheHelpWindowIsAFrameWithNamedButtons)
{
    Start();
    MenuCommand(ID_HELP_FINDER);
    QWidget* help = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == QStringLiteral("TarnLink Help"))
            help = window;
    }
    ASSERT_NE(help, nullptr);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(help);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("TarnLink Help"));
    QStringList buttons;
    ForEachDescendant(window, [&](QAccessibleInterface* child) {
        if (child->role() == QAccessible::Button || child->role() == QAccessible::PushButton)
            buttons << child->text(QAccessible::Name);
    });
    // The whole list is compared, so a button that is extra, unnamed or out of order fails as
    // well.
    EXPECT_EQ(buttons, (QStringList { "Contents", "Back", "Forward" }));
    // The tests find this window by its title among the visible ones, so none is left open.
    help->close();
}

} // namespace
