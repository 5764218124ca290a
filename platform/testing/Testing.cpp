/*
 * Plays a person at the keyboard and mouse by building Qt events and sending them straight to the
 * widget they belong to, so a handler has run by the time the call returns. Keys pass through
 * keyTarget, which picks the receiver, and sendKey; clicks on a window go through sendClick. Work
 * that a handler posts waits for AfxPumpPending or AfxPumpUntil. The screen size and beep count
 * live in two globals, reached through a system call table that is swapped in at the first use of
 * either, so ask for the beep count once before the code under test runs.
 */
#include "testing/Testing.h"

#include "framework/FrameWnd.h"
#include "framework/StatusBar.h"
#include "framework/WinApp.h"
#include "framework/private/SystemCalls.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/FramePeers.h"
#include "framework/private/qt/Peer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

Qt::KeyboardModifiers qtModifiers(UINT nModifiers)
{
    Qt::KeyboardModifiers modifiers;
    if (nModifiers & AFX_TEST_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (nModifiers & AFX_TEST_CONTROL)
        modifiers |= Qt::ControlModifier;
    if (nModifiers & AFX_TEST_ALT)
        modifiers |= Qt::AltModifier;
    return modifiers;
}

// What a key types by itself, as the keyboard would report it.
QString keyText(UINT nVirtKey, UINT nModifiers)
{
    const bool shift = nModifiers & AFX_TEST_SHIFT;
    const bool control = nModifiers & AFX_TEST_CONTROL;
    if (nVirtKey >= 'A' && nVirtKey <= 'Z') {
        // Control turns a letter into its control character, whatever Shift says: Control+C gives
        // 67 - 65 + 1 = 3.
        if (control)
            return QString(QChar(static_cast<char16_t>(nVirtKey - 'A' + 1)));
        return QString(QChar(static_cast<char16_t>(shift ? nVirtKey : nVirtKey - 'A' + 'a')));
    }
    // Shift does not change a digit here; a test that wants the symbol above it passes its own
    // text to AfxTestKey.
    if (nVirtKey >= '0' && nVirtKey <= '9')
        return QString(QChar(static_cast<char16_t>(nVirtKey)));
    switch (nVirtKey) {
    case VK_RETURN:
        return QStringLiteral("\r");
    case VK_BACK:
        return QStringLiteral("\b");
    case VK_TAB:
        return QStringLiteral("\t");
    case VK_ESCAPE:
        return QString(QChar(27));
    case VK_SPACE:
        return QStringLiteral(" ");
    default:
        return QString();
    }
}

// An open popup comes before the focus widget because it takes the keyboard while it is up. A pWnd
// without a native peer is passed over, and the result is null when there is no main window to
// fall back on either.
QWidget* keyTarget(CWnd* pWnd)
{
    if (pWnd && pWnd->GetNativePeer())
        return pWnd->GetNativePeer()->widget();
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // Between a modal window's end and the main window's activation, keys
    // go where the main window keeps its focus.
    CWnd* pMain = AfxGetMainWnd();
    QWidget* main = pMain && pMain->GetNativePeer() ? pMain->GetNativePeer()->widget() : nullptr;
    return main && main->focusWidget() ? main->focusWidget() : main;
}

// The press may close or delete its target, so the target is looked up afresh and only its address
// compared before the release goes out. A window named by the caller that does not hold the focus
// therefore gets the press alone.
void sendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text, int nRepeat)
{
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, nRepeat > 1, static_cast<quint16>(nRepeat));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, false, static_cast<quint16>(nRepeat));
    if (QWidget* stillThere = keyTarget(nullptr); stillThere == target)
        QApplication::sendEvent(target, &release);
}

QSize g_screenSize;
int g_beepCount = 0;

// A size with either side at 0 or below counts as empty, as does the initial one, and gives the
// real screen.
QSize testScreenSize()
{
    return g_screenSize.isEmpty() ? afx::DefaultSystemCalls().screenSize() : g_screenSize;
}

void countedBeep()
{
    ++g_beepCount;
    afx::DefaultSystemCalls().beep();
}

// Puts the test's screen and beep counter in place of the desktop's; they
// show the real screen and sound the real beep until told otherwise.
void installSystemCalls()
{
    // The check makes repeated calls harmless. Both entries go in together, so setting a screen
    // size starts the beep count too.
    if (afx::GetSystemCalls().beep != countedBeep)
        afx::SetSystemCalls({ testScreenSize, countedBeep });
}

