// Where the windows lie under a real window manager, its frames included:
// the main window's outer frame, a dialog centred on its owner, the help
// window beside its owner where it fits, else centred on it below its menu
// bar, and wholly on the screen.

#include "support/app/TarnlinkFixture.h"

#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"
#include "testing/HelpTesting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <ostream>

// How a test's messages show a rectangle.
std::ostream& operator<<(std::ostream& out, const QRect& rect)
{
    return out << rect.width() << "x" << rect.height() << " at " << rect.x() << "," << rect.y();
}

namespace {

// Three quarters of the 1024 x 768 screen, centred.
const QRect kMainFrame(128, 96, 768, 576);

QWidget* WidgetOf(CWnd* pWnd)
{
    return pWnd && pWnd->GetNativePeer() ? pWnd->GetNativePeer()->widget() : nullptr;
}

QWidget* HelpWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle().startsWith(QStringLiteral("TarnLink Help")))
            return window;
    }
    return nullptr;
}

class PlacementTest : public TarnlinkFixture {
protected:
    void SetUp() override
    {
        TarnlinkFixture::SetUp();
        Start();
        screen = QApplication::primaryScreen()->availableGeometry();
    }
    void TearDown() override
    {
        if (QWidget* help = HelpWindow())
            help->close();
        TarnlinkFixture::TearDown();
    }

    // The window's outer frame once the window manager has framed it and it
    // holds still where it was put, the widget where its native window is:
    // that of a window the manager reports frame extents for is larger than
    // its client area.
    static QRect SettledFrame(QWidget* window, const std::function<bool(const QRect&)>& wanted)
    {
        QWindow* handle = window->windowHandle();
        AfxPumpUntil([&] {
            return handle->frameGeometry() != handle->geometry() && window->geometry() == handle->geometry()
                && wanted(handle->frameGeometry());
        });
        return handle->frameGeometry();
    }

    static bool CentredOn(const QRect& inner, const QRect& outer)
    {
        return std::abs(inner.center().x() - outer.center().x()) <= 1
            && std::abs(inner.center().y() - outer.center().y()) <= 1;
    }

    // Where the help lies by its owner: wholly on the screen, centred on the
    // owner where there is no room beside it, never over its menu bar.
    bool CentredBelowTheMenuBar(const QRect& outer, const QRect& owner, int menuBarBottom) const
    {
        return screen.contains(outer) && std::abs(outer.center().x() - owner.center().x()) <= 1
            && outer.top() > menuBarBottom;
    }

    static int MenuBarBottom(CWnd* pFrame)
    {
        QMenuBar* bar = static_cast<QMainWindow*>(WidgetOf(pFrame))->menuBar();
        return bar->mapToGlobal(QPoint(0, bar->height() - 1)).y();
    }

    QRect screen;
};

TEST_F(PlacementTest, TheMainWindowsOuterFrameCoversThreeQuartersOfTheScreenCentred)
{
    ASSERT_EQ(screen, QRect(0, 0, 1024, 768));
    const QRect expected = kMainFrame;
    QWidget* window = WidgetOf(frame);
    EXPECT_EQ(SettledFrame(window, [&](const QRect& outer) { return outer == expected; }), expected);
    EXPECT_LT(window->width(), expected.width());
    EXPECT_LT(window->height(), expected.height());
    CRect rect;
    frame->GetWindowRect(&rect);
    EXPECT_EQ(rect, CRect(128, 96, 128 + 768, 96 + 576));
}

TEST_F(PlacementTest, TheConnectDialogIsCentredOnTheMainWindowAndItsHelpCentredOnItWithNoRoomBeside)
{
    const QRect main = SettledFrame(WidgetOf(frame), [](const QRect& outer) { return outer == kMainFrame; });
    QRect dialog;
    QRect help;
    AfxOnNextModal([&](CModalDriver& modal) {
        dialog = SettledFrame(WidgetOf(modal.GetDialog()), [&](const QRect& outer) { return CentredOn(outer, main); });
        modal.PressButton(IDC_CONNECT_HELP);
        EXPECT_TRUE(AfxPumpUntil([] { return HelpWindow() != nullptr; }));
        if (QWidget* window = HelpWindow())
            help = SettledFrame(window, [&](const QRect& outer) { return CentredOn(outer, dialog); });
        modal.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_TRUE(CentredOn(dialog, main)) << dialog << " on " << main;
    EXPECT_TRUE(CentredOn(help, dialog) && screen.contains(help)) << help << " by " << dialog;
}

TEST_F(PlacementTest, HelpOpensCentredOnTheMainWindowBelowItsMenuBarWhenNoSideHasRoomAndClosesWithEscape)
{
    const QRect main = SettledFrame(WidgetOf(frame), [](const QRect& outer) { return outer == kMainFrame; });
    const int menuBarBottom = MenuBarBottom(frame);
    MenuCommand(ID_HELP_FINDER);
    ASSERT_TRUE(AfxPumpUntil([] { return HelpWindow() != nullptr; }));
    QWidget* window = HelpWindow();
    const QRect help
        = SettledFrame(window, [&](const QRect& outer) { return CentredBelowTheMenuBar(outer, main, menuBarBottom); });
    EXPECT_TRUE(CentredBelowTheMenuBar(help, main, menuBarBottom))
        << help << " by " << main << " below " << menuBarBottom;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TarnLink Help"));

    // Esc, as the keyboard gives it to the window with the focus.
    window->activateWindow();
    ASSERT_TRUE(AfxPumpUntil([&] { return QApplication::activeWindow() == window; }));
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(focus, &press);
    EXPECT_TRUE(AfxPumpUntil([] { return HelpWindow() == nullptr; }));
}

TEST_F(PlacementTest, HelpOpensBesideASmallerMainWindowAndAgainBesideItOnceClosedAndMoved)
{
    QWidget* mainWidget = WidgetOf(frame);
    for (const QRect& placed : { QRect(20, 40, 400, 500), QRect(600, 40, 400, 500) }) {
        frame->MoveWindow(placed.x(), placed.y(), placed.width(), placed.height());
        const QRect main
            = SettledFrame(mainWidget, [&](const QRect& outer) { return outer.topLeft() == placed.topLeft(); });
        MenuCommand(ID_HELP_FINDER);
        ASSERT_TRUE(AfxPumpUntil([] { return HelpWindow() != nullptr; }));
        QWidget* window = HelpWindow();
        // Right of the main window where it fits, else left of it.
        auto beside = [&](const QRect& outer) {
            return outer.width() > window->width() && screen.contains(outer) && outer.top() == main.top()
                && (outer.left() > main.right() || outer.right() < main.left());
        };
        const QRect help = SettledFrame(window, beside);
        EXPECT_TRUE(beside(help)) << help << " by " << main;
        EXPECT_EQ(help.left() > main.right(), placed.x() < 300) << help << " by " << main;
        window->close();
    }
}

} // namespace
