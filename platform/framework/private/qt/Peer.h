#pragma once

// The native side of a window: the Qt object that a CWnd owns, and the
// adaptor that hands each Qt event to the window's message map first,
// falling back to the Qt object's own behaviour only when nothing handled it.

#include "framework/Wnd.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

namespace afx {

class NativePeer {
public:
    explicit NativePeer(CWnd* pOwner)
        : m_pOwner(pOwner)
    {
    }
    // Tells the owner that its peer is gone, should the toolkit delete it.
    virtual ~NativePeer();

    virtual QObject* object() = 0;
    virtual QWidget* widget() = 0;
    // Where the widgets of child windows are placed.
    virtual QWidget* container() { return widget(); }
    // The client rectangle, relative to the container.
    virtual QRect clientRect();

    CWnd* owner() const { return m_pOwner; }
    void detach() { m_pOwner = nullptr; }

    // The window text of a window whose peer shows none of its own.
    virtual void setText(const CString& text);
    virtual CString text();
    // The height the peer would like, for control bars.
    virtual int preferredHeight();

    // The outer frame a top-level window is to cover, its window manager's
    // frame included (see WindowPlacement).
    void requestOuterGeometry(const QRect& outer);

    // The peer of a Qt object, or of its nearest ancestor that has one.
    static NativePeer* fromObject(QObject* object);

protected:
    CWnd* m_pOwner;
    CString m_text;
};

// The peer of the parent window a creation record names; null for a
// top-level window or a parent without one.
NativePeer* ParentPeer(const CREATESTRUCT& cs);
// Where a child window's widget goes: the parent peer's container.
QWidget* ParentContainer(const CREATESTRUCT& cs);

// A window message posted through the event queue.
// onLeft, when given, runs once as the message leaves the queue: taken for
// dispatch, or dropped (PostTrackedMessage).
class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(UINT message, WPARAM wParam, LPARAM lParam, std::function<bool()> onLeft = {})
        : QEvent(eventType())
        , m_message(message)
        , m_wParam(wParam)
        , m_lParam(lParam)
        , m_onLeft(std::move(onLeft))
    {
    }
    ~PostedMessageEvent() override { Taken(); }
    static QEvent::Type eventType();

    // Called as the message leaves the queue, before it is dispatched:
    // whether it is still to be dispatched.
    bool Taken()
    {
        if (m_onLeft)
            return std::exchange(m_onLeft, nullptr)();
        return true;
    }

    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;

private:
    std::function<bool()> m_onLeft;
};

// Dispatches a message through the window's WindowProc. nativeDefault, when
// given, is what Default() runs for this message: the Qt object's own
// handling of the event that the message came from. It runs at most once.
// Returns the handler's result; *pDefaulted tells whether nativeDefault ran.
LRESULT CallWndProc(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam,
    const std::function<void()>* nativeDefault = nullptr, bool* pDefaulted = nullptr);

// The default handling of the message being dispatched now (Default()).
LRESULT CallDefault(CWnd* pWnd);

// Runs the native default of the message being dispatched to pWnd now, if it
// is message and it has not run yet. TRUE when it ran.
bool RunNativeDefault(CWnd* pWnd, UINT message);

// Translates a Qt event into the window's messages. base is the Qt object's
// own handling. Returns the result of event().
bool TranslateEvent(NativePeer* pPeer, QEvent* event, const std::function<bool()>& base);

template <class QtBase> class WndPeer : public QtBase, public NativePeer {
public:
    template <class... Args>
    explicit WndPeer(CWnd* pOwner, Args&&... args)
        : QtBase(std::forward<Args>(args)...)
        , NativePeer(pOwner)
    {
    }

    QObject* object() override { return this; }
    QWidget* widget() override
    {
        if constexpr (std::is_base_of_v<QWidget, QtBase>)
            return this;
        else
            return nullptr;
    }

protected:
    bool event(QEvent* event) override
    {
        if (!m_pOwner)
            return QtBase::event(event);
        return TranslateEvent(this, event, [this, event] { return QtBase::event(event); });
    }
};

} // namespace afx
