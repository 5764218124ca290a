#include "framework/private/qt/Application.h"

#include "framework/FrameWnd.h"
#include "framework/StandardIds.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/Peer.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>

namespace afx {
namespace {

thread_local Qt::KeyboardModifiers t_modifiers;

class ModifierScope {
public:
    explicit ModifierScope(Qt::KeyboardModifiers modifiers)
        : m_saved(t_modifiers)
    {
        t_modifiers = modifiers;
    }
    ~ModifierScope() { t_modifiers = m_saved; }

private:
    Qt::KeyboardModifiers m_saved;
};

// Whether the GTK platform theme may be loaded: asked for, or picked by the
// toolkit for a GTK-based desktop.
bool MayUseGtkTheme()
{
    const QByteArray theme = qgetenv("QT_QPA_PLATFORMTHEME").toLower();
    if (!theme.isEmpty())
        return theme.contains("gtk");
    const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").toUpper().split(':');
    for (const char* gtkDesktop : { "GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE", "LXDE" }) {
        if (desktops.contains(gtkDesktop))
            return true;
    }
    return false;
}

// Runs make() with the toolkit's own event loop chosen, where it may be.
template <typename Make> auto WithOwnEventLoop(Make make)
{
    // The toolkit's own event loop rather than GLib's: each posted message
    // costs GLib's loop a system call to wake itself, even from inside the
    // loop, where the toolkit's own wakes once for many, and a flood of
    // socket notifications is a flood of posted messages. GLib's loop stays
    // where the user chose it, and where the GTK platform theme may be
    // loaded, whose GTK side runs only in it. The choice is made for this
    // process alone: programs started from it get the environment as it was.
    const bool choose = !qEnvironmentVariableIsSet("QT_NO_GLIB") && !MayUseGtkTheme();
    if (choose)
        qputenv("QT_NO_GLIB", "1");
    auto* application = make();
    if (choose)
        qunsetenv("QT_NO_GLIB");
    return application;
}

} // namespace

Application* Application::create(int& argc, char** argv)
{
    return WithOwnEventLoop([&] { return new Application(argc, argv); });
}

QCoreApplication* Application::createWithoutDisplay(int& argc, char** argv)
{
    return WithOwnEventLoop([&] { return new QCoreApplication(argc, argv); });
}

Qt::KeyboardModifiers currentKeyModifiers()
{
    return t_modifiers;
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
}

Application* Application::instance()
{
    return dynamic_cast<Application*>(QCoreApplication::instance());
}

int Application::addInputHook(InputHook hook)
{
    int handle = m_nextHook++;
    m_hooks.emplace_back(handle, std::move(hook));
    return handle;
}

void Application::removeInputHook(int handle)
{
    m_hooks.erase(
        std::remove_if(m_hooks.begin(), m_hooks.end(), [handle](const auto& hook) { return hook.first == handle; }),
        m_hooks.end());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    if (!m_hooks.empty()) {
        // A hook may remove itself while it runs.
        auto hooks = m_hooks;
        for (auto& hook : hooks) {
            if (hook.second(receiver, event))
                return true;
        }
    }
    if (event->type() == QEvent::KeyPress && preTranslateKey(receiver, event))
        return true;
    if (event->type() == QEvent::KeyPress) {
        ModifierScope scope(static_cast<QKeyEvent*>(event)->modifiers());
        return QApplication::notify(receiver, event);
    }
    return QApplication::notify(receiver, event);
}

bool Application::preTranslateKey(QObject* receiver, QEvent* event)
{
    // A key for an open menu belongs to the menu, as in a menu's own loop.
    if (qobject_cast<QMenu*>(receiver) || activePopupWidget())
        return false;
    NativePeer* peer = NativePeer::fromObject(receiver);
    CWnd* pWnd = peer ? peer->owner() : nullptr;
    if (!pWnd)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A window of the toolkit's own (a message box, a file dialog) sits in
    // its owner's tree but keeps its keys: none reaches the owner's dialog
    // keys or the frame's accelerators. Only F1 asks for help, as anywhere.
    if (QWidget* window = receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window() : nullptr;
        window && peer->widget() && window != peer->widget()->window()) {
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        CWnd* pMain = AfxGetMainWnd();
        if (pMain && pMain->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            pMain->SendMessage(WM_COMMAND, ID_HELP);
        return true;
    }
    // A text field inside a window (a view's find bar) keeps its own editing
    // keys: they are its, not the view's.
    if (qobject_cast<QLineEdit*>(receiver) && !dynamic_cast<NativePeer*>(receiver)
        && (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste)
            || key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)
            || key->matches(QKeySequence::SelectAll)))
        return false;
    ModifierScope scope(key->modifiers());
    MSG msg;
    msg.hwnd = pWnd->m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = virtualKeyFromQtKey(key->key());
    msg.lParam = MAKELPARAM(static_cast<WORD>(std::max(1, key->count())), 0);
    // From the focused window out to its top-level window, and no further: a
    // dialog's keys never reach its owner's accelerators.
    for (CWnd* w = pWnd; w;) {
        if (w->PreTranslateMessage(&msg))
            return true;
        if (!(w->GetStyle() & WS_CHILD))
            break;
        w = w->GetParent();
    }
    return false;
}

} // namespace afx
