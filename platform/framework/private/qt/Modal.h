#pragma once

// Modal windows: the stack of those that are up, the owner each one gets,
// and the watcher told of each as it opens and closes (the tests' modal
// driver works modal windows through it).

#include "framework/Messages.h"
#include "framework/String.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class CWnd;

namespace afx {

// One modal window as the modal driver works it. Every kind of modal window
// (message box, dialog, file dialog) implements it.
class ModalWindow {
public:
    virtual ~ModalWindow() = default;

    virtual QWidget* window() const = 0;
    virtual bool isOpen() const = 0;
    // A message box's text; a dialog's static texts, one a line.
    virtual CString text() const = 0;
    // The dialog's own window; null for the other kinds.
    virtual CWnd* dialog() const { return nullptr; }
    // The icon of a message box (MB_ICONHAND ...).
    virtual UINT icon() const { return 0; }
    // The id of the button or control that has the focus, 0 when none.
    virtual int focusId() const = 0;
    // Presses the button that stands for nID: IDOK, IDCANCEL, IDYES, IDNO,
    // or a dialog's control id. False when there is none.
    virtual bool pressButton(int nID) = 0;
    // Chooses a file and accepts, in a file dialog. False when the dialog
    // did not take it.
    virtual bool chooseFile(const QString&) { return false; }
    // Picks a font and accepts, in a font dialog.
    virtual bool chooseFont(const QString&, int) { return false; }
    // Ends the window as its Cancel would end it (or its only answer).
    virtual void end() = 0;
};

// One of the toolkit's own dialogs (file, font) as a modal window: OK and
// Cancel are its only buttons, and it has no text or focus of ours to tell.
template <class Dialog> class StandardDialogWindow : public Dialog, public ModalWindow {
public:
    using Dialog::Dialog;

    QWidget* window() const override { return const_cast<StandardDialogWindow*>(this); }
    bool isOpen() const override { return this->isVisible(); }
    CString text() const override { return CString(); }
    int focusId() const override { return 0; }
    bool pressButton(int nID) override
    {
        if (nID == IDOK)
            this->accept();
        else if (nID == IDCANCEL)
            this->reject();
        else
            return false;
        return true;
    }
    void end() override { this->reject(); }
};

// What is told of modal windows as they open and close. The program sets
// none; the tests' modal driver is one.
class ModalWatcher {
public:
    virtual ~ModalWatcher() = default;
    // The window is built and its nested loop about to run. True asks for
    // Run(window) inside that loop, once the window shows.
    virtual bool Opened(ModalWindow& window) = 0;
    virtual void Run(ModalWindow& window) = 0;
    // The window's loop has ended, whether Run came or not.
    virtual void Closed(ModalWindow& window) = 0;
};

// Sets the watcher; null for none.
void SetModalWatcher(ModalWatcher* pWatcher);

// Marks a modal window as up for the scope's life: made once the window is
// built, just before its nested event loop runs, and ended after the loop.
class ModalScope {
public:
    explicit ModalScope(ModalWindow& window);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    ModalWindow& m_window;
    bool m_pushedArrowCursor = false;
    // The window that was active when this one opened gets the activation
    // back when it closes, as the window system gives it back to the owner.
    QPointer<QWidget> m_previousActive;
    // The context of the queued calls: they die with the scope.
    QObject m_guard;
};

// The innermost modal window that is up, or null.
ModalWindow* InnermostModal();
// The innermost dialog among the modal windows that are up (a message box
// over a dialog belongs to that dialog), or null.
CWnd* InnermostModalDialog();

// The window a modal window belongs to: the top-level window of pParent;
// without one, the innermost modal window that is up (a check's message
// over its dialog), else the main window. Null when there is none.
QWidget* ModalOwner(CWnd* pParent);

// The text of a button or label without its mnemonic marks.
QString WithoutMnemonics(const QString& text);

} // namespace afx
