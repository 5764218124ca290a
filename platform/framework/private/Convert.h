#pragma once

// Conversions between the framework's types and Qt's, kept in one place.

#include "framework/Resources.h"
#include "framework/String.h"
#include "framework/Types.h"

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QString>

namespace afx {

// User-interface texts are UTF-8 bytes.
inline QString toQString(LPCTSTR text)
{
    return QString::fromUtf8(text ? text : "");
}
inline QString toQString(const CString& text)
{
    return QString::fromUtf8(text.GetString(), text.GetLength());
}
inline CString fromQString(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    return CString(bytes.constData(), static_cast<int>(bytes.size()));
}

inline QRect toQRect(const RECT& rect)
{
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}
inline CRect fromQRect(const QRect& rect)
{
    return CRect(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height());
}

// Virtual-key codes and Qt keys.
int qtKeyFromVirtualKey(UINT nVirtKey);
UINT virtualKeyFromQtKey(int key);

// One image of an icon resource.
QImage imageFromRows(const ICON_IMAGE& image);

// The icon of a resource, with every image it holds; a null icon when the
// module has none of that id.
QIcon iconFromResource(UINT nID);
// The icon nID at nSize pixels square: its own image of that size, or its
// scalable image drawn at that size; null when it has neither.
QImage iconImage(UINT nID, int nSize);

} // namespace afx
