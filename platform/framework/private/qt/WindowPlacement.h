#pragma once

// Where a top-level window lies, its window manager's frame included. A
// frame's margins are known only once the window manager has framed the
// window (on X11 from _NET_FRAME_EXTENTS, soon after the window is mapped),
// so a placement is made again whenever they become known or change, until
// the window lies where it was asked to; from then on it is the user's to
// move and size. Without a window manager the margins are none and the
// first placement stands.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace afx {

class WindowPlacement : public QObject {
public:
    // The outer rectangle wanted for a window whose outer size, frame
    // included, would be outerSize with its present client size.
    using Target = std::function<QRect(const QSize& outerSize)>;

    // The window's outer frame covers outer exactly: the client area is what
    // the frame leaves of it.
    static void PlaceOuter(QWidget* window, const QRect& outer);
    // The window keeps its size and is centred on owner's outer frame
    // (without one, on its screen), wholly on the owner's screen.
    static void CentreOn(QWidget* window, QWidget* owner);
    // The window keeps its size and lies beside owner's outer frame, to its
    // right where it fits, else to its left; where it fits on neither side,
    // it is centred on the owner, but below the owner's menu bar (shorter,
    // if it must be), so that the menus stay in reach. Wholly on the owner's
    // screen.
    static void PlaceBeside(QWidget* window, QWidget* owner);

    // The outer frame of a window as its native window knows it: that
    // follows the window manager's reports as they come, where a widget's
    // own may lag behind.
    static QRect FrameOf(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowPlacement(QWidget* window, Target target, bool bResize);
    static void Place(QWidget* window, Target target, bool bResize);
    // The area a window must lie in: the available part of owner's screen.
    static QRect ScreenArea(QWidget* window, QWidget* owner);
    void Apply();
    void Finish();

    QWidget* m_window;
    Target m_target;
    // The target gives the size too (PlaceOuter), else only the position.
    bool m_bResize;
    bool m_bApplying = false;
    QTimer m_settled;
    int m_nCorrections = 0;
};

} // namespace afx
