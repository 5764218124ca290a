/*
 * Builds the frame window on a QMainWindow and joins its menus, layout and commands to the
 * framework's messages. A menu template becomes Qt menus, whose signals come back as menu updates,
 * status bar prompts and WM_COMMAND; a command is then offered to the active view, the frame and
 * the application, in that order. Creation runs from LoadFrame through Create to OnCreate, which
 * makes the view; InitialUpdateFrame comes after it, as it needs the view in place. Routing, title
 * and focus share m_pViewActive, which is cleared when the window is destroyed.
 */
#include "framework/FrameWnd.h"

#include "framework/Document.h"
#include "framework/Menu.h"
#include "framework/StatusBar.h"
#include "framework/View.h"
#include "framework/WinApp.h"
#include "framework/private/RecentFileList.h"
#include "framework/private/qt/Application.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/FramePeers.h"
#include "framework/private/qt/MenuAccessible.h"

#include <QActionGroup>
#include <QLayout>
#include <QMouseEvent>

namespace afx {
namespace {

// The client area of a frame; the frame lays out its children whenever it
// changes size.
class ClientArea : public QWidget {
public:
    ClientArea(CFrameWnd* pFrame, QWidget* parent)
        : QWidget(parent)
        , m_pFrame(pFrame)
    {
    }
    // Called first in the peer's destructor: this widget lives on until Qt deletes the peer's
    // children, and a resize in between must not reach the frame.
    void forget() { m_pFrame = nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // A resize before the frame has its handle is passed over; OnCreate lays the children out
        // itself once they exist.
        if (m_pFrame && m_pFrame->m_hWnd)
            m_pFrame->RecalcLayout();
    }

private:
    CFrameWnd* m_pFrame;
};

// A menu item's state as the command route decides it.
class MenuItemCmdUI : public CCmdUI {
public:
    explicit MenuItemCmdUI(QAction* action)
        : m_action(action)
    {
    }
    void Enable(BOOL bOn) override
    {
        m_action->setEnabled(bOn);
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int nCheck) override
    {
        m_action->setCheckable(true);
        m_action->setChecked(nCheck != 0);
    }
    void SetRadio(BOOL bOn) override
    {
        // The choices of one menu are one group, which shows them as such.
        auto* menu = qobject_cast<QWidget*>(m_action->parent());
        // The group is looked for among the menu's direct children, so the first radio item makes
        // it and later ones join it. An item that already has a group keeps it when the menu opens
        // again.
        if (!m_action->actionGroup() && menu) {
            auto* group = menu->findChild<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly);
            if (!group)
                group = new QActionGroup(menu);
            group->addAction(m_action);
        }
        SetCheck(bOn ? 1 : 0);
    }
    void SetText(LPCTSTR lpszText) override { m_action->setText(toQString(lpszText)); }

private:
    QAction* m_action;
};

// Only a menu item's check, as the command route decides it; its other states
// are the template's until its menu opens.
class CheckStateCmdUI : public CCmdUI {
public:
    explicit CheckStateCmdUI(QAction* action)
        : m_action(action)
    {
    }
    void Enable(BOOL) override { m_bEnableChanged = TRUE; }
    void SetCheck(int nCheck) override
    {
        m_action->setCheckable(true);
        m_action->setChecked(nCheck != 0);
    }
    void SetText(LPCTSTR) override { }

private:
    QAction* m_action;
};

// The ID that buildMenu or ShowRecentFiles stored in the action; an action without data, such as a
// separator, gives 0.
UINT commandId(const QAction* action)
{
    return action->data().toUInt();
}

} // namespace

FramePeer::FramePeer(CFrameWnd* pFrame, const MENU_RESOURCE* menu)
    : WndPeer<QMainWindow>(pFrame)
{
    // As the central widget it covers what the menu bar leaves free, so its size is the frame's
    // client size.
    m_clientArea = new ClientArea(pFrame, this);
    setCentralWidget(m_clientArea);
    if (menu)
        buildMenu(menu);
}

