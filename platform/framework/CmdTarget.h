#pragma once

// Message maps, command targets and command-update objects.
//
// A message map is a static table, one per class, chained to its base class's
// table. Each entry binds a window message, a command id, a command-update id
// or a control notification to a member function. The map macros check each
// handler's type at compile time: an entry holds a small thunk instantiated
// for that handler, never a cast member pointer.

#include "framework/Messages.h"
#include "framework/Object.h"
#include "framework/StandardIds.h"
#include "framework/Types.h"

#include <type_traits>

class CCmdTarget;
class CCmdUI;
class CMenu;
class CWnd;

using AFX_PTHUNK = LRESULT (*)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // the window message; WM_COMMAND for commands, updates and notifications
    UINT nCode; // the notification code, or CN_UPDATE_COMMAND_UI for an update entry
    UINT nID; // the first command or control id
    UINT nLastID; // the last id of the range
    AFX_PTHUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// What a query of the command route found: the target whose map handles the
// command. OnCmdMsg fills it instead of calling the handler.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget = nullptr;
    const AFX_MSGMAP_ENTRY* pEntry = nullptr;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)

public:
    CCmdTarget() = default;

    // Offers a command (nCode CN_COMMAND or a notification code) or an update
    // request (CN_UPDATE_COMMAND_UI, pExtra the CCmdUI) to this target's map.
    // With pHandlerInfo set, only reports whether a handler exists.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    void BeginWaitCursor();
    void EndWaitCursor();

    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP* GetThisMessageMap();

    // Finds the first entry for a message or command in the map chain.
    static const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode, UINT nID);
};

// The state of a menu item or other command interface element, set by an
// update handler on the command route.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);
    // Checked as one of a group of choices, of which one is checked.
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCTSTR lpszText);

    // Routes the update request through pTarget. Without an update handler on
    // the route, the element is enabled exactly when a command handler is on
    // it (or left alone when bDisableIfNoHandler is FALSE). Returns TRUE when
    // an update handler decided.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHandler);

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
};

// A command-update object that only records what the route decided.
class CTestCmdUI : public CCmdUI {
public:
    void Enable(BOOL bOn = TRUE) override;
    void SetCheck(int nCheck = 1) override;
    void SetRadio(BOOL bOn = TRUE) override;
    void SetText(LPCTSTR lpszText) override;

    BOOL m_bEnabled = TRUE;
    int m_nCheck = 0;
};

namespace afx {

template <class> struct MemberOf;
template <class C, class R, class... Args> struct MemberOf<R (C::*)(Args...)> {
    using Class = C;
};

template <auto F> using ClassOf = typename MemberOf<decltype(F)>::Class;

template <auto F, class Expected> constexpr bool HasType = std::is_same_v<decltype(F), Expected>;

// Each thunk takes T, the class whose map holds the entry, as a type: the
// thunk then has that class's linkage, so a handler of a class in an unnamed
// namespace never shares its thunk with another file's class of the same name.
template <class T, auto F> LRESULT MessageThunk(CCmdTarget* p, WPARAM w, LPARAM l)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, LRESULT (C::*)(WPARAM, LPARAM)>, "a message handler is LRESULT (WPARAM, LPARAM)");
    return (static_cast<T*>(p)->*F)(w, l);
}

template <class T, auto F> LRESULT CommandThunk(CCmdTarget* p, WPARAM, LPARAM)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, void (C::*)()>, "a command handler is void ()");
    (static_cast<T*>(p)->*F)();
    return 0;
}

template <class T, auto F> LRESULT CommandRangeThunk(CCmdTarget* p, WPARAM w, LPARAM)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, void (C::*)(UINT)>, "a command range handler is void (UINT)");
    (static_cast<T*>(p)->*F)(static_cast<UINT>(w));
    return 0;
}

template <class T, auto F> LRESULT UpdateThunk(CCmdTarget* p, WPARAM, LPARAM l)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, void (C::*)(CCmdUI*)>, "an update handler is void (CCmdUI*)");
    (static_cast<T*>(p)->*F)(reinterpret_cast<CCmdUI*>(l));
    return 0;
}

template <class T, auto F> LRESULT CreateThunk(CCmdTarget* p, WPARAM, LPARAM l)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, int (C::*)(LPCREATESTRUCT)>, "OnCreate is int (LPCREATESTRUCT)");
    return (static_cast<T*>(p)->*F)(reinterpret_cast<LPCREATESTRUCT>(l));
}

template <class T, auto F> LRESULT VoidThunk(CCmdTarget* p, WPARAM, LPARAM)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, void (C::*)()>, "this handler is void ()");
    (static_cast<T*>(p)->*F)();
    return 0;
}

// WM_CHAR and WM_KEYDOWN: the key, the repeat count (low word of lParam) and
// the key flags (high word).
template <class T, auto F> LRESULT KeyThunk(CCmdTarget* p, WPARAM w, LPARAM l)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, void (C::*)(UINT, UINT, UINT)>, "a key handler is void (UINT, UINT, UINT)");
    (static_cast<T*>(p)->*F)(
        static_cast<UINT>(w), LOWORD(static_cast<std::uintptr_t>(l)), HIWORD(static_cast<std::uintptr_t>(l)));
    return 0;
}

