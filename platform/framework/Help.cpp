// Help: WinHelp and the framework's help commands. Topics show in the help
// window (private/qt/HelpWindow). F1 asks for the topic of the current context:
// the dialog that is up, else the frame. Shift+F1 starts the help mode, in
// which the next click picks the topic of what it hits: a menu command, or
// the window under the pointer.

#include "framework/Dialog.h"
#include "framework/FrameWnd.h"
#include "framework/WinApp.h"
#include "framework/private/qt/Application.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/HelpWindow.h"
#include "framework/private/qt/Modal.h"
#include "framework/private/qt/Peer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

namespace {

DWORD contentsContext()
{
    HINSTANCE module = AfxGetResourceHandle();
    return module ? module->dwHelpContents : 0;
}

// The context of a window: that of the dialog it belongs to, else that of
// its frame.
DWORD contextOf(CWnd* pWnd, CFrameWnd* pFrame)
{
    for (CWnd* p = pWnd; p; p = p->GetParent()) {
        if (p->IsKindOf(RUNTIME_CLASS(CDialog)))
            return HID_BASE_RESOURCE + static_cast<CDialog*>(p)->m_nIDHelp;
        if (p->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            return HID_BASE_RESOURCE + static_cast<CFrameWnd*>(p)->m_nIDHelp;
    }
    return HID_BASE_RESOURCE + pFrame->m_nIDHelp;
}

// The help mode of a frame: a help cursor and a prompt while it lasts, and
// an application-wide hook that takes the next click (or Escape).
class HelpMode {
public:
    static void begin(CFrameWnd* pFrame)
    {
        if (s_mode || !afx::Application::instance())
            return;
        s_mode = new HelpMode(pFrame);
    }

private:
    explicit HelpMode(CFrameWnd* pFrame)
        : m_hFrame(pFrame->m_hWnd)
    {
        pFrame->m_bHelpMode = TRUE;
        pFrame->SetMessageText(AFX_IDS_HELPMODEMESSAGE);
        QApplication::setOverrideCursor(Qt::WhatsThisCursor);
        m_hook = afx::Application::instance()->addInputHook(
            [this](QObject* receiver, QEvent* event) { return filter(receiver, event); });
    }

    CFrameWnd* frame() const { return static_cast<CFrameWnd*>(CWnd::FromHandle(m_hFrame)); }

    // Ends the mode, then shows the topic picked, if any.
    void finish(DWORD dwContext)
    {
        afx::Application::instance()->removeInputHook(m_hook);
        QApplication::restoreOverrideCursor();
        if (CFrameWnd* pFrame = frame()) {
            pFrame->m_bHelpMode = FALSE;
            pFrame->SetMessageText(AFX_IDS_IDLEMESSAGE);
        }
        s_mode = nullptr;
        if (dwContext != 0) {
            if (CWinApp* pApp = AfxGetApp())
                pApp->WinHelp(dwContext, HELP_CONTEXT);
        }
        delete this;
    }

    static DWORD commandContext(const QAction* action)
    {
        if (!action || action->isSeparator() || action->menu())
            return 0;
        return HID_BASE_COMMAND + action->data().toUInt();
    }

    static void closeMenus()
    {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    bool filter(QObject* receiver, QEvent* event)
    {
        CFrameWnd* pFrame = frame();
        if (!pFrame) {
            finish(0);
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                closeMenus();
                finish(0);
                return true;
            }
            // Enter on a highlighted menu command asks for its help instead
            // of carrying it out.
            auto* menu = qobject_cast<QMenu*>(receiver);
            if (menu && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                if (DWORD context = commandContext(menu->activeAction())) {
                    closeMenus();
                    finish(context);
                    return true;
                }
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (m_bSwallowRelease && receiver->isWidgetType()) {
                m_bSwallowRelease = false;
                return true;
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
        }
        if (!receiver->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(receiver);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            closeMenus();
            finish(0);
            return true;
        }
        // The menus open as usual; a command chosen from them picks its topic.
        if (qobject_cast<QMenuBar*>(widget))
            return false;
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            DWORD context = commandContext(menu->actionAt(mouse->position().toPoint()));
            if (!context)
                return false;
            closeMenus();
            m_bSwallowRelease = true;
            finish(context);
            return true;
        }
        afx::NativePeer* framePeer = pFrame->GetNativePeer();
        if (!framePeer || widget->window() != framePeer->widget()) {
            // A click elsewhere ends the mode and does its usual work.
            finish(0);
            return false;
        }
        afx::NativePeer* peer = afx::NativePeer::fromObject(widget);
        m_bSwallowRelease = true;
        finish(contextOf(peer ? peer->owner() : nullptr, pFrame));
        return true;
    }

    static inline HelpMode* s_mode = nullptr;
    HWND m_hFrame;
    int m_hook = 0;
    bool m_bSwallowRelease = false;
};

} // namespace

void CWinApp::WinHelp(DWORD dwData, UINT nCmd)
{
    switch (nCmd) {
    case HELP_CONTEXT:
        afx::HelpWindow::instance()->showContext(dwData);
        break;
    case HELP_INDEX:
    case HELP_FINDER:
        afx::HelpWindow::instance()->showContext(contentsContext());
        break;
    case HELP_QUIT:
        if (afx::HelpWindow* window = afx::HelpWindow::existing())
            window->close();
        break;
    default:
        break;
    }
}

void CWnd::OnHelpFinder()
{
    if (CWinApp* pApp = AfxGetApp())
        pApp->WinHelp(0, HELP_FINDER);
}

void CFrameWnd::OnHelp()
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp || m_bHelpMode)
        return;
    DWORD context = HID_BASE_RESOURCE + m_nIDHelp;
    if (CWnd* pDialog = afx::InnermostModalDialog())
        context = contextOf(pDialog, this);
    pApp->WinHelp(context, HELP_CONTEXT);
}

void CFrameWnd::OnContextHelp()
{
    HelpMode::begin(this);
}