FramePeer::~FramePeer()
{
    static_cast<ClientArea*>(m_clientArea)->forget();
    if (m_menu) {
        // The peer is reached through the menu, so it has to go before the menu does.
        delete m_menu->GetPeer();
        delete m_menu;
    }
}

QRect FramePeer::clientRect()
{
    // Before the window is first shown its layout has not run yet.
    if (layout())
        layout()->activate();
    return QRect(QPoint(0, 0), m_clientArea->size());
}

void FramePeer::buildMenu(const MENU_RESOURCE* resource)
{
    // Runs once in the process, at the first menu built; later frames find the factory installed.
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(&MenuItemAccessible::Create);
        return true;
    }();
    Q_UNUSED(accessibilityInstalled);
    QMenuBar* bar = menuBar();
    // The menu stays inside the window, where a press on it reaches the frame.
    bar->setNativeMenuBar(false);
    bar->installEventFilter(this);

    // The menus still being filled, innermost last. Take File (popup), Exit (end), Help (popup and
    // end), About (end): File is pushed and Exit pops it, back to the bar. Help blanks the bar's
    // slot, as nothing more follows there, and is pushed; About pops Help, the loop below drops
    // the blank slot, and the empty stack ends the build.
    std::vector<QWidget*> levels { bar };
    for (int i = 0; i < resource->nCount && !levels.empty(); ++i) {
        const MENU_ITEM& item = resource->pItems[i];
        QWidget* target = levels.back();
        auto addTo = [target](QAction* action) { target->addAction(action); };
        if (item.nFlags & MF_POPUP) {
            auto* popup = new QMenu(toQString(item.lpszText), target);
            addTo(popup->menuAction());
            watchMenu(popup);
            levels.push_back(popup);
            // A popup's own items follow it; the popup itself may also be
            // the last item of its level.
            if (item.nFlags & MF_END)
                levels[levels.size() - 2] = nullptr;
            continue;
        }
        if (item.nFlags & MF_SEPARATOR) {
            auto* separator = new QAction(target);
            separator->setSeparator(true);
            addTo(separator);
        } else {
            // The menu must be the action's parent: the triggered handler compares the two to run
            // a command once, and SetRadio finds the menu through it.
            auto* action = new QAction(toQString(item.lpszText), target);
            action->setData(item.nID);
            action->setEnabled(!(item.nFlags & MF_GRAYED));
            addTo(action);
        }
        if (item.nFlags & MF_END) {
            levels.pop_back();
            while (!levels.empty() && levels.back() == nullptr)
                levels.pop_back();
        }
    }
    m_menu = new CMenu(new MenuPeer(bar));
}

// Takes the first entry of the bar that has a menu and is enabled; with none, nothing opens.
void FramePeer::openMenuBar()
{
    const QList<QAction*> actions = menuBar()->actions();
    auto first = std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->menu() && a->isEnabled(); });
    if (first != actions.end())
        menuBar()->setActiveAction(*first);
}

void FramePeer::watchMenu(QMenu* menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
        auto* pFrame = static_cast<CFrameWnd*>(owner());
        if (!pFrame)
            return;
        // A menu of the bar opens, whether a press, Alt and its letter or F10
        // opened it: the frame hears of it before the menu is refreshed.
        if (menuBar()->actions().contains(menu->menuAction())) {
            pFrame->SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(m_menu), 0);
            // The handler of WM_INITMENU may have done away with the frame, so the owner is asked
            // for again before pFrame is used further.
            if (owner() != pFrame)
                return;
        }
        // The CMenu and its peer only wrap the Qt menu for this call. The peer is deleted by hand
        // afterwards; the menu and its items stay.
        CMenu popup(new MenuPeer(menu));
        pFrame->OnInitMenuPopup(&popup);
        delete popup.GetPeer();
    });
    QObject::connect(menu, &QMenu::hovered, menu, [this](QAction* action) {
        // An item that opens a submenu has no command, and 0 clears the prompt. In help mode the
        // text in the status bar is left alone, here and when the menu hides.
        if (auto* pFrame = static_cast<CFrameWnd*>(owner()); pFrame && !pFrame->m_bHelpMode)
            pFrame->SetMessageText(action->menu() ? 0 : commandId(action));
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this] {
        if (auto* pFrame = static_cast<CFrameWnd*>(owner()); pFrame && !pFrame->m_bHelpMode)
            pFrame->SetMessageText(AFX_IDS_IDLEMESSAGE);
    });
    QObject::connect(menu, &QMenu::triggered, menu, [this, menu](QAction* action) {
        // Only the menu that holds the item carries out its command, once
        // the menu has closed: a command may run a modal loop of its own.
        if (action->parent() != menu || action->menu())
            return;
        const UINT nID = commandId(action);
        // Queued on the peer, so the call is dropped if the peer dies first. The owner is read
        // when the call runs, not when the item was chosen.
        QMetaObject::invokeMethod(
            this,
            [this, nID] {
                if (CWnd* pFrame = owner())
                    pFrame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nID), 0), 0);
            },
            Qt::QueuedConnection);
    });
}