// Mouse messages: a code (flags or hit-test) and the point of the press.
template <class T, auto F> LRESULT PointThunk(CCmdTarget* p, WPARAM w, LPARAM l)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, void (C::*)(UINT, CPoint)>, "a mouse handler is void (UINT, CPoint)");
    auto packed = static_cast<std::uintptr_t>(l);
    (static_cast<T*>(p)->*F)(
        static_cast<UINT>(w), CPoint(static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))));
    return 0;
}

// WM_INITMENU: the menu that becomes active.
template <class T, auto F> LRESULT MenuThunk(CCmdTarget* p, WPARAM w, LPARAM)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, void (C::*)(CMenu*)>, "a menu handler is void (CMenu*)");
    (static_cast<T*>(p)->*F)(reinterpret_cast<CMenu*>(w));
    return 0;
}

CWnd* WndFromHandle(HWND hWnd);

template <class T, auto F> LRESULT FocusThunk(CCmdTarget* p, WPARAM w, LPARAM)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, void (C::*)(CWnd*)>, "a focus handler is void (CWnd*)");
    (static_cast<T*>(p)->*F)(WndFromHandle(reinterpret_cast<HWND>(w)));
    return 0;
}

template <class T, auto F> LRESULT TimerThunk(CCmdTarget* p, WPARAM w, LPARAM)
{
    using C = ClassOf<F>;
    static_assert(HasType<F, void (C::*)(UINT_PTR)>, "OnTimer is void (UINT_PTR)");
    (static_cast<T*>(p)->*F)(static_cast<UINT_PTR>(w));
    return 0;
}

} // namespace afx

#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;                                                                  \
                                                                                                                       \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                                  \
    {                                                                                                                  \
        return GetThisMessageMap();                                                                                    \
    }                                                                                                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                                    \
    {                                                                                                                  \
        using ThisClass [[maybe_unused]] = theClass;                                                                   \
        using TheBaseClass = baseClass;                                                                                \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                                              \
    {                                                                                                                  \
        0, 0, 0, 0, nullptr                                                                                            \
    }                                                                                                                  \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP map = { &TheBaseClass::GetThisMessageMap, entries };                                       \
    return &map;                                                                                                       \
    }

#define ON_MESSAGE(message, memberFxn) { message, 0, 0, 0, &afx::MessageThunk<ThisClass, &ThisClass::memberFxn> },
#define ON_COMMAND(id, memberFxn)                                                                                      \
    { WM_COMMAND, CN_COMMAND, id, id, &afx::CommandThunk<ThisClass, &ThisClass::memberFxn> },
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                                            \
    { WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), id, id,                                                     \
        &afx::UpdateThunk<ThisClass, &ThisClass::memberFxn> },
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                                        \
    { WM_COMMAND, CN_COMMAND, id, idLast, &afx::CommandRangeThunk<ThisClass, &ThisClass::memberFxn> },
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn)                                                              \
    { WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), id, idLast,                                                 \
        &afx::UpdateThunk<ThisClass, &ThisClass::memberFxn> },
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_CONTROL(code, id, memberFxn)                                                                                \
    { WM_COMMAND, code, static_cast<UINT>(id), static_cast<UINT>(id),                                                  \
        &afx::CommandThunk<ThisClass, &ThisClass::memberFxn> },
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)

#define ON_WM_CREATE() { WM_CREATE, 0, 0, 0, &afx::CreateThunk<ThisClass, &ThisClass::OnCreate> },
#define ON_WM_DESTROY() { WM_DESTROY, 0, 0, 0, &afx::VoidThunk<ThisClass, &ThisClass::OnDestroy> },
#define ON_WM_CLOSE() { WM_CLOSE, 0, 0, 0, &afx::VoidThunk<ThisClass, &ThisClass::OnClose> },
#define ON_WM_CHAR() { WM_CHAR, 0, 0, 0, &afx::KeyThunk<ThisClass, &ThisClass::OnChar> },
#define ON_WM_KEYDOWN() { WM_KEYDOWN, 0, 0, 0, &afx::KeyThunk<ThisClass, &ThisClass::OnKeyDown> },
#define ON_WM_NCLBUTTONDOWN() { WM_NCLBUTTONDOWN, 0, 0, 0, &afx::PointThunk<ThisClass, &ThisClass::OnNcLButtonDown> },
#define ON_WM_TIMER() { WM_TIMER, 0, 0, 0, &afx::TimerThunk<ThisClass, &ThisClass::OnTimer> },
#define ON_WM_INITMENU() { WM_INITMENU, 0, 0, 0, &afx::MenuThunk<ThisClass, &ThisClass::OnInitMenu> },
#define ON_WM_SETFOCUS() { WM_SETFOCUS, 0, 0, 0, &afx::FocusThunk<ThisClass, &ThisClass::OnSetFocus> },
