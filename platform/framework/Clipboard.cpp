/*
 * Passes text to and from Qt's clipboard, converting between the framework's strings and QString
 * at each crossing.
 */
#include "framework/Clipboard.h"

#include "framework/private/qt/Convert.h"

#include <QClipboard>
#include <QGuiApplication>

BOOL AfxSetClipboardText(LPCTSTR lpszText)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !lpszText)
        return FALSE;
    // Replaces only the pair CR LF; a lone CR is left.
    clipboard->setText(afx::toQString(lpszText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    return TRUE;
}

CString AfxGetClipboardText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? afx::fromQString(clipboard->text()) : CString();
}
