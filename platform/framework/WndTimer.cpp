// Window timers: one QTimer for each window and id, owned by the window's
// native peer, so that a timer ends with its window.

#include "framework/Wnd.h"

#include "framework/private/qt/Peer.h"

#include <QTimer>
#include <QVariant>

namespace {

const char kTimerId[] = "afxTimerId";

QTimer* FindTimer(QObject* object, UINT_PTR nIDEvent)
{
    for (QTimer* timer : object->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->property(kTimerId).toULongLong() == nIDEvent)
            return timer;
    }
    return nullptr;
}

} // namespace

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*)
{
    afx::NativePeer* peer = GetNativePeer();
    if (!peer)
        return 0;
    QTimer* timer = FindTimer(peer->object(), nIDEvent);
    if (!timer) {
        timer = new QTimer(peer->object());
        timer->setProperty(kTimerId, QVariant::fromValue<qulonglong>(nIDEvent));
        // Limits of a second or less are kept to the millisecond.
        timer->setTimerType(Qt::PreciseTimer);
        HWND hWnd = m_hWnd;
        QObject::connect(timer, &QTimer::timeout, [hWnd, nIDEvent] {
            if (CWnd* pWnd = CWnd::FromHandle(hWnd))
                pWnd->SendMessage(WM_TIMER, nIDEvent, 0);
        });
    }
    timer->start(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    afx::NativePeer* peer = GetNativePeer();
    QTimer* timer = peer ? FindTimer(peer->object(), nIDEvent) : nullptr;
    if (!timer)
        return FALSE;
    // It may be the timer whose timeout is being handled now.
    timer->stop();
    timer->setParent(nullptr);
    timer->deleteLater();
    return TRUE;
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}
