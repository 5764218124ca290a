/*
 * Turns Qt events into window messages for a CWnd and lets the handler decide whether Qt's own
 * handling still runs. TranslateEvent picks the message and passes the Qt behaviour along as a
 * callback; CallWndProc records both on a per-thread stack and calls WindowProc. RunNativeDefault
 * and CallDefault read the top of that stack, so they work for the innermost message while its
 * WindowProc is still running. Posted messages go through the same dispatch and then drain the
 * ones queued behind them.
 */
#include "framework/private/qt/Peer.h"

#include "framework/private/qt/Application.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/WindowPlacement.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include <chrono>
#include <vector>

namespace afx {
namespace {

// The message each window procedure on the stack is handling, innermost
// last, so that Default() knows what to pass on.
struct CurrentMessage {
    CWnd* pWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const std::function<void()>* nativeDefault;
    bool nativeRan;
};

// Points at records in CallWndProc's stack frames, so an entry is valid just until that call
// returns.
thread_local std::vector<CurrentMessage*> t_messages;

// Messages posted while a posted message is handled are handled right after
// it, in order, before the event loop polls again, up to a bound in number
// and in time: a stream of notifications each of which posts the next then
// costs one turn of the loop for many, and input and painting still come
// every few milliseconds at the most.
constexpr int kRunOnMessages = 64;
constexpr auto kRunOnTime = std::chrono::milliseconds(2);
thread_local bool t_runningOn = false;
thread_local unsigned t_postedHandled = 0;

void handlePostedRunOn()
{
    // Messages dispatched below come back here through TranslateEvent; without this check each
    // would start a loop of its own and the bounds would multiply with the depth.
    if (t_runningOn)
        return;
    t_runningOn = true;
    const auto deadline = std::chrono::steady_clock::now() + kRunOnTime;
    // The count bounds passes, and one pass may dispatch several messages. The clock is read
    // between passes, so a handler that runs long is not cut short.
    for (int i = 0; i < kRunOnMessages && std::chrono::steady_clock::now() < deadline; ++i) {
        unsigned before = t_postedHandled;
        QCoreApplication::sendPostedEvents(nullptr, PostedMessageEvent::eventType());
        if (t_postedHandled == before)
            break;
    }
    t_runningOn = false;
}

class MessageScope {
public:
    explicit MessageScope(CurrentMessage* current) { t_messages.push_back(current); }
    ~MessageScope() { t_messages.pop_back(); }
};

// Decides whether a key also sends WM_CHAR. The named keys are settled by key code; Delete sends
// none, whatever text it carries.
bool producesChar(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return true;
    case Qt::Key_Delete:
        return false;
    default:
        return !key->text().isEmpty();
    }
}

UINT charCode(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Escape:
        return 27;
    default:
        // toUcs4 joins a surrogate pair, so a character above U+FFFF gives one whole code point;
        // empty text gives 0.
        return key->text().toUcs4().value(0);
    }
}

// The key message's lParam: the repeat count in the low word, then the scan
// code, the context bit (Alt held) and the previous-state bit (auto-repeat).
LPARAM keyParam(const QKeyEvent* key)
{
    // Clamped so that the count fits the low word. One press of scan code 0x1E with Alt held makes
    // flags 0x201E and so lParam 0x201E0001.
    int repeat = std::clamp(key->count(), 1, 0xFFFF);
    WORD flags = static_cast<WORD>(key->nativeScanCode() & 0xFF);
    if (key->modifiers() & Qt::AltModifier)
        flags |= 0x2000;
    if (key->isAutoRepeat())
        flags |= 0x4000;
    return MAKELPARAM(static_cast<WORD>(repeat), flags);
}

// Hangs the Qt handling on one of two messages: on WM_CHAR for a key that makes a character, on
// WM_KEYDOWN for the others. The key thus acts once at most, and a WM_CHAR handler can hold a
// character back.
bool translateKey(NativePeer* pPeer, QKeyEvent* key, const std::function<bool()>& base)
{
    CWnd* pWnd = pPeer->owner();
    bool charKey = producesChar(key);
    bool ranBase = false;
    bool baseResult = false;
    LPARAM lParam = keyParam(key);

    std::function<void()> keyDownDefault = [&] {
        if (!charKey) {
            baseResult = base();
            ranBase = true;
        }
    };
    CallWndProc(pWnd, WM_KEYDOWN, virtualKeyFromQtKey(key->key()), lParam, &keyDownDefault);

    // The WM_KEYDOWN handler may have detached the window from its peer; then no WM_CHAR follows.
    if (charKey && pPeer->owner() == pWnd) {
        std::function<void()> charDefault = [&] {
            baseResult = base();
            ranBase = true;
        };
        CallWndProc(pWnd, WM_CHAR, charCode(key), lParam, &charDefault);
    }
    if (ranBase)
        return baseResult;
    key->accept();
    return true;
}

bool translateWithDefault(
    CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam, QEvent* event, const std::function<bool()>& base)
{
    bool ranBase = false;
    bool baseResult = false;
    std::function<void()> nativeDefault = [&] {
        baseResult = base();
        ranBase = true;
    };
    CallWndProc(pWnd, message, wParam, lParam, &nativeDefault);
    if (ranBase)
        return baseResult;
    // The handler kept the message from its default, so the event counts as consumed and Qt does
    // not offer it to the parent widget.
    event->accept();
    return true;
}

} // namespace

