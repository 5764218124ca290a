#pragma once

// The modal driver: how tests work modal windows (message boxes, dialogs,
// file dialogs). A test registers a callback before the code under test
// opens a modal window; once the window is up, inside its nested event loop,
// the callback runs with a CModalDriver through which it reads the window
// and works it as a person would. Callbacks are used one per modal window,
// in the order registered; a modal window opened from inside a callback
// takes the next one. Nothing in the application calls these.

#include "framework/Messages.h"
#include "framework/String.h"
#include "testing/Testing.h"

#include <functional>

class CWnd;

namespace afx {
class ModalWindow;
}

class CModalDriver {
public:
    explicit CModalDriver(afx::ModalWindow* pWindow)
        : m_pWindow(pWindow)
    {
    }

    // What is up.
    BOOL IsOpen() const;
    BOOL IsMessageBox() const;
    BOOL IsFileDialog() const;
    // The dialog's window; null for a message box or a file dialog.
    CWnd* GetDialog() const;
    CString GetCaption() const;
    // A message box's text; a dialog's static texts, one a line.
    CString GetText() const;
    // A message box's icon: MB_ICONHAND, MB_ICONQUESTION ... or 0.
    UINT GetIcon() const;
    // The id of the control (or message-box button) with the focus; 0 none.
    int GetFocusID() const;

    // A dialog's controls by id.
    CWnd* GetDlgItem(int nID) const;
    CString GetDlgItemText(int nID) const;
    void SetDlgItemText(int nID, LPCTSTR lpszText);
    BOOL IsDlgButtonChecked(int nID) const;
    void CheckDlgButton(int nID, BOOL bCheck);

    // Input. Keys are real key presses to the control with the focus; modifiers
    // are those of AfxTestKey.
    void Type(LPCTSTR lpszText);
    void Key(UINT nVirtKey, UINT nModifiers = 0);
    void PressEnter() { Key(VK_RETURN); }
    void PressEscape() { Key(VK_ESCAPE); }
    // Closes the window as its title bar's close box does.
    void PressCloseBox();
    // IDOK, IDCANCEL, IDYES, IDNO, or a dialog's control id; FALSE when the
    // window has no such button.
    BOOL PressButton(int nID);
    // The button whose text, without its mnemonic mark, is lpszText.
    BOOL PressButton(LPCTSTR lpszText);
    // In a file dialog: enters the path and accepts it. FALSE when the dialog
    // stayed open, for instance over a file that must exist and does not.
    BOOL ChooseFile(LPCTSTR lpszPath);
    // In a font dialog: picks the family and point size and accepts.
    BOOL ChooseFont(LPCTSTR lpszFamily, int nPointSize);

    // Lets other events run first: posted messages, timers, socket events.
    void PumpPending();
    BOOL PumpUntil(const std::function<bool()>& done, int nTimeoutMs = 5000);

private:
    afx::ModalWindow* m_pWindow;
};

using AFX_MODAL_CALLBACK = std::function<void(CModalDriver& modal)>;

// Queues a callback for the next modal window that opens.
void AfxOnNextModal(AFX_MODAL_CALLBACK callback);
// How many queued callbacks no modal window has used yet.
int AfxModalCallbacksLeft();

// With bEnd set, a modal window that opens while no callback waits is ended
// at once as its Cancel would end it, instead of waiting for a person, and
// counted. A window that its callback leaves open is always ended and
// counted, so that a test never hangs on it.
void AfxEndUnexpectedModals(BOOL bEnd);
// How many modal windows the driver has ended that way, and the caption and
// text of the last one.
int AfxUnhandledModalCount();
CString AfxLastUnhandledModal();
// Forgets the queued callbacks and the count.
void AfxResetModalDriver();