bool FramePeer::event(QEvent* event)
{
    const bool handled = WndPeer<QMainWindow>::event(event);
    // Only the first show does this, so that checks are right before a menu has been opened; from
    // then on each menu is refreshed as it opens.
    if (event->type() == QEvent::Show && !m_bMenusRefreshed) {
        m_bMenusRefreshed = true;
        refreshChecks();
    }
    return handled;
}

// Asks the command route about the items directly in the bar's menus. Items of submenus keep the
// template's state until their own menu opens.
void FramePeer::refreshChecks()
{
    auto* pFrame = static_cast<CFrameWnd*>(owner());
    if (!pFrame)
        return;
    for (QAction* top : menuBar()->actions()) {
        if (!top->menu())
            continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->isSeparator() || action->menu())
                continue;
            CheckStateCmdUI state(action);
            state.m_nID = commandId(action);
            state.DoUpdate(pFrame, TRUE);
        }
    }
}

bool FramePeer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == menuBar() && event->type() == QEvent::MouseButtonPress && owner()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A press on the menu bar reaches the frame before the menu opens;
        // the menu opens only if the handler passes the press on.
        QPoint at = mouse->globalPosition().toPoint();
        bool passedOn = false;
        std::function<void()> letMenuOpen = [] {};
        // The position is in screen coordinates, each cut to 16 bits: x = -5, on a screen to the
        // left, travels as 65531 and is -5 again when read as a signed word.
        CallWndProc(owner(), WM_NCLBUTTONDOWN, HTMENU, MAKELPARAM(static_cast<WORD>(at.x()), static_cast<WORD>(at.y())),
            &letMenuOpen, &passedOn);
        // TRUE keeps the press from Qt and the menu stays shut; FALSE lets the bar open it.
        return !passedOn;
    }
    return WndPeer<QMainWindow>::eventFilter(watched, event);
}

} // namespace afx

// An empty rectangle, which Create takes to mean that no place was given.
const CRect CFrameWnd::rectDefault(0, 0, 0, 0);

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() = default;

// One resource ID names the title string, menu, accelerators, icon and help topic. The icon has to
// wait for Create, as it is set on the native widget.
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext)
{
    m_nIDHelp = nIDResource;
    // The title is the string's part before its first line feed. It is kept, because
    // OnUpdateFrameTitle builds later titles from it.
    AfxExtractSubString(m_strTitle, AfxFindString(nIDResource), 0);
    if (!Create(nullptr, m_strTitle, dwDefaultStyle, rectDefault, pParentWnd, nIDResource, 0, pContext))
        return FALSE;
    m_hAccelTable = AfxFindAccelerators(nIDResource);
    if (afx::NativePeer* peer = GetNativePeer())
        peer->widget()->setWindowIcon(afx::iconFromResource(nIDResource));
    return TRUE;
}

