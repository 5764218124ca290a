/*
 * Keeps a stack of the modal windows now open and a queue of callbacks that drive them. A
 * ModalScope puts its window on the stack and takes the front callback, which a zero timer then
 * runs inside the window's own loop. A window still open after its callback, or one that met an
 * empty queue while ending was switched on, is counted as unhandled and ended. The stack also
 * supplies the owner for new windows.
 */
#include "framework/private/Modal.h"

#include "framework/Wnd.h"
#include "framework/private/Convert.h"
#include "framework/private/Peer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>

namespace afx {
namespace {

std::deque<AFX_MODAL_CALLBACK> g_callbacks;
std::vector<ModalWindow*> g_open;
bool g_endUnexpected = false;
int g_unhandled = 0;
CString g_lastUnhandled;

void countUnhandled(const ModalWindow& window)
{
    ++g_unhandled;
    QWidget* widget = window.window();
    g_lastUnhandled = fromQString(widget ? widget->windowTitle() : QString()) + ": " + window.text();
}

} // namespace

ModalScope::ModalScope(ModalWindow& window)
    : m_window(window)
    , m_previousActive(QApplication::activeWindow())
{
    g_open.push_back(&window);
    // A modal window opened under the wait cursor (a failed connect
    // reporting itself) shows the ordinary pointer over it.
    if (QApplication::overrideCursor()) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        m_pushedArrowCursor = true;
    }
    if (!g_callbacks.empty()) {
        m_callback = std::move(g_callbacks.front());
        g_callbacks.pop_front();
        // The call waits for the window's event loop to run. With m_guard as its context it is
        // dropped if the guard is destroyed first.
        QTimer::singleShot(0, &m_guard, [this] { runCallback(); });
    } else if (g_endUnexpected) {
        QTimer::singleShot(0, &m_guard, [this] { endUnexpected(); });
    }
}

ModalScope::~ModalScope()
{
    g_open.erase(std::find(g_open.begin(), g_open.end(), &m_window));
    // A window that went before its callback could run leaves the callback
    // for the next one.
    if (m_callback)
        g_callbacks.push_front(std::move(*m_callback));
    if (m_pushedArrowCursor)
        QApplication::restoreOverrideCursor();
    if (m_previousActive && m_previousActive->isVisible())
        m_previousActive->activateWindow();
}

void ModalScope::runCallback()
{
    // Taken out before the call: the destructor requeues whatever m_callback still holds, and a
    // callback that has run must not serve a second window.
    AFX_MODAL_CALLBACK callback = std::move(*m_callback);
    m_callback.reset();
    // NOTE: the scope outlives this call: its loop cannot return before the
    // callback does, whatever the callback lets run.
    ActivateWindow(m_window.window());
    CModalDriver driver(&m_window);
    callback(driver);
    if (m_window.isOpen()) {
        countUnhandled(m_window);
        m_window.end();
    }
}

void ModalScope::endUnexpected()
{
    countUnhandled(m_window);
    m_window.end();
}

ModalWindow* InnermostModal()
{
    return g_open.empty() ? nullptr : g_open.back();
}

CWnd* InnermostModalDialog()
{
    // Windows whose dialog() is null are passed over, so the result can lie below the innermost
    // window.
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

// Checks done before the first wait, so a condition already true handles no events, and once more
// at the deadline, so the last events handled still count.
bool PumpUntil(const std::function<bool()>& done, int nTimeoutMs)
{
    QDeadlineTimer deadline(nTimeoutMs);
    // Wakes the wait below when the deadline comes and nothing else happens.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(nTimeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool ActivateWindow(QWidget* window)
{
    if (!window || !window->isVisible())
        return false;
    if (window->isActiveWindow())
        return true;
    window->activateWindow();
    QPointer<QWidget> guard(window);
    // The events handled here may delete the window: the guard then turns null, which ends the
    // wait early and makes the result false.
    return PumpUntil([&] { return !guard || guard->isActiveWindow(); }, 2000) && guard;
}

QString WithoutMnemonics(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    // An & is dropped and the character after it kept, whatever it is: "Save && E&xit" gives "Save
    // & Exit". An & at the very end stays.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

} // namespace afx

void AfxOnNextModal(AFX_MODAL_CALLBACK callback)
{
    afx::g_callbacks.push_back(std::move(callback));
}

int AfxModalCallbacksLeft()
{
    return static_cast<int>(afx::g_callbacks.size());
}

void AfxEndUnexpectedModals(BOOL bEnd)
{
    // Read when a window opens, so windows already open are not affected.
    afx::g_endUnexpected = bEnd;
}

int AfxUnhandledModalCount()
{
    return afx::g_unhandled;
}

CString AfxLastUnhandledModal()
{
    return afx::g_lastUnhandled;
}

void AfxResetModalDriver()
{
    // A callback already taken by an open window is no longer in the queue and stays with that
    // window.
    afx::g_callbacks.clear();
    afx::g_unhandled = 0;
    afx::g_lastUnhandled.Empty();
}
