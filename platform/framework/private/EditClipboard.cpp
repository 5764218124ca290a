/*
 * Moves a selection's bytes between an edit buffer and the system clipboard, which gets them both
 * as decoded text and as raw bytes. Copy weighs the selection against the memory left before it
 * builds anything. Cut is a copy followed by an ordinary user replacement with nothing, and Paste
 * is a replacement with whatever BytesFrom finds.
 */
#include "framework/private/EditClipboard.h"

#include "framework/MessageBox.h"
#include "framework/String.h"
#include "framework/private/DisplayText.h"
#include "text/EditBuffer.h"
#include "text/EditMemory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <new>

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

bool Copy(const EditBuffer& buffer)
{
    const size_t count = buffer.GetSelEnd() - buffer.GetSelStart();
    if (count == 0)
        return false;
    // A copy holds the bytes three times over, and as text twice as wide
    // again: a selection that memory cannot hold so often is not copied.
    bool copied = count <= GetEditMemory().Available() / 5;
    if (copied) {
        try {
            // The data is built in full before setMimeData is called, so running out of memory
            // while building it leaves the old clipboard contents in place.
            QGuiApplication::clipboard()->setMimeData(MimeDataFor(buffer.GetText(buffer.GetSelStart(), count)));
        } catch (const std::bad_alloc&) {
            copied = false;
        }
    }
    if (!copied) {
        CString message;
        message.Format(
            "Out of memory: the selection of %zu bytes is too large to copy. The clipboard is as it was.", count);
        AfxMessageBox(message, MB_ICONHAND);
    }
    return copied;
}

bool Cut(EditBuffer& buffer)
{
    if (buffer.IsReadOnly() || buffer.GetSelStart() == buffer.GetSelEnd())
        return false;
    // The copy comes first: when it is refused, the selection is not removed, so the text is not
    // lost.
    return Copy(buffer) && buffer.ReplaceSel({}, true, EditBuffer::Origin::User);
}

bool Paste(EditBuffer& buffer)
{
    if (buffer.IsReadOnly())
        return false;
    std::string bytes = BytesFrom(QGuiApplication::clipboard()->mimeData());
    // Without the check for empty bytes, pasting from a clipboard with no text would delete the
    // selection.
    return !bytes.empty() && buffer.ReplaceSel(bytes, true, EditBuffer::Origin::User);
}

} // namespace afx::EditClipboard