void sendClick(QWidget* widget, const QPoint& at)
{
    QPointF local(at);
    QPointF global(widget->mapToGlobal(at));
    // A click gives the focus to a widget that takes it from clicks, as the
    // window system's own clicks do.
    if (widget->focusPolicy() & Qt::ClickFocus)
        widget->setFocus(Qt::MouseFocusReason);
    else if (QWidget* proxy = widget->parentWidget(); proxy && (proxy->focusPolicy() & Qt::ClickFocus))
        proxy->setFocus(Qt::MouseFocusReason);
    // The second button argument is the state after the event: left held down for the press,
    // nothing held for the release.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

BOOL AfxPumpUntil(const std::function<bool()>& done, int nTimeoutMs)
{
    QDeadlineTimer deadline(nTimeoutMs);
    // The condition may change on another thread, which posts nothing here:
    // a short tick keeps the wait from oversleeping it.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        // The condition gets a last look, since it may have come true after the loop tested it.
        // With a timeout of 0 no events are handled at all.
        if (deadline.hasExpired())
            return done();
        // This blocks until something arrives; the tick wakes it, which also lets the deadline be
        // noticed in a quiet program.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // processEvents leaves out deletions asked for with deleteLater, so they are sent by hand;
        // otherwise closed windows could outlive the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return TRUE;
}

void AfxPumpPending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An empty text differs from a null one: the key then types nothing. Repeat counts below 1 are
// taken as 1.
void AfxTestKey(UINT nVirtKey, UINT nModifiers, int nRepeat, LPCTSTR text, CWnd* pWnd)
{
    QString typed = text ? afx::toQString(text) : keyText(nVirtKey, nModifiers);
    sendKey(keyTarget(pWnd), afx::qtKeyFromVirtualKey(nVirtKey), qtModifiers(nModifiers), typed, std::max(1, nRepeat));
}

void AfxTestType(LPCTSTR text, CWnd* pWnd)
{
    const QString characters = afx::toQString(text);
    for (QChar ch : characters) {
        // Characters without a key code here go out as key 0 and are carried by their text alone:
        // "a" is key 65 with text "a", "!" is key 0 with text "!". The target is looked up for
        // each character, because the one before may have moved the focus.
        int key = 0;
        if (ch.isLetter() && ch.toUpper().unicode() < 128)
            key = ch.toUpper().unicode();
        else if (ch.isDigit() || ch == u' ')
            key = ch.unicode();
        sendKey(keyTarget(pWnd), key, Qt::NoModifier, QString(ch), 1);
    }
}

void AfxTestPressMenuBar(CFrameWnd* pFrame, int nPopup)
{
    auto* peer = dynamic_cast<afx::FramePeer*>(pFrame->GetNativePeer());
    if (!peer)
        return;
    QMenuBar* bar = peer->menuBar();
    QList<QAction*> actions = bar->actions();
    if (nPopup < 0 || nPopup >= actions.size())
        return;
    // The geometry is in the bar's own coordinates, which the events need as their local position.
    QPoint at = bar->actionGeometry(actions[nPopup]).center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
}

BOOL AfxTestChooseMenuItem(UINT nID)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return FALSE;
    for (QAction* action : menu->actions()) {
        if (action->menu() || action->isSeparator() || action->data().toUInt() != nID || !action->isEnabled())
            continue;
        // Return acts on the menu's active item, so it must be set first. The loop ends right
        // after, as the command may have closed the menu.
        menu->setActiveAction(action);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
        return TRUE;
    }
    return FALSE;
}

void AfxTestCloseMenus()
{
    // Submenus are popups of their own, so closing goes on until none is active.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

void AfxTestClick(CWnd* pWnd, int x, int y)
{
    QWidget* widget = pWnd && pWnd->GetNativePeer() ? pWnd->GetNativePeer()->widget() : nullptr;
    if (!widget)
        return;
    QWidget* target = widget->childAt(x, y);
    if (!target)
        target = widget;
    // The point is moved into the child's coordinates: a click at (15, 25) on a child placed at
    // (10, 20) reaches it as (5, 5).
    sendClick(target, target->mapFrom(widget, QPoint(x, y)));
}

namespace {

// Counts paint events of the widgets it watches; it goes with the window.
class PaintCounter : public QObject {
public:
    using QObject::QObject;
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning true would swallow the paint and leave the widget undrawn.
        return false;
    }
};

} // namespace

// The counter is a child object of the widget and is found again by its name. Only child widgets
// that exist at the first call are watched, so create them before it.
int AfxTestPaintCount(CWnd* pWnd)
{
    afx::NativePeer* peer = pWnd ? pWnd->GetNativePeer() : nullptr;
    QWidget* widget = peer ? peer->widget() : nullptr;
    if (!widget)
        return 0;
    const QString name = QStringLiteral("afx-paint-counter");
    if (QObject* found = widget->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return static_cast<PaintCounter*>(found)->count;
    auto* counter = new PaintCounter(widget);
    counter->setObjectName(name);
    widget->installEventFilter(counter);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(counter);
    return 0;
}

void AfxTestSetScreenSize(int cx, int cy)
{
    installSystemCalls();
    g_screenSize = QSize(cx, cy);
}

int AfxTestBeepCount()
{
    installSystemCalls();
    return g_beepCount;
}

BOOL AfxTestPaneShowsWhole(CStatusBar* pBar, int nIndex)
{
    // A null bar, another kind of peer or an index out of range gives FALSE.
    auto* peer = pBar ? dynamic_cast<afx::StatusBarPeer*>(pBar->GetNativePeer()) : nullptr;
    return peer && nIndex >= 0 && nIndex < pBar->GetCount() && peer->paneShowsWhole(nIndex);
}
