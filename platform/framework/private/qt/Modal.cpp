#include "framework/private/qt/Modal.h"

#include "framework/Wnd.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/Peer.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace afx {
namespace {

std::vector<ModalWindow*> g_open;
ModalWatcher* g_pWatcher = nullptr;

} // namespace

void SetModalWatcher(ModalWatcher* pWatcher)
{
    g_pWatcher = pWatcher;
}

ModalScope::ModalScope(ModalWindow& window)
    : m_window(window)
    , m_previousActive(QApplication::activeWindow())
{
    // Opened while no window is active (a menu that has just closed), it
    // gives the activation to its owner when it closes, as a window manager
    // does.
    if (!m_previousActive) {
        if (QWidget* shown = window.window(); shown && shown->parentWidget())
            m_previousActive = shown->parentWidget()->window();
    }
    g_open.push_back(&window);
    // A modal window opened under the wait cursor (a failed connect
    // reporting itself) shows the ordinary pointer over it.
    if (QApplication::overrideCursor()) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        m_pushedArrowCursor = true;
    }
    // NOTE: the scope outlives the call: its loop cannot return before Run
    // does, whatever Run lets happen.
    if (g_pWatcher && g_pWatcher->Opened(window))
        QTimer::singleShot(0, &m_guard, [this] {
            if (g_pWatcher)
                g_pWatcher->Run(m_window);
        });
}

ModalScope::~ModalScope()
{
    g_open.erase(std::find(g_open.begin(), g_open.end(), &m_window));
    if (g_pWatcher)
        g_pWatcher->Closed(m_window);
    if (m_pushedArrowCursor)
        QApplication::restoreOverrideCursor();
    if (m_previousActive && m_previousActive->isVisible())
        m_previousActive->activateWindow();
}

ModalWindow* InnermostModal()
{
    return g_open.empty() ? nullptr : g_open.back();
}

CWnd* InnermostModalDialog()
{
    for (auto it = g_open.rbegin(); it != g_open.rend(); ++it) {
        if (CWnd* pDialog = (*it)->dialog())
            return pDialog;
    }
    return nullptr;
}

QWidget* ModalOwner(CWnd* pParent)
{
    if (!pParent) {
        if (ModalWindow* modal = InnermostModal(); modal && modal->window())
            return modal->window();
    }
    CWnd* pOwner = pParent ? pParent->GetTopLevelParent() : AfxGetMainWnd();
    NativePeer* peer = pOwner ? pOwner->GetNativePeer() : nullptr;
    QWidget* widget = peer ? peer->widget() : nullptr;
    return widget ? widget->window() : nullptr;
}

QString WithoutMnemonics(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

} // namespace afx
