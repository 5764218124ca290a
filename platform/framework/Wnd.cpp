#include "framework/Wnd.h"

#include "framework/FrameWnd.h"
#include "framework/MessageQueue.h"
#include "framework/WinApp.h"
#include "framework/private/SystemCalls.h"
#include "framework/private/qt/Announce.h"
#include "framework/private/qt/Application.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/Peer.h"
#include "framework/private/qt/WindowPlacement.h"
#include "framework/private/qt/WindowRegistry.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <limits>

using afx::NativePeer;

namespace afx {

CWnd* WndFromHandle(HWND hWnd)
{
    return CWnd::FromHandle(hWnd);
}

namespace {

// Takes the event in every case: it is deleted once handled, or dropped with
// its window.
BOOL PostMessageEvent(HWND hWnd, PostedMessageEvent* event)
{
    // The handle is looked up at posting time, so a destroyed window, or one whose peer is not
    // made yet, gives FALSE instead of a queued message.
    CWnd* pWnd = CWnd::FromHandle(hWnd);
    NativePeer* peer = pWnd ? pWnd->GetNativePeer() : nullptr;
    if (!peer) {
        delete event;
        return FALSE;
    }
    QCoreApplication::postEvent(peer->object(), event);
    return TRUE;
}

} // namespace

BOOL PostTrackedMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, std::function<bool()> onLeft)
{
    return PostMessageEvent(hWnd, new PostedMessageEvent(message, wParam, lParam, std::move(onLeft)));
}

namespace {

QSize PrimaryScreenSize()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

// Kept apart from the table in use, so the real functions can still be had after SetSystemCalls
// has replaced that one.
constexpr SystemCalls kRealSystemCalls = { PrimaryScreenSize, QApplication::beep };

SystemCalls& CurrentSystemCalls()
{
    // A local static is set up on first use, so a call made during another file's static
    // initialisation finds the table filled.
    static SystemCalls calls = kRealSystemCalls;
    return calls;
}

} // namespace

const SystemCalls& DefaultSystemCalls()
{
    return kRealSystemCalls;
}

const SystemCalls& GetSystemCalls()
{
    return CurrentSystemCalls();
}

// The table is assigned in place, so a reference obtained earlier from GetSystemCalls sees the new
// functions too.
void SetSystemCalls(const SystemCalls& calls)
{
    CurrentSystemCalls() = calls;
}

} // namespace afx

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Virtual calls made from here reach CWnd's own versions, so a derived PostNcDestroy does not
    // run. When PostNcDestroy itself deletes the object, m_hWnd is already null and the window is
    // not destroyed twice.
    if (m_hWnd)
        DestroyWindow();
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    afx::WindowRecord* record = afx::FindWindowRecord(hWnd);
    return record ? record->pWnd : nullptr;
}

// Always makes a child, whatever the style says, and turns the rectangle's edges into a size: left
// 10, top 20, right 110, bottom 70 becomes position 10, 20 with width 100 and height 50.
BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
    UINT nID, CCreateContext* pContext)
{
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr, nID, pContext);
}

