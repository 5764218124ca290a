// What a screen reader reads of the windows, through the toolkit's
// accessibility interfaces in this process: names, roles, the labels of the
// connect dialog's boxes, the log's text.

#include "support/app/TarnlinkFixture.h"

#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"

#include <QAccessible>
#include <QApplication>
#include <QWidget>

#include <functional>

namespace {

QAccessibleInterface* Accessible(CWnd* pWnd)
{
    QWidget* widget = pWnd && pWnd->GetNativePeer() ? pWnd->GetNativePeer()->widget() : nullptr;
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

// Every interface below root, depth first.
void ForEachDescendant(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit)
{
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* child = root->child(i)) {
            visit(child);
            ForEachDescendant(child, visit);
        }
    }
}

using AccessibilityTest = TarnlinkFixture;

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
    bytes.replace(bytes.size() - 6, 4, "LAST");
    log->AppendText(bytes.c_str());
    QAccessibleInterface* pane = Accessible(log);
    ASSERT_NE(pane, nullptr);
    QString value = pane->text(QAccessible::Value);
    EXPECT_EQ(value.size(), 1 << 20);
    EXPECT_TRUE(value.endsWith(QStringLiteral("LAST\n"))) << value.right(8).toStdString();
    // A CR LF reads as one line break.
    const int lines = (2 << 20) / 64;
    EXPECT_EQ(pane->textInterface()->characterCount(), static_cast<int>(bytes.size()) - lines);
}

TEST_F(AccessibilityTest, TheStatusBarIsAStatusBarThatReadsItsPanes)
{
    Start();
    QAccessibleInterface* bar = Accessible(frame->GetMessageBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::StatusBar);
    QStringList texts;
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
            const auto labels = control->relations(QAccessible::Label);
            const QString label = labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
            if (nID == IDC_HOST || nID == IDC_PORT)
                found.push_back({ nID, control->text(QAccessible::Name), label });
            else if (!label.isEmpty())
                labelsOfOthers << label;
        }
        dialog.PressEscape();
    });
    MenuCommand(ID_CONNECTION_MAKE);
    ASSERT_EQ(found.size(), 2u);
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
    EXPECT_EQ(buttons, (QStringList { "Contents", "Back", "Forward" }));
    help->close();
}

} // namespace