BOOL CFrameWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
    UINT nIDMenu, DWORD dwExStyle, CCreateContext* pContext)
{
    // Must be set before CreateEx, during which CreateNativePeer reads it to find the menu.
    m_nIDMenu = nIDMenu;
    CRect area(rect);
    // A rectangle with no width or no height counts as empty too, and its position is then
    // replaced along with its size.
    if (area.IsRectEmpty()) {
        // No place given: the window system's usual size for a new window.
        area = CRect(0, 0, 640, 480);
    }
    // A frame is a window of its own, so WS_CHILD is taken out even when a parent is given.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle & ~WS_CHILD, area.left, area.top, area.Width(),
        area.Height(), pParentWnd ? pParentWnd->m_hWnd : nullptr, 0, pContext);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    return CWnd::PreCreateWindow(cs);
}

afx::NativePeer* CFrameWnd::CreateNativePeer(const CREATESTRUCT& cs)
{
    // Frames are made without a window class name; a named class gets no peer.
    if (cs.lpszClass && *cs.lpszClass)
        return nullptr;
    auto* peer = new afx::FramePeer(this, m_nIDMenu ? AfxFindMenu(m_nIDMenu) : nullptr);
    // Borrowed: the peer owns the menu and deletes it in its destructor.
    m_pMenu = peer->menu();
    return peer;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    // The context given to Create arrives here as the creation parameter; it may be null.
    auto* pContext = static_cast<CCreateContext*>(lpCreateStruct->lpCreateParams);
    if (!OnCreateClient(lpCreateStruct, pContext))
        return -1;
    // The view was created with an empty rectangle and gets its first real size here.
    RecalcLayout();
    return 0;
}

// Without a context or a view class there is no view to make, and that counts as success; only a
// view that could not be made stops the creation.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext)
{
    if (pContext && pContext->m_pNewViewClass && !CreateView(pContext, AFX_IDW_PANE_FIRST))
        return FALSE;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID)
{
    // Null when the runtime class makes something that is not a window. The context must name a
    // class, which OnCreateClient checks before it calls.
    auto* pView = dynamic_cast<CWnd*>(pContext->m_pNewViewClass->CreateObject());
    if (!pView)
        return nullptr;
    // A view that fails to be created deletes itself.
    if (!pView->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 0, 0), this, nID, pContext))
        return nullptr;
    return pView;
}

CView* CFrameWnd::GetActiveView() const
{
    return m_pViewActive;
}

// The new view is stored before anyone is told, so a handler that asks for the active view gets
// the new one. The old view hears first, then the new. Setting the same view again sends it only
// the activation, and without bNotify just the pointer changes.
void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify)
{
    CView* pViewOld = m_pViewActive;
    m_pViewActive = pViewNew;
    if (pViewOld && pViewOld != pViewNew && bNotify)
        pViewOld->OnActivateView(FALSE, pViewNew, pViewOld);
    if (pViewNew && bNotify)
        pViewNew->OnActivateView(TRUE, pViewNew, pViewOld);
}

CDocument* CFrameWnd::GetActiveDocument()
{
    return m_pViewActive ? m_pViewActive->GetDocument() : nullptr;
}

// Visible status bars are stacked upwards from the bottom edge and the first pane gets the rest.
// In a client area of 640 by 460 with one bar 20 high, the bar goes to y = 440 and the pane is 640
// by 440. A hidden bar takes no room.
void CFrameWnd::RecalcLayout(BOOL)
{
    CRect client;
    GetClientRect(&client);
    int bottom = client.bottom;
    for (CWnd* pChild = GetWindow(GW_CHILD); pChild; pChild = pChild->GetWindow(GW_HWNDNEXT)) {
        if (!pChild->IsKindOf(RUNTIME_CLASS(CStatusBar)) || !(pChild->GetStyle() & WS_VISIBLE))
            continue;
        int height = pChild->GetNativePeer()->preferredHeight();
        bottom -= height;
        pChild->MoveWindow(0, bottom, client.Width(), height);
    }
    // In a window lower than its bars bottom falls below zero, and the pane gets height 0 instead.
    if (CWnd* pPane = GetDlgItem(AFX_IDW_PANE_FIRST))
        pPane->MoveWindow(0, 0, client.Width(), std::max(0, bottom));
}

