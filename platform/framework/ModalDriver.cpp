/*
 * Reads and operates an open modal window from code, in place of a user. Many calls pass straight
 * to the ModalWindow behind m_pWindow, which knows its own kind of box; the others work on its Qt
 * widget, or on the CWnd that dialog() returns. A window without such a CWnd has no controls to
 * find: reading one then gives an empty or unchecked result, and setting one does nothing.
 */
#include "framework/ModalDriver.h"

#include "framework/Wnd.h"
#include "framework/private/Convert.h"
#include "framework/private/Modal.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

// The driver's queue of callbacks lives with the modal scopes that use it,
// in private/Modal.cpp.

BOOL CModalDriver::IsOpen() const
{
    return m_pWindow->isOpen();
}

BOOL CModalDriver::IsMessageBox() const
{
    // The Qt class of the widget tells the kind; a null widget gives FALSE.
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
    return pControl && pControl->SendMessage(BM_GETCHECK) == BST_CHECKED;
}

void CModalDriver::CheckDlgButton(int nID, BOOL bCheck)
{
    if (CWnd* pControl = GetDlgItem(nID))
        pControl->SendMessage(BM_SETCHECK, bCheck ? BST_CHECKED : BST_UNCHECKED);
}

void CModalDriver::Type(LPCTSTR lpszText)
{
    // AfxTestType is told no window, so this one is made active first to receive the typing.
    afx::ActivateWindow(m_pWindow->window());
    AfxTestType(lpszText);
}

void CModalDriver::Key(UINT nVirtKey, UINT nModifiers)
{
    afx::ActivateWindow(m_pWindow->window());
    AfxTestKey(nVirtKey, nModifiers);
}

void CModalDriver::PressCloseBox()
{
    // close() only asks: a window may refuse, as a Yes/No message box does, and then stays open.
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
    // The whole caption must match. Mnemonic marks are taken off the button's text only, so
    // lpszText comes without them.
    const QString wanted = afx::toQString(lpszText);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->isEnabled() && afx::WithoutMnemonics(button->text()) == wanted) {
            // The search ends with the click, whose handlers may close the window and delete
            // buttons still in the list.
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
    // Handles the events already waiting and returns without waiting for more.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

BOOL CModalDriver::PumpUntil(const std::function<bool()>& done, int nTimeoutMs)
{
    return afx::PumpUntil(done, nTimeoutMs);
}
