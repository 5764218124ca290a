/*
 * Answers modal windows from callbacks queued before they open, since the call that opens one does
 * not return until it ends. A single DriverWatcher holds the queue: Opened pairs a window with the
 * front callback, Run calls it with a CModalDriver over that window, and Closed puts back a
 * callback that never ran. The watcher is installed by the first free function that needs it, so
 * one of them must be called before the modal opens.
 */
#include "testing/ModalDriver.h"

#include "framework/Wnd.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/Modal.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace {

// Runs the event loop until done() holds or the deadline passes, without
// forcing deferred deletions that belong to outer loops.
bool PumpUntil(const std::function<bool()>& done, int nTimeoutMs)
{
    QDeadlineTimer deadline(nTimeoutMs);
    // Wakes the wait below when the deadline comes and nothing else happens.
    // NOTE: a coarse timer may fire a little before the deadline, and the
    // wait after it would then sleep until some other event.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(nTimeoutMs);
    while (!done()) {
        // done() gets a last look here, since the time may have run out just after the loop's own
        // test.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Makes window the active window, as the window system does soon after it
// shows; true when it is. It is asked again while it is not: a menu that has
// just closed gives the activation back to its own window afterwards.
bool ActivateWindow(QWidget* window)
{
    if (!window || !window->isVisible())
        return false;
    // Pumping events can delete the window. The wait then ends at once, and the guard, now null,
    // makes the result false.
    QPointer<QWidget> guard(window);
    return PumpUntil(
               [&] {
                   if (guard && !guard->isActiveWindow())
                       guard->activateWindow();
                   return !guard || guard->isActiveWindow();
               },
               2000)
        && guard;
}

// Hands each modal window that opens the next queued callback, and ends the
// windows that no callback deals with.
class DriverWatcher final : public afx::ModalWatcher {
public:
    bool Opened(afx::ModalWindow& window) override
    {
        // A window that finds the queue empty gets no entry in m_taken, which is how Run later
        // tells it from one with a callback.
        if (m_callbacks.empty())
            return m_bEndUnexpected;
        m_taken.emplace_back(&window, std::move(m_callbacks.front()));
        m_callbacks.pop_front();
        return true;
    }

    void Run(afx::ModalWindow& window) override
    {
        auto taken = find(window);
        if (taken == m_taken.end()) {
            endUnhandled(window);
            return;
        }
        // The callback leaves m_taken before it runs: it may open another modal, whose entry could
        // invalidate the iterator, and Closed must not find it and queue it a second time.
        AFX_MODAL_CALLBACK callback = std::move(taken->second);
        m_taken.erase(taken);
        ActivateWindow(window.window());
        CModalDriver driver(&window);
        callback(driver);
        // A callback that returns with its window still open counts as unhandled too.
        if (window.isOpen())
            endUnhandled(window);
    }

    // A window that went before its callback could run leaves the callback
    // for the next one.
    void Closed(afx::ModalWindow& window) override
    {
        auto taken = find(window);
        if (taken == m_taken.end())
            return;
        // Back to the front, to keep the order: with A and B queued, a window that took A and
        // closed early leaves A, B again.
        m_callbacks.push_front(std::move(taken->second));
        m_taken.erase(taken);
    }

    std::deque<AFX_MODAL_CALLBACK> m_callbacks;
    bool m_bEndUnexpected = false;
    int m_nUnhandled = 0;
    CString m_strLastUnhandled;

private:
    using Taken = std::pair<afx::ModalWindow*, AFX_MODAL_CALLBACK>;

    std::vector<Taken>::iterator find(afx::ModalWindow& window)
    {
        return std::find_if(m_taken.begin(), m_taken.end(), [&](const Taken& t) { return t.first == &window; });
    }

    void endUnhandled(afx::ModalWindow& window)
    {
        ++m_nUnhandled;
        QWidget* widget = window.window();
        // Built before end(), while the window still has its title and text; "Save" and "Replace?"
        // give "Save: Replace?".
        m_strLastUnhandled = afx::fromQString(widget ? widget->windowTitle() : QString()) + ": " + window.text();
        window.end();
    }

    std::vector<Taken> m_taken;
};

DriverWatcher& Watcher()
{
    static DriverWatcher* watcher = [] {
        auto* installed = new DriverWatcher;
        afx::SetModalWatcher(installed);
        return installed;
    }();
    return *watcher;
}

} // namespace

BOOL CModalDriver::IsOpen() const
{
    return m_pWindow->isOpen();
}

BOOL CModalDriver::IsMessageBox() const
{
    return qobject_cast<QMessageBox*>(m_pWindow->window()) != nullptr;
}

BOOL CModalDriver::IsFileDialog() const
{
    return qobject_cast<QFileDialog*>(m_pWindow->window()) != nullptr;
}

CWnd* CModalDriver::GetDialog() const
{
    return m_pWindow->dialog();
}

CString CModalDriver::GetCaption() const
{
    QWidget* window = m_pWindow->window();
    return window ? afx::fromQString(window->windowTitle()) : CString();
}

CString CModalDriver::GetText() const
{
    return m_pWindow->text();
}

UINT CModalDriver::GetIcon() const
{
    return m_pWindow->icon();
}

int CModalDriver::GetFocusID() const
{
    return m_pWindow->focusId();
}

CWnd* CModalDriver::GetDlgItem(int nID) const
{
    CWnd* pDialog = m_pWindow->dialog();
    return pDialog ? pDialog->GetDlgItem(nID) : nullptr;
}

// A missing control gives an empty text, the same as a control that is empty.
CString CModalDriver::GetDlgItemText(int nID) const
{
    CString text;
    if (CWnd* pControl = GetDlgItem(nID))
        pControl->GetWindowText(text);
    return text;
}

void CModalDriver::SetDlgItemText(int nID, LPCTSTR lpszText)
{
    if (CWnd* pControl = GetDlgItem(nID))
        pControl->SetWindowText(lpszText);
}

BOOL CModalDriver::IsDlgButtonChecked(int nID) const
{
    CWnd* pControl = GetDlgItem(nID);
    // Only BST_CHECKED counts, so a missing control and a box in the indeterminate state both give
    // FALSE.
    return pControl && pControl->SendMessage(BM_GETCHECK) == BST_CHECKED;
}

void CModalDriver::CheckDlgButton(int nID, BOOL bCheck)
{
    if (CWnd* pControl = GetDlgItem(nID))
        pControl->SendMessage(BM_SETCHECK, bCheck ? BST_CHECKED : BST_UNCHECKED);
}

void CModalDriver::Type(LPCTSTR lpszText)
{
    // This may pump events for up to two seconds; the typing follows whether or not the window
    // became active.
    ActivateWindow(m_pWindow->window());
    AfxTestType(lpszText);
}

void CModalDriver::Key(UINT nVirtKey, UINT nModifiers)
{
    ActivateWindow(m_pWindow->window());
    AfxTestKey(nVirtKey, nModifiers);
}

void CModalDriver::PressCloseBox()
{
    // A window may refuse the close event, so IsOpen can still be true afterwards.
    if (QWidget* window = m_pWindow->window())
        window->close();
}

BOOL CModalDriver::PressButton(int nID)
{
    return m_pWindow->pressButton(nID);
}

BOOL CModalDriver::PressButton(LPCTSTR lpszText)
{
    QWidget* window = m_pWindow->window();
    if (!window)
        return FALSE;
    const QString wanted = afx::toQString(lpszText);
    // Hidden and disabled buttons are passed over. Only the button's own text loses its mnemonic:
    // "Yes" finds "&Yes". The comparison is case-sensitive, and the first match is clicked.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->isEnabled() && afx::WithoutMnemonics(button->text()) == wanted) {
            button->click();
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CModalDriver::ChooseFile(LPCTSTR lpszPath)
{
    return m_pWindow->chooseFile(afx::toQString(lpszPath));
}

BOOL CModalDriver::ChooseFont(LPCTSTR lpszFamily, int nPointSize)
{
    return m_pWindow->chooseFont(afx::toQString(lpszFamily), nPointSize);
}

void CModalDriver::PumpPending()
{
    // Without WaitForMoreEvents this returns once the events at hand are handled, and does not
    // sleep for more.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

BOOL CModalDriver::PumpUntil(const std::function<bool()>& done, int nTimeoutMs)
{
    // The :: picks the free function; without it the member would call itself without end.
    return ::PumpUntil(done, nTimeoutMs);
}

void AfxOnNextModal(AFX_MODAL_CALLBACK callback)
{
    Watcher().m_callbacks.push_back(std::move(callback));
}

int AfxModalCallbacksLeft()
{
    // A callback already paired with an open window is no longer counted, unless Closed puts it
    // back.
    return static_cast<int>(Watcher().m_callbacks.size());
}

void AfxEndUnexpectedModals(BOOL bEnd)
{
    Watcher().m_bEndUnexpected = bEnd;
}

int AfxUnhandledModalCount()
{
    return Watcher().m_nUnhandled;
}

CString AfxLastUnhandledModal()
{
    return Watcher().m_strLastUnhandled;
}

void AfxResetModalDriver()
{
    // Callbacks already paired with a window stay with it, and the AfxEndUnexpectedModals setting
    // is kept.
    DriverWatcher& watcher = Watcher();
    watcher.m_callbacks.clear();
    watcher.m_nUnhandled = 0;
    watcher.m_strLastUnhandled.Empty();
}
