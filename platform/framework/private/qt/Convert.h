#pragma once

// Conversions between the framework's types and Qt's, kept in one place.

#include "framework/Resources.h"
#include "framework/String.h"
#include "framework/Types.h"
#include "framework/private/DisplayText.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstring>

namespace afx {

// User-interface texts are UTF-8 bytes; one that holds other bytes (a file
// name in another encoding) shows them as themselves, in Latin-1.
inline QString toQString(LPCTSTR text)
{
    return text ? DecodeText(text, std::strlen(text)) : QStringLiteral("");
}
inline QString toQString(const CString& text)
{
    return DecodeText(text.GetString(), static_cast<size_t>(text.GetLength()));
}
inline CString fromQString(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    return CString(bytes.constData(), static_cast<int>(bytes.size()));
}
// The length of a text in bytes, as fromQString gives it.
inline int byteLength(const QString& text)
{
    return static_cast<int>(text.toUtf8().size());
}

// File paths are the system's bytes, whatever their encoding. Qt's file
// classes would turn a byte that is not UTF-8 into a replacement mark, so the
// framework opens, saves and names files by their bytes; a path goes through
// Qt only to and from a file dialog or an image file, by QFile's encoding.
inline QString toQPath(const CString& path)
{
    return QFile::decodeName(QByteArray(path.GetString(), path.GetLength()));
}
inline CString fromQPath(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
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
