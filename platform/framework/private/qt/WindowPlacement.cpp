#include "framework/private/qt/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace afx {
namespace {

constexpr char kObjectName[] = "afx-window-placement";
// A window manager that keeps putting the window elsewhere has the last word
// after this many corrections.
constexpr int kMaxCorrections = 4;
// How long a framed window in place must hold still before it is the user's.
constexpr int kSettleMs = 250;
// The gap between a window placed beside its owner and the owner.
constexpr int kGap = 8;

// rect moved (and, if it is larger, cut) to lie wholly inside area.
QRect Inside(QRect rect, const QRect& area)
{
    if (area.isEmpty())
        return rect;
    rect.setWidth(std::min(rect.width(), area.width()));
    rect.setHeight(std::min(rect.height(), area.height()));
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    return rect;
}

} // namespace

QRect WindowPlacement::FrameOf(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    return handle ? handle->frameGeometry() : window->frameGeometry();
}

void WindowPlacement::PlaceOuter(QWidget* window, const QRect& outer)
{
    Place(
        window, [outer](const QSize&) { return outer; }, true);
}

void WindowPlacement::CentreOn(QWidget* window, QWidget* owner)
{
    QPointer<QWidget> guard(owner && owner->window() != window ? owner->window() : nullptr);
    Place(
        window,
        [window, guard](const QSize& outerSize) {
            const QRect area = ScreenArea(window, guard);
            QRect wanted(QPoint(0, 0), outerSize);
            wanted.moveCenter(guard ? FrameOf(guard).center() : area.center());
            return Inside(wanted, area);
        },
        false);
}

void WindowPlacement::PlaceBeside(QWidget* window, QWidget* owner)
{
    QPointer<QWidget> guard(owner && owner->window() != window ? owner->window() : nullptr);
    Place(
        window,
        [window, guard](const QSize& outerSize) {
            const QRect area = ScreenArea(window, guard);
            if (!guard)
                return Inside(QRect(FrameOf(window).topLeft(), outerSize), area);
            const QRect of = FrameOf(guard);
            QRect right(QPoint(of.right() + 1 + kGap, of.top()), outerSize);
            QRect left = right;
            left.moveRight(of.left() - 1 - kGap);
            if (area.isEmpty() || area.contains(right))
                return right;
            if (area.contains(left))
                return Inside(left, area);
            // Room on neither side: centred on the owner, clear of its menu
            // bar.
            QRect centred = Inside(QRect(QPoint(0, 0), outerSize), area);
            centred.moveCenter(of.center());
            centred = Inside(centred, area);
            const auto* main = qobject_cast<const QMainWindow*>(guard.data());
            if (const QMenuBar* bar = main ? main->menuBar() : nullptr; bar && bar->isVisible()) {
                const int below = bar->mapToGlobal(QPoint(0, bar->height())).y();
                if (centred.top() < below)
                    centred.setTop(below);
                if (centred.bottom() > area.bottom())
                    centred.setBottom(area.bottom());
            }
            return centred;
        },
        true);
}

void WindowPlacement::Place(QWidget* window, Target target, bool bResize)
{
    if (!window || !window->isWindow())
        return;
    // A new placement takes the place of one that still waits.
    delete window->findChild<WindowPlacement*>(kObjectName, Qt::FindDirectChildrenOnly);
    // A platform that frames windows itself knows the frame's margins as
    // soon as the native window exists.
    window->winId();
    // Placed here, not where the toolkit would put a new dialog.
    window->setAttribute(Qt::WA_Moved);
    auto* placement = new WindowPlacement(window, std::move(target), bResize);
    placement->Apply();
}

WindowPlacement::WindowPlacement(QWidget* window, Target target, bool bResize)
    : QObject(window)
    , m_window(window)
    , m_target(std::move(target))
    , m_bResize(bResize)
{
    setObjectName(QLatin1String(kObjectName));
    m_settled.setSingleShot(true);
    m_settled.setInterval(kSettleMs);
    connect(&m_settled, &QTimer::timeout, this, &WindowPlacement::Finish);
    window->installEventFilter(this);
    if (QWindow* handle = window->windowHandle())
        handle->installEventFilter(this);
}

QRect WindowPlacement::ScreenArea(QWidget* window, QWidget* owner)
{
    QScreen* screen = owner ? owner->screen() : window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        Apply();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
        // The user has the window now.
        Finish();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::Apply()
{
    if (m_bApplying || objectName().isEmpty())
        return;
    QScopedValueRollback<bool> applying(m_bApplying, true);
    QWindow* handle = m_window->windowHandle();
    if (!handle)
        return;
    const QRect frame = handle->frameGeometry();
    const QMargins margins = handle->frameMargins();
    const QRect wanted = m_target(frame.size());
    const bool exposed = m_window->isVisible() && handle->isExposed();
    if (frame == wanted) {
        // Framed and in place: the window is the user's once it has held
        // still a moment, as the native window reports where it was asked
        // to be before the window manager has said where it put it. A
        // window without a frame may yet get one, as a window manager's
        // frame can come after the window shows.
        if (exposed && !margins.isNull())
            m_settled.start();
        return;
    }
    m_settled.stop();
    if (exposed && ++m_nCorrections > kMaxCorrections) {
        Finish();
        return;
    }
    QSize size = m_window->size();
    if (m_bResize) {
        size = QSize(std::max(0, wanted.width() - margins.left() - margins.right()),
            std::max(0, wanted.height() - margins.top() - margins.bottom()));
    }
    if (margins.isNull()) {
        // Not framed (yet): the window manager is asked to put the frame
        // there when it frames the window, and moves the window then, so
        // the margins are looked at again.
        m_window->resize(size);
        handle->setFramePosition(wanted.topLeft());
        return;
    }
    // Framed: the client area goes where the frame's margins put it.
    const QRect client(wanted.topLeft() + QPoint(margins.left(), margins.top()), size);
    // NOTE: an X11 window manager takes a managed window's position as that
    // of its client area, whatever the toolkit asked for it at first, so
    // there the native window is placed itself, as a client area.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        handle->setGeometry(client);
    else
        m_window->setGeometry(client);
}

void WindowPlacement::Finish()
{
    if (objectName().isEmpty())
        return;
    setObjectName(QString());
    deleteLater();
}

} // namespace afx
