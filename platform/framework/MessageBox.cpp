/*
 * Shows a modal message box and returns the id of the button that ended it. The type bits select a
 * row of the button set table and an icon; the box runs inside a modal scope, and the Qt button it
 * ends with is translated back to an id. Without windows, the text goes to stderr and the row's
 * end id is returned at once.
 */
#include "framework/MessageBox.h"

#include "framework/Resources.h"
#include "framework/StandardIds.h"
#include "framework/WinApp.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/Modal.h"
#include "framework/private/qt/WindowPlacement.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>

#include <cstdio>

namespace {

struct ButtonId {
    QMessageBox::StandardButton button;
    int nID;
};

// Searched in both directions, so a button used in a set below needs its row here: without one it
// could not be pressed by id, and choosing it would return the set's end id.
constexpr ButtonId kButtons[] = {
    { QMessageBox::Ok, IDOK },
    { QMessageBox::Cancel, IDCANCEL },
    { QMessageBox::Yes, IDYES },
    { QMessageBox::No, IDNO },
};

QMessageBox::StandardButton buttonFor(int nID)
{
    for (const ButtonId& pair : kButtons) {
        if (pair.nID == nID)
            return pair.button;
    }
    return QMessageBox::NoButton;
}

int idFor(int button)
{
    for (const ButtonId& pair : kButtons) {
        if (pair.button == button)
            return pair.nID;
    }
    return 0;
}

QMessageBox::Icon iconFor(UINT nType)
{
    switch (nType & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The button sets, the first button of each being the default one as in
// the window system's boxes; endId is what Escape and the close box answer.
struct ButtonSet {
    UINT nType;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton first;
    int nEndId;
    bool bAnswerOnly; // neither Escape nor the close box answers
};

const ButtonSet kButtonSets[] = {
    { MB_OK, QMessageBox::Ok, QMessageBox::Ok, IDOK, false },
    { MB_OKCANCEL, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, IDCANCEL, false },
    { MB_YESNOCANCEL, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes, IDCANCEL, false },
    { MB_YESNO, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, IDNO, true },
};

// Only the bits under MB_TYPEMASK count, so MB_YESNO | MB_ICONQUESTION finds the MB_YESNO row. A
// type without a row gets the plain OK box. The reference stays valid because the table is static.
const ButtonSet& buttonSetFor(UINT nType)
{
    for (const ButtonSet& set : kButtonSets) {
        if (set.nType == (nType & MB_TYPEMASK))
            return set;
    }
    return kButtonSets[0];
}

class MessageBoxPeer : public QMessageBox, public afx::ModalWindow {
public:
    MessageBoxPeer(QWidget* owner, const QString& text, UINT nType)
        : QMessageBox(owner)
        , m_nType(nType)
        , m_set(buttonSetFor(nType))
    {
        QString title = afx::toQString(AfxGetAppName());
        if (title.isEmpty())
            title = afx::toQString(AfxFindString(AFX_IDS_APP_TITLE));
        setWindowTitle(title);
        // Keeps Qt from reading markup in the message, so characters such as < appear as written.
        setTextFormat(Qt::PlainText);
        setText(text);
        // Read with the box's title when it opens.
        setAccessibleDescription(text);
        setIcon(iconFor(nType));
        setStandardButtons(m_set.buttons);
        // Must follow setStandardButtons, as Qt looks the default up among the buttons already
        // added.
        setDefaultButton(m_set.first);
        // Like the window system's boxes, it blocks its owner and nothing
        // else; the help window stays usable beside it.
        setWindowModality(Qt::WindowModal);
        afx::WindowPlacement::CentreOn(this, owner);
    }

    // A result that matches no known button counts as the end id, for example IDCANCEL for
    // MB_OKCANCEL.
    int answer(int button) const
    {
        int nID = idFor(button);
        return nID ? nID : m_set.nEndId;
    }

    QWidget* window() const override { return const_cast<MessageBoxPeer*>(this); }
    bool isOpen() const override { return isVisible(); }
    CString text() const override { return afx::fromQString(QMessageBox::text()); }
    UINT icon() const override { return m_nType & MB_ICONMASK; }
    // Gives 0 when the focus is not on a button of the table.
    int focusId() const override
    {
        auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
        return focused ? idFor(standardButton(focused)) : 0;
    }
    // An id that is unknown or not in this box finds no button and gives FALSE; otherwise the
    // click ends the box as a user's would.
    bool pressButton(int nID) override
    {
        QAbstractButton* pushed = button(buttonFor(nID));
        if (!pushed)
            return false;
        pushed->click();
        return true;
    }
    // Clicks a button instead of closing the window, because closeEvent refuses to close a Yes/No
    // box; that one ends with IDNO.
    void end() override { pressButton(m_set.nEndId); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Qt would otherwise take Escape as No, the only button with a rejecting role in a Yes/No
        // box.
        if (m_set.bAnswerOnly && event->key() == Qt::Key_Escape)
            return;
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (m_set.bAnswerOnly) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    UINT m_nType;
    const ButtonSet& m_set;
};

} // namespace

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT)
{
    if (!AfxHasWindows()) {
        // No one to ask: the text goes where a person running the program
        // without a window looks, as one line, and the box takes the answer
        // Escape would give.
        CWinApp* pApp = AfxGetApp();
        std::fprintf(stderr, "%s: %s\n", pApp && pApp->m_pszExeName ? pApp->m_pszExeName : "", lpszText);
        // For MB_YESNO this is IDNO, although the box on screen ignores Escape.
        return buttonSetFor(nType).nEndId;
    }
    MessageBoxPeer box(afx::ModalOwner(nullptr), afx::toQString(lpszText), nType);
    int button;
    {
        // The scope covers just the time the box runs and ends before the box itself is destroyed.
        afx::ModalScope scope(box);
        button = box.exec();
    }
    return box.answer(button);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp)
{
    return AfxMessageBox(AfxFindString(nIDPrompt), nType, nIDHelp);
}