NativePeer::~NativePeer()
{
    // The owner is null once detach() was called; then there is nobody left to tell.
    if (m_pOwner)
        m_pOwner->DetachNativePeer();
}

QRect NativePeer::clientRect()
{
    QWidget* area = container();
    return area ? QRect(QPoint(0, 0), area->size()) : QRect();
}

void NativePeer::setText(const CString& text)
{
    m_text = text;
    if (QWidget* w = widget(); w && w->isWindow())
        w->setWindowTitle(toQString(text));
}

CString NativePeer::text()
{
    return m_text;
}

int NativePeer::preferredHeight()
{
    QWidget* w = widget();
    return w ? w->sizeHint().height() : 0;
}

NativePeer* ParentPeer(const CREATESTRUCT& cs)
{
    CWnd* pParent = CWnd::FromHandle(cs.hwndParent);
    return pParent ? pParent->GetNativePeer() : nullptr;
}

QWidget* ParentContainer(const CREATESTRUCT& cs)
{
    NativePeer* parent = ParentPeer(cs);
    return parent ? parent->container() : nullptr;
}

void NativePeer::requestOuterGeometry(const QRect& outer)
{
    WindowPlacement::PlaceOuter(widget(), outer);
}

NativePeer* NativePeer::fromObject(QObject* object)
{
    // The walk begins at the object itself. The cast goes sideways, from QObject to NativePeer,
    // which works because a WndPeer derives from both.
    for (QObject* o = object; o; o = o->parent()) {
        if (auto* peer = dynamic_cast<NativePeer*>(o))
            return peer;
    }
    return nullptr;
}

QEvent::Type PostedMessageEvent::eventType()
{
    // Registered once, on first use. The value is known at run time only, so TranslateEvent tests
    // it with an if before its switch.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

LRESULT CallWndProc(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam, const std::function<void()>* nativeDefault,
    bool* pDefaulted)
{
    CurrentMessage current { pWnd, message, wParam, lParam, nativeDefault, false };
    LRESULT result;
    {
        MessageScope scope(&current);
        // NOTE: the handler may destroy and delete pWnd; nothing here
        // touches it after WindowProc returns.
        result = pWnd->WindowProc(message, wParam, lParam);
    }
    if (pDefaulted)
        *pDefaulted = current.nativeRan;
    return result;
}

bool RunNativeDefault(CWnd* pWnd, UINT message)
{
    if (t_messages.empty())
        return false;
    CurrentMessage* current = t_messages.back();
    // A message sent from inside a handler hides the outer one: the default runs just when the top
    // record is for this very window and message.
    if (current->pWnd != pWnd || current->message != message || !current->nativeDefault || current->nativeRan)
        return false;
    // Set before the call, so that a default that leads back here cannot run a second time.
    current->nativeRan = true;
    (*current->nativeDefault)();
    return true;
}

LRESULT CallDefault(CWnd* pWnd)
{
    if (t_messages.empty())
        return 0;
    const CurrentMessage* current = t_messages.back();
    return pWnd->DefWindowProc(current->message, current->wParam, current->lParam);
}

bool TranslateEvent(NativePeer* pPeer, QEvent* event, const std::function<bool()>& base)
{
    CWnd* pWnd = pPeer->owner();
    const QEvent::Type type = event->type();
    if (type == PostedMessageEvent::eventType()) {
        auto* posted = static_cast<PostedMessageEvent*>(event);
        // Taken() tells a message that was withdrawn while queued; it is dropped without a
        // dispatch and without being counted.
        if (!posted->Taken())
            return true;
        ++t_postedHandled;
        CallWndProc(pWnd, posted->m_message, posted->m_wParam, posted->m_lParam);
        handlePostedRunOn();
        return true;
    }
    switch (type) {
    case QEvent::KeyPress:
        return translateKey(pPeer, static_cast<QKeyEvent*>(event), base);
    case QEvent::FocusIn:
        return translateWithDefault(pWnd, WM_SETFOCUS, 0, 0, event, base);
    case QEvent::FocusOut:
        return translateWithDefault(pWnd, WM_KILLFOCUS, 0, 0, event, base);
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return base();
        QPoint at = mouse->position().toPoint();
        return translateWithDefault(pWnd, WM_LBUTTONDOWN, 0x0001,
            MAKELPARAM(static_cast<WORD>(at.x()), static_cast<WORD>(at.y())), event, base);
    }
    case QEvent::Resize: {
        // Qt lays itself out first, so the WM_SIZE handler finds the new size in place. The owner
        // is checked again because that layout may have detached it.
        bool result = base();
        if (pPeer->owner() == pWnd) {
            // Width goes in the low word, height in the high one: 640 by 480 gives 0x01E00280.
            QSize size = static_cast<QResizeEvent*>(event)->size();
            CallWndProc(
                pWnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(size.width()), static_cast<WORD>(size.height())));
        }
        return result;
    }
    case QEvent::Close:
        // The window decides: WM_CLOSE's default destroys it, a handler may
        // keep it open. The toolkit never closes it on its own.
        event->ignore();
        CallWndProc(pWnd, WM_CLOSE, 0, 0);
        return true;
    default:
        return base();
    }
}

} // namespace afx