void CFrameWnd::ActivateFrame(int nCmdShow)
{
    // -1 stands for no particular command and shows the window with SW_SHOW.
    ShowWindow(nCmdShow == -1 ? SW_SHOW : nCmdShow);
    RecalcLayout();
    if (m_pViewActive)
        m_pViewActive->SetFocus();
}

void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible)
{
    // An active view chosen earlier is kept. Otherwise the first pane becomes active if it is a
    // view, without being notified.
    if (!m_pViewActive) {
        if (CWnd* pPane = GetDlgItem(AFX_IDW_PANE_FIRST); pPane && pPane->IsKindOf(RUNTIME_CLASS(CView)))
            SetActiveView(static_cast<CView*>(pPane), FALSE);
    }
    if (pDoc) {
        POSITION position = pDoc->GetFirstViewPosition();
        while (position) {
            CView* pView = pDoc->GetNextView(position);
            // A document may have views in several frames; those of the others are not initialised
            // from here.
            if (pView->GetParentFrame() == this)
                pView->OnInitialUpdate();
        }
    }
    // Comes after the active view is set, since the title takes its document from that view.
    OnUpdateFrameTitle(TRUE);
    if (bMakeVisible)
        ActivateFrame();
}

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle)
{
    CDocument* pDoc = GetActiveDocument();
    // With a document "Notes" and a frame title "Editor" this gives "Notes - Editor"; without the
    // style, the flag or a document, "Editor" alone.
    if ((GetStyle() & FWS_ADDTOTITLE) && bAddToTitle && pDoc)
        SetWindowText(pDoc->GetTitle() + " - " + m_strTitle);
    else
        SetWindowText(m_strTitle);
}

void CFrameWnd::SetMessageText(LPCTSTR lpszText)
{
    // Without a status bar the text is dropped.
    if (CWnd* pBar = GetMessageBar(); pBar && pBar->IsKindOf(RUNTIME_CLASS(CStatusBar)))
        static_cast<CStatusBar*>(pBar)->SetPaneText(0, lpszText, TRUE);
}

void CFrameWnd::SetMessageText(UINT nID)
{
    // A prompt string holds the status-bar prompt before its line feed.
    CString prompt;
    // "Opens a file\nOpen" shows as "Opens a file"; ID 0 leaves the prompt empty and so clears the
    // pane.
    if (nID != 0)
        AfxExtractSubString(prompt, AfxFindString(nID), 0);
    SetMessageText(prompt);
}

CWnd* CFrameWnd::GetMessageBar()
{
    return GetDlgItem(AFX_IDW_STATUS_BAR);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // The first that handles the command ends the search, so a view can take over a command that
    // the frame or the application handles as well.
    if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWinApp* pApp = AfxGetApp();
    return pApp && pApp->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg)
{
    // Accelerators go first, so an F10 in the table wins over the menu bar below.
    if (m_hAccelTable && TranslateAccelerator(m_hWnd, m_hAccelTable, pMsg))
        return TRUE;
    // F10 enters the menu bar, opening its first menu.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F10 && !(afx::currentKeyModifiers() & ~Qt::KeypadModifier)) {
        if (auto* peer = dynamic_cast<afx::FramePeer*>(GetNativePeer()); peer && m_pMenu) {
            peer->openMenuBar();
            return TRUE;
        }
    }
    return CWnd::PreTranslateMessage(pMsg);
}

void CFrameWnd::PostNcDestroy()
{
    // The frame owns itself: it has to be created with new, and nobody may use it once its window
    // is gone.
    delete this;
}

