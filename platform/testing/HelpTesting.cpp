/*
 * Lets a test read the help window through its live widgets and follow a link in it as a user
 * would. Each function asks HelpWindow::existing() afresh and gives an empty answer when there is
 * no window or it is hidden.
 */
#include "testing/HelpTesting.h"

#include "framework/private/qt/Convert.h"
#include "framework/private/qt/HelpWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextBrowser>

DWORD AfxHelpContextShown()
{
    afx::HelpWindow* window = afx::HelpWindow::existing();
    return window && window->isVisible() ? window->context() : 0;
}

CString AfxHelpTextShown()
{
    afx::HelpWindow* window = afx::HelpWindow::existing();
    return window && window->isVisible() ? afx::fromQString(window->browser()->toPlainText()) : CString();
}

BOOL AfxHelpClickLink(LPCTSTR lpszText)
{
    afx::HelpWindow* window = afx::HelpWindow::existing();
    if (!window || !window->isVisible())
        return FALSE;
    QTextBrowser* browser = window->browser();
    const QString wanted = afx::toQString(lpszText);
    // A link is a fragment with an anchor format, and the whole fragment must equal the text; the
    // first match in document order is clicked.
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (!piece.charFormat().isAnchor() || piece.text() != wanted)
                continue;
            QTextCursor cursor(browser->document());
            // The middle of the link: one of 5 characters at position 10 puts the cursor at 12.
            // cursorRect answers in viewport coordinates, so the events go to the viewport.
            cursor.setPosition(piece.position() + piece.length() / 2);
            const QPointF at = browser->cursorRect(cursor).center();
            QWidget* viewport = browser->viewport();
            const QPointF global = viewport->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &release);
            return TRUE;
        }
    }
    return FALSE;
}
