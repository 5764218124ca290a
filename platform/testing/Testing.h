#pragma once

// Support for tests that drive real windows: running the event loop until a
// condition holds, real key and mouse input, and a replaceable screen size.
// They live in the test-support library, which the program does not link.

#include "framework/Types.h"

#include <functional>

class CWnd;
class CFrameWnd;

// Runs the event loop until done() holds or the deadline passes; TRUE when
// done() held. Waits for events, never spins.
BOOL AfxPumpUntil(const std::function<bool()>& done, int nTimeoutMs = 5000);
// Handles every event that is already waiting, including posted messages.
void AfxPumpPending();

// Key modifiers for AfxTestKey.
constexpr UINT AFX_TEST_SHIFT = 0x1;
constexpr UINT AFX_TEST_CONTROL = 0x2;
constexpr UINT AFX_TEST_ALT = 0x4;

// Delivers a real key press, as the toolkit delivers one from the keyboard,
// to the window that has the focus (or pWnd, when given): the accelerators
// see it first, then the window's map. nRepeat above 1 is a compressed
// auto-repeat. text is what the key types; null takes the key's own.
void AfxTestKey(UINT nVirtKey, UINT nModifiers = 0, int nRepeat = 1, LPCTSTR text = nullptr, CWnd* pWnd = nullptr);
// Types text into the focused window, one key press a character.
void AfxTestType(LPCTSTR text, CWnd* pWnd = nullptr);
// A left press and release on the menu bar of pFrame over popup nPopup; the
// popup opens.
void AfxTestPressMenuBar(CFrameWnd* pFrame, int nPopup);
// Chooses the item of the open popup menu that carries command nID, as
// highlighting it and pressing Enter does; FALSE when the popup has no such
// enabled item.
BOOL AfxTestChooseMenuItem(UINT nID);
// Closes an open popup menu, as Escape does.
void AfxTestCloseMenus();
// A left click at a point of the window's client area.
void AfxTestClick(CWnd* pWnd, int x, int y);

// The paints of the window and its child widgets since the first call for
// it, which starts counting and returns 0.
int AfxTestPaintCount(CWnd* pWnd);

// Whether a pane of the status bar shows its whole text.
class CStatusBar;
BOOL AfxTestPaneShowsWhole(CStatusBar* pBar, int nIndex);

// Makes GetSystemMetrics report this screen size; 0, 0 restores the real one.
void AfxTestSetScreenSize(int cx, int cy);
// How many times MessageBeep has sounded in this process.
int AfxTestBeepCount();
