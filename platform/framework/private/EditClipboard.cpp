#include "framework/private/EditClipboard.h"

#include "framework/private/DisplayText.h"
#include "framework/private/EditBuffer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace afx::EditClipboard {

QMimeData* MimeDataFor(const std::string& bytes)
{
    auto* data = new QMimeData;
    data->setText(DecodeForClipboard(bytes));
    data->setData(kBytesMimeType, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return data;
}

std::string BytesFrom(const QMimeData* data)
{
    if (!data)
        return {};
    if (data->hasFormat(kBytesMimeType))
        return data->data(kBytesMimeType).toStdString();
    return data->hasText() ? EncodeTyped(data->text()) : std::string();
}

void Copy(const EditBuffer& buffer)
{
    if (buffer.GetSelStart() == buffer.GetSelEnd())
        return;
    QGuiApplication::clipboard()->setMimeData(
        MimeDataFor(buffer.GetText(buffer.GetSelStart(), buffer.GetSelEnd() - buffer.GetSelStart())));
}

bool Cut(EditBuffer& buffer)
{
    if (buffer.IsReadOnly() || buffer.GetSelStart() == buffer.GetSelEnd())
        return false;
    Copy(buffer);
    return buffer.ReplaceSel({}, true, EditBuffer::Origin::User);
}

bool Paste(EditBuffer& buffer)
{
    if (buffer.IsReadOnly())
        return false;
    std::string bytes = BytesFrom(QGuiApplication::clipboard()->mimeData());
    return !bytes.empty() && buffer.ReplaceSel(bytes, true, EditBuffer::Origin::User);
}

} // namespace afx::EditClipboard
