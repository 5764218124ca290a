#pragma once

// CWnd: a window with a message map. Every window owns a native peer kept
// behind this interface: a widget for anything that shows, a plain object for
// a window that never shows.

#include "framework/CmdTarget.h"
#include "framework/String.h"

#include <functional>

class CFrameWnd;
class CMenu;
struct CCreateContext;

namespace afx {
class NativePeer;
}

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd();
    // Destroys the window first if it still exists.
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    static CWnd* FromHandle(HWND hWnd);

    // Creation: PreCreateWindow may change the creation record, WM_CREATE
    // returning -1 abandons the window. No class name gives a plain window;
    // a child of that class without WS_VISIBLE never shows and only receives
    // messages.
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
        CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
        int nWidth, int nHeight, HWND hWndParent, UINT nIDorHMenu, void* lpParam = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual BOOL DestroyWindow();

    // Messages. SendMessage dispatches at once and returns the handler's
    // result; PostMessage queues the message for the event loop, and a window
    // destroyed before its turn never sees it.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The default handling of the message being handled now.
    LRESULT Default();

    // Runs a nested event loop until EndModalLoop, and returns its result.
    // With MLF_HOLDINPUT the user's input waits until the loop has ended.
    int RunModalLoop(DWORD dwFlags = 0);
    // Ends the innermost RunModalLoop of this window; nothing when none runs.
    void EndModalLoop(int nResult);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // Called for a key message before it is dispatched, from the focused
    // window outwards; TRUE consumes the message.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual void PostNcDestroy();

    // Relations.
    CWnd* GetParent() const;
    CWnd* GetTopLevelParent() const;
    CFrameWnd* GetParentFrame() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    // The children in creation order.
    CWnd* GetWindow(UINT nCmd) const;

    // State.
    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
    int GetWindowTextLength() const;
    // What a screen reader says the window is, and what it holds: for a
    // window whose text is its content (an edit view) rather than a name.
    void SetAccessibleText(LPCTSTR lpszName, LPCTSTR lpszDescription);
    // Asks a screen reader to speak lpszText, after what it is saying, when
    // the focus is in this window or in a window inside it.
    void Announce(LPCTSTR lpszText);
    DWORD GetStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);

    // Geometry, in pixels; a child's rectangles are relative to its parent's
    // client area, a top-level window's to the screen.
    void GetClientRect(RECT* lpRect) const;
    void GetWindowRect(RECT* lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(const RECT* lpRect, BOOL bRepaint = TRUE);
    void CenterWindow(CWnd* pAlternateOwner = nullptr);

    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    // Lets the window take input, or not; TRUE when it was disabled before.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    CWnd* SetFocus();
    static CWnd* GetFocus();
    static CWnd* GetActiveWindow();

    // Timers: WM_TIMER with the timer's id reaches the window every nElapse
    // milliseconds from the event loop until KillTimer, or the window's end.
    // Setting an id that runs already starts it afresh.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // Default handlers; a derived class's map binds them and its own
    // overrides call them to pass a message on.
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnDestroy();
    void OnClose();
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnNcLButtonDown(UINT nHitTest, CPoint point);
    void OnInitMenu(CMenu* pMenu);
    void OnSetFocus(CWnd* pOldWnd);
    void OnTimer(UINT_PTR nIDEvent);
    void OnHelpFinder();

    // The native peer; for the platform's own use.
    afx::NativePeer* GetNativePeer() const { return m_pPeer; }
    void DetachNativePeer();

protected:
    // Makes the native peer for the creation record; null fails the creation.
    virtual afx::NativePeer* CreateNativePeer(const CREATESTRUCT& cs);

    DECLARE_MESSAGE_MAP()

private:
    afx::NativePeer* m_pPeer = nullptr;
    DWORD m_dwStyle = 0;
    std::function<void(int)> m_endModalLoop;
};

constexpr UINT GW_CHILD = 5;
constexpr UINT GW_HWNDNEXT = 2;

// The window functions that take a handle.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hWnd);
BOOL MessageBeep(UINT uType);
int GetSystemMetrics(int nIndex);
// While a key message is handled: whether VK_SHIFT, VK_CONTROL or VK_MENU
// was held with its key, in the high bit (the result is negative then).
SHORT GetKeyState(int nVirtKey);
CWnd* AfxGetMainWnd();
// Whether an assistive technology (a screen reader) listens to the program.
BOOL AfxIsAccessibilityActive();
