// Where the windows lie under a real window manager, its frames included:
// the main window's outer frame, a dialog centred on its owner, the help
// window beside its owner and wholly on the screen.

#include "support/app/TarnlinkFixture.h"

#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"
#include "testing/HelpTesting.h"

#include <QApplication>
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

    // Wholly on the screen; with no room beside its owner, a window lies on
    // the side with more room, as near the owner as fits: at the screen's
    // edge.
    bool OnScreenAtAnEdge(const QRect& outer) const
    {
        return screen.contains(outer) && (outer.right() == screen.right() || outer.left() == screen.left());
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

TEST_F(PlacementTest, TheConnectDialogIsCentredOnTheMainWindowAndItsHelpBesideItOnTheScreen)
{
    const QRect main = SettledFrame(WidgetOf(frame), [](const QRect& outer) { return outer == kMainFrame; });
    QRect dialog;
    QRect help;
    AfxOnNextModal([&](CModalDriver& modal) {
        dialog = SettledFrame(WidgetOf(modal.GetDialog()), [&](const QRect& outer) { return CentredOn(outer, main); });
        modal.PressButton(IDC_CONNECT_HELP);
        EXPECT_TRUE(AfxPumpUntil([] { return HelpWindow() != nullptr; }));
        if (QWidget* window = HelpWindow())
            help = SettledFrame(window, [&](const QRect& outer) { return OnScreenAtAnEdge(outer); });
        modal.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_TRUE(CentredOn(dialog, main)) << dialog << " on " << main;
    EXPECT_TRUE(OnScreenAtAnEdge(help)) << help << " by " << dialog;
}

TEST_F(PlacementTest, HelpTopicsOpenBesideTheMainWindowWhollyOnTheScreenCaptionedOnce)
{
    const QRect main = SettledFrame(WidgetOf(frame), [](const QRect& outer) { return outer == kMainFrame; });
    MenuCommand(ID_HELP_FINDER);
    ASSERT_TRUE(AfxPumpUntil([] { return HelpWindow() != nullptr; }));
    QWidget* window = HelpWindow();
    const QRect help = SettledFrame(window, [&](const QRect& outer) { return OnScreenAtAnEdge(outer); });
    EXPECT_TRUE(OnScreenAtAnEdge(help)) << help << " by " << main;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TarnLink Help"));
}

} // namespace