// Every failure path reaches PostNcDestroy, directly or through DestroyWindow, so a class that
// deletes itself there is already gone when this returns FALSE. The caller must not touch such an
// object afterwards.
BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
    int nWidth, int nHeight, HWND hWndParent, UINT nIDorHMenu, void* lpParam)
{
    CREATESTRUCT cs;
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.lpCreateParams = lpParam;

    // From here on the values come from the record rather than the parameters, since
    // PreCreateWindow may have changed them.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    m_dwStyle = static_cast<DWORD>(cs.style);
    // The handle is registered before the peer is made, so it is already valid inside
    // CreateNativePeer. For a child hMenu carries the control id; a top-level window is registered
    // with id 0.
    m_hWnd = afx::RegisterWindow(this, cs.hwndParent, (m_dwStyle & WS_CHILD) ? static_cast<int>(cs.hMenu) : 0);
    m_pPeer = CreateNativePeer(cs);
    if (!m_pPeer) {
        afx::UnregisterWindow(m_hWnd);
        m_hWnd = nullptr;
        PostNcDestroy();
        return FALSE;
    }
    // A child that never shows has a peer without a widget and skips all of this.
    if (QWidget* widget = m_pPeer->widget()) {
        // A child is placed by its widget's geometry inside the parent; for a top-level window the
        // rectangle means the outer frame, which the peer has to work out.
        if (m_dwStyle & WS_CHILD)
            widget->setGeometry(cs.x, cs.y, cs.cx, cs.cy);
        else
            m_pPeer->requestOuterGeometry(QRect(cs.x, cs.y, cs.cx, cs.cy));
        widget->setEnabled(!(m_dwStyle & WS_DISABLED));
        if (!(m_dwStyle & WS_VISIBLE))
            widget->hide();
    }
    if (cs.lpszName)
        m_pPeer->setText(CString(cs.lpszName));

    // Sent once the peer, its geometry and its text are in place, so the handler can use the
    // window and create children in it.
    if (afx::CallWndProc(this, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // NOTE: destroying the window may delete this object.
        DestroyWindow();
        return FALSE;
    }
    // The handler may have destroyed the window without returning -1; the handle tells whether it
    // still exists.
    if (m_hWnd && (m_dwStyle & WS_VISIBLE))
        ShowWindow(SW_SHOW);
    return m_hWnd != nullptr;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&)
{
    return TRUE;
}

// Picks the cheapest peer that serves the style: a bare QObject for a hidden child, a QWidget in
// the parent's container for a visible one, and otherwise a window of its own, with the parent's
// widget as its owner.
NativePeer* CWnd::CreateNativePeer(const CREATESTRUCT& cs)
{
    // A named window class is refused here, which makes CreateEx fail; a derived class that
    // supports one has to override this method.
    if (cs.lpszClass && *cs.lpszClass)
        return nullptr;
    NativePeer* parentPeer = afx::ParentPeer(cs);
    const auto style = static_cast<DWORD>(cs.style);
    if ((style & WS_CHILD) && !(style & WS_VISIBLE)) {
        // A hidden child never shows: it only receives messages.
        return new afx::WndPeer<QObject>(this, parentPeer ? parentPeer->object() : nullptr);
    }
    if (style & WS_CHILD)
        return new afx::WndPeer<QWidget>(this, parentPeer ? parentPeer->container() : nullptr);
    QWidget* owner = parentPeer ? parentPeer->widget() : nullptr;
    return new afx::WndPeer<QWidget>(this, owner, Qt::Window);
}

// The order matters: the WM_DESTROY handler still finds the children, the text and the peer, and
// PostNcDestroy comes last because the object may not survive it. A second call on a destroyed
// window returns FALSE.
BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    HWND hWnd = m_hWnd;
    afx::CallWndProc(this, WM_DESTROY, 0, 0);
    // A loop run for the window ends with it.
    EndModalLoop(-1);

    if (afx::WindowRecord* record = afx::FindWindowRecord(hWnd)) {
        // A copy, because each child unregisters itself while the loop runs. Looking the handle up
        // again skips a child that went away with an earlier one.
        std::vector<HWND> children = record->children;
        for (HWND child : children) {
            if (CWnd* pChild = FromHandle(child))
                pChild->DestroyWindow();
        }
    }
    if (NativePeer* peer = m_pPeer) {
        // Cleared before the teardown, so that a call coming back into this object meanwhile finds
        // no peer.
        m_pPeer = nullptr;
        peer->detach();
        QObject* object = peer->object();
        // The object lives on until its deferred deletion, so messages still queued for it must be
        // taken out now or they could arrive after the window's end.
        QCoreApplication::removePostedEvents(object, afx::PostedMessageEvent::eventType());
        if (QWidget* widget = peer->widget())
            widget->hide();
        // Deferred because this may be running inside one of the object's own event handlers.
        object->deleteLater();
    }
    afx::UnregisterWindow(hWnd);
    m_hWnd = nullptr;

    CWinApp* pApp = AfxGetApp();
    // Losing the main window ends the application's message loop, with exit code 0.
    if (pApp && pApp->m_pMainWnd == this) {
        pApp->m_pMainWnd = nullptr;
        AfxPostQuitMessage(0);
    }
    // NOTE: a view or a frame deletes itself here.
    PostNcDestroy();
    return TRUE;
}