namespace {

// The recent files take the place of the menu's first recent-file item, one
// numbered item each; with none, that item keeps its own text (grayed by its
// update handler).
void ShowRecentFiles(QMenu* menu)
{
    QAction* first = nullptr;
    // Items added at the last opening are removed, so the list is built afresh each time. The loop
    // walks a copy of the action list, which lets it delete as it goes.
    for (QAction* action : menu->actions()) {
        UINT nID = afx::commandId(action);
        if (nID == ID_FILE_MRU_FILE1)
            first = action;
        else if (nID > ID_FILE_MRU_FILE1 && nID <= ID_FILE_MRU_FILE16)
            delete action;
    }
    CWinApp* pApp = AfxGetApp();
    CRecentFileList* pList = pApp ? pApp->GetRecentFileList() : nullptr;
    if (!first || !pList)
        return;
    // Saved only once, before the first file name replaces the text; saving later would keep a
    // file name instead of the menu's own words.
    if (!first->property("placeholder").isValid())
        first->setProperty("placeholder", first->text());
    if (pList->GetSize() == 0) {
        first->setText(first->property("placeholder").toString());
        return;
    }
    first->setText(afx::toQString(pList->GetMenuText(0)));
    // Read again, as the old items are gone by now. If the first item is the last in the menu,
    // before is null and the new ones are appended.
    QList<QAction*> actions = menu->actions();
    qsizetype next = actions.indexOf(first) + 1;
    QAction* before = next < actions.size() ? actions[next] : nullptr;
    // With three files the first item shows file 0, and files 1 and 2 go in ahead of the item that
    // followed it, in that order. IDs stop at ID_FILE_MRU_FILE16, even when the list is longer.
    for (int i = 1; i < pList->GetSize() && ID_FILE_MRU_FILE1 + i <= ID_FILE_MRU_FILE16; ++i) {
        auto* action = new QAction(afx::toQString(pList->GetMenuText(i)), menu);
        action->setData(ID_FILE_MRU_FILE1 + i);
        menu->insertAction(before, action);
    }
}

} // namespace

void CFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu)
{
    afx::MenuPeer* peer = pPopupMenu->GetPeer();
    // Done before the update loop, so that the items just added are updated with the others. The
    // menu bar is no QMenu and is passed over.
    if (auto* menu = qobject_cast<QMenu*>(peer->widget()))
        ShowRecentFiles(menu);
    for (QAction* action : peer->actions()) {
        // A submenu's items are refreshed when it opens itself.
        if (action->isSeparator() || action->menu())
            continue;
        afx::MenuItemCmdUI state(action);
        state.m_nID = afx::commandId(action);
        state.DoUpdate(this, TRUE);
    }
}

CMenu* CFrameWnd::GetMenu() const
{
    return m_pMenu;
}

void CFrameWnd::OnClose()
{
    // Closing the main window ends the application: first every modified
    // document may be saved, or the close cancelled.
    CWinApp* pApp = AfxGetApp();
    // Other frames don't ask here and are destroyed at once.
    if (pApp && pApp->m_pMainWnd == this && !pApp->SaveAllModified())
        return;
    DestroyWindow();
}

void CFrameWnd::OnDestroy()
{
    // Cleared before the rest of the destruction, so that no command or focus change goes to a
    // view that is being destroyed.
    m_pViewActive = nullptr;
    CWnd::OnDestroy();
}

BOOL TranslateAccelerator(HWND hWnd, HACCEL hAccTable, MSG* pMsg)
{
    if (!hAccTable || pMsg->message != WM_KEYDOWN)
        return FALSE;
    Qt::KeyboardModifiers modifiers = afx::currentKeyModifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    for (int i = 0; i < hAccTable->nCount; ++i) {
        const ACCEL& accel = hAccTable->pEntries[i];
        // Entries given as characters rather than virtual keys are not matched here.
        if (!(accel.fVirt & FVIRTKEY) || accel.key != pMsg->wParam)
            continue;
        // The modifiers must match exactly: an entry for Ctrl+S does not answer to Ctrl+Shift+S.
        if (shift != bool(accel.fVirt & FSHIFT) || control != bool(accel.fVirt & FCONTROL)
            || alt != bool(accel.fVirt & FALT))
            continue;
        // The 1 in the high word marks an accelerator, where a menu sends 0. The key counts as
        // used up even if nothing handles the command, and later entries for the same key are not
        // tried.
        SendMessage(hWnd, WM_COMMAND, MAKEWPARAM(accel.cmd, 1), 0);
        return TRUE;
    }
    return FALSE;
}