// Forgets the peer and the handle without sending WM_DESTROY, calling PostNcDestroy or deleting
// the native object.
void CWnd::DetachNativePeer()
{
    m_pPeer = nullptr;
    if (m_hWnd) {
        afx::UnregisterWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}

void CWnd::PostNcDestroy()
{
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_hWnd)
        return 0;
    return afx::CallWndProc(this, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    return afx::CallDefault(this);
}

// Loops may nest on one window: the outer loop's ending function is kept in a local while the
// inner one runs, then put back. If the inner loop is ended with 2, this returns 2 and the next
// EndModalLoop reaches the outer loop. The result stays -1 if the loop stops in another way. The
// function stored refers to locals of this call, and the object must outlive the loop.
int CWnd::RunModalLoop(DWORD dwFlags)
{
    QEventLoop loop;
    int nResult = -1;
    std::function<void(int)> outer = std::move(m_endModalLoop);
    m_endModalLoop = [&loop, &nResult](int n) {
        nResult = n;
        loop.quit();
    };
    loop.exec(dwFlags & MLF_HOLDINPUT ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    m_endModalLoop = std::move(outer);
    return nResult;
}

// Only asks the loop to stop; RunModalLoop returns once control is back in it, and a further call
// before that replaces the result.
void CWnd::EndModalLoop(int nResult)
{
    if (m_endModalLoop)
        m_endModalLoop(nResult);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// WM_COMMAND goes through OnCommand, which routes by command id; other messages are looked up in
// the map by number alone. FALSE sends the message on to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 1;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), message, 0, 0);
    if (!entry)
        return FALSE;
    *pResult = entry->pfn(this, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The native side goes first; when it has handled the message, the cases below are skipped and
    // the answer is 0.
    if (afx::RunNativeDefault(this, message))
        return 0;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_SETTEXT:
        if (m_pPeer)
            m_pPeer->setText(CString(reinterpret_cast<LPCTSTR>(lParam)));
        return TRUE;
    case WM_GETTEXTLENGTH:
        return m_pPeer ? m_pPeer->text().GetLength() : 0;
    case WM_GETTEXT: {
        if (!m_pPeer || wParam == 0)
            return 0;
        CString text = m_pPeer->text();
        // Leaves room for the terminator: "hello" with a buffer of 3 copies min(5, 2) = 2
        // characters, writes "he" and a null, and returns 2. A size of 0 has returned already, as
        // even the null would not fit.
        auto count = std::min<WPARAM>(static_cast<WPARAM>(text.GetLength()), wParam - 1);
        auto* buffer = reinterpret_cast<char*>(lParam);
        std::memcpy(buffer, text.GetString(), count);
        buffer[count] = '\0';
        return static_cast<LRESULT>(count);
    }
    default:
        return 0;
    }
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT nID = LOWORD(wParam);
    int nCode = HIWORD(wParam);
    if (lParam == 0) {
        // From a menu or an accelerator: a command that its update rule
        // disables is not carried out.
        CTestCmdUI state;
        state.m_nID = nID;
        OnCmdMsg(nID, CN_UPDATE_COMMAND_UI, &state, nullptr);
        // TRUE counts the disabled command as handled, so it does not go on to the default
        // handling.
        if (!state.m_bEnabled)
            return TRUE;
        nCode = CN_COMMAND;
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

CWnd* CWnd::GetParent() const
{
    afx::WindowRecord* record = afx::FindWindowRecord(m_hWnd);
    return record ? FromHandle(record->hParent) : nullptr;
}

// Stops at the first window without WS_CHILD, so a top-level window that has an owner returns
// itself, not the owner.
CWnd* CWnd::GetTopLevelParent() const
{
    const CWnd* pWnd = this;
    while ((pWnd->GetStyle() & WS_CHILD) && pWnd->GetParent())
        pWnd = pWnd->GetParent();
    return const_cast<CWnd*>(pWnd);
}

// The search begins at the parent, so a frame asking for its parent frame never gets itself.
CFrameWnd* CWnd::GetParentFrame() const
{
    for (CWnd* pWnd = GetParent(); pWnd; pWnd = pWnd->GetParent()) {
        if (pWnd->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            return static_cast<CFrameWnd*>(pWnd);
    }
    return nullptr;
}

// Looks at direct children only and returns the first in creation order when several share the id.
CWnd* CWnd::GetDlgItem(int nID) const
{
    afx::WindowRecord* record = afx::FindWindowRecord(m_hWnd);
    if (!record)
        return nullptr;
    for (HWND child : record->children) {
        afx::WindowRecord* childRecord = afx::FindWindowRecord(child);
        if (childRecord && childRecord->nID == nID)
            return childRecord->pWnd;
    }
    return nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    afx::WindowRecord* record = afx::FindWindowRecord(m_hWnd);
    return record ? record->nID : 0;
}

CWnd* CWnd::GetWindow(UINT nCmd) const
{
    afx::WindowRecord* record = afx::FindWindowRecord(m_hWnd);
    if (!record)
        return nullptr;
    if (nCmd == GW_CHILD)
        return record->children.empty() ? nullptr : FromHandle(record->children.front());
    if (nCmd == GW_HWNDNEXT) {
        afx::WindowRecord* parent = afx::FindWindowRecord(record->hParent);
        if (!parent)
            return nullptr;
        // The increment in the test moves from this window to its next sibling: among A, B and C,
        // B gives C, and C gives null.
        auto at = std::find(parent->children.begin(), parent->children.end(), m_hWnd);
        if (at == parent->children.end() || ++at == parent->children.end())
            return nullptr;
        return FromHandle(*at);
    }
    return nullptr;
}

void CWnd::SetWindowText(LPCTSTR lpszString)
{
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpszString));
}

void CWnd::GetWindowText(CString& rString) const
{
    auto* self = const_cast<CWnd*>(this);
    int length = GetWindowTextLength();
    // One more than the length, for the terminator WM_GETTEXT writes. The string is then built
    // from the count actually copied, not from the length asked for earlier.
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    LRESULT copied = self->SendMessage(WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    rString = CString(buffer.data(), static_cast<int>(copied));
}

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const
{
    return static_cast<int>(const_cast<CWnd*>(this)->SendMessage(
        WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpszStringBuf)));
}

int CWnd::GetWindowTextLength() const
{
    // A longer text answers WM_GETTEXTLENGTH in full; an int says as much as
    // it can.
    LRESULT length = const_cast<CWnd*>(this)->SendMessage(WM_GETTEXTLENGTH);
    return static_cast<int>(std::min<LRESULT>(length, std::numeric_limits<int>::max()));
}

void CWnd::SetAccessibleText(LPCTSTR lpszName, LPCTSTR lpszDescription)
{
    if (QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr) {
        widget->setAccessibleName(afx::toQString(lpszName));
        widget->setAccessibleDescription(afx::toQString(lpszDescription));
    }
}

void CWnd::Announce(LPCTSTR lpszText)
{
    if (QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr)
        afx::Announce(widget, afx::toQString(lpszText));
}

BOOL AfxIsAccessibilityActive()
{
    return QAccessible::isActive();
}

DWORD CWnd::GetStyle() const
{
    return m_dwStyle;
}

// Changes only the stored bits; the widget is not touched, so showing or hiding is left to
// ShowWindow.
BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT)
{
    DWORD old = m_dwStyle;
    m_dwStyle = (m_dwStyle & ~dwRemove) | dwAdd;
    return old != m_dwStyle;
}

void CWnd::GetClientRect(RECT* lpRect) const
{
    *lpRect = m_pPeer ? afx::fromQRect(m_pPeer->clientRect()) : CRect();
}

void CWnd::GetWindowRect(RECT* lpRect) const
{
    QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr;
    if (!widget) {
        *lpRect = CRect();
        return;
    }
    // A top-level window reports its outer frame, a child its widget's area mapped to the screen.
    QRect rect = widget->isWindow() ? afx::WindowPlacement::FrameOf(widget)
                                    : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    *lpRect = afx::fromQRect(rect);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL)
{
    QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr;
    if (!widget)
        return;
    if (widget->isWindow())
        m_pPeer->requestOuterGeometry(QRect(x, y, nWidth, nHeight));
    else
        widget->setGeometry(x, y, nWidth, nHeight);
}

void CWnd::MoveWindow(const RECT* lpRect, BOOL bRepaint)
{
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr;
    if (!widget)
        return;
    CWnd* pOwner = pAlternateOwner ? pAlternateOwner : GetParent();
    if (!pOwner)
        pOwner = AfxGetMainWnd();
    // The main window without a parent gets itself from AfxGetMainWnd; it must not be centred on
    // itself, so it counts as having no owner.
    QWidget* owner = pOwner && pOwner != this && pOwner->m_pPeer ? pOwner->m_pPeer->widget() : nullptr;
    if (widget->isWindow()) {
        afx::WindowPlacement::CentreOn(widget, owner);
        return;
    }
    if (!widget->parentWidget())
        return;
    // The widget moves in its parent's coordinates, so the owner's area is mapped into them by way
    // of the screen. Without an owner the parent's own area serves: a 100 by 50 child in a 200 by
    // 100 parent lands at 50, 25.
    QRect area = owner ? QRect(widget->parentWidget()->mapFromGlobal(owner->mapToGlobal(QPoint(0, 0))), owner->size())
                       : widget->parentWidget()->rect();
    QRect frame = widget->geometry();
    frame.moveCenter(area.center());
    widget->move(frame.topLeft());
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    const BOOL bWasDisabled = (m_dwStyle & WS_DISABLED) != 0;
    m_dwStyle = bEnable ? m_dwStyle & ~WS_DISABLED : m_dwStyle | WS_DISABLED;
    if (QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr)
        widget->setEnabled(bEnable);
    return bWasDisabled;
}

// Returns whether the window was shown before. Any command except SW_HIDE shows it in the same
// way, and WS_VISIBLE is kept in step with the widget.
BOOL CWnd::ShowWindow(int nCmdShow)
{
    QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr;
    if (!widget)
        return FALSE;
    // This is the widget's own state: a child shown inside a hidden parent counts as visible here,
    // though IsWindowVisible says no.
    BOOL wasVisible = !widget->isHidden();
    if (nCmdShow == SW_HIDE) {
        widget->hide();
        m_dwStyle &= ~WS_VISIBLE;
        return wasVisible;
    }
    m_dwStyle |= WS_VISIBLE;
    widget->show();
    if (widget->isWindow()) {
        widget->raise();
        widget->activateWindow();
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr;
    return widget && widget->isVisible();
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr;
    return widget && widget->isEnabled();
}

CWnd* CWnd::SetFocus()
{
    CWnd* previous = GetFocus();
    if (QWidget* widget = m_pPeer ? m_pPeer->widget() : nullptr)
        widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

// Null also when the focus is on a widget that belongs to no peer.
CWnd* CWnd::GetFocus()
{
    NativePeer* peer = NativePeer::fromObject(QApplication::focusWidget());
    return peer ? peer->owner() : nullptr;
}

CWnd* CWnd::GetActiveWindow()
{
    NativePeer* peer = NativePeer::fromObject(QApplication::activeWindow());
    return peer ? peer->owner() : nullptr;
}

// This and the handlers below leave their arguments unused, because Default works on the message
// being handled now.
int CWnd::OnCreate(LPCREATESTRUCT)
{
    return static_cast<int>(Default());
}

void CWnd::OnDestroy()
{
    Default();
}

void CWnd::OnClose()
{
    Default();
}

void CWnd::OnChar(UINT, UINT, UINT)
{
    Default();
}

void CWnd::OnKeyDown(UINT, UINT, UINT)
{
    Default();
}

void CWnd::OnNcLButtonDown(UINT, CPoint)
{
    Default();
}

void CWnd::OnInitMenu(CMenu*)
{
    Default();
}

void CWnd::OnSetFocus(CWnd*)
{
    Default();
}

// A handle whose window is gone answers 0, which cannot be told from a handler's own 0.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWnd::FromHandle(hWnd);
    return pWnd ? pWnd->SendMessage(message, wParam, lParam) : 0;
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return afx::PostTrackedMessage(hWnd, message, wParam, lParam, {});
}

// True from registration in CreateEx, before WM_CREATE, until the end of DestroyWindow, so also
// while WM_DESTROY is handled.
BOOL IsWindow(HWND hWnd)
{
    return CWnd::FromHandle(hWnd) != nullptr;
}

BOOL MessageBeep(UINT)
{
    afx::GetSystemCalls().beep();
    return TRUE;
}

SHORT GetKeyState(int nVirtKey)
{
    Qt::KeyboardModifier modifier = Qt::NoModifier;
    switch (static_cast<UINT>(nVirtKey)) {
    case VK_SHIFT:
        modifier = Qt::ShiftModifier;
        break;
    case VK_CONTROL:
        modifier = Qt::ControlModifier;
        break;
    case VK_MENU:
        modifier = Qt::AltModifier;
        break;
    default:
        return 0;
    }
    return afx::currentKeyModifiers() & modifier ? static_cast<SHORT>(0x8000) : 0;
}

// Reads the size through the replaceable table on each call, so nothing is cached; an index other
// than the two screen sizes gives 0.
int GetSystemMetrics(int nIndex)
{
    const QSize size = afx::GetSystemCalls().screenSize();
    switch (nIndex) {
    case SM_CXSCREEN:
        return size.width();
    case SM_CYSCREEN:
        return size.height();
    default:
        return 0;
    }
}

// Null before the application has set its main window, and again once DestroyWindow has cleared
// it.
CWnd* AfxGetMainWnd()
{
    CWinApp* pApp = AfxGetApp();
    return pApp ? pApp->m_pMainWnd : nullptr;
}
