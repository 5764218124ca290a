#pragma once

// The clipboard side of the edit commands. What is copied goes on the
// clipboard twice: as text for other programs (line breaks as LF, see
// DecodeForClipboard) and as the exact bytes under a type of our own, which
// our edit controls prefer when they paste, so that a copy and paste between
// them keeps lone CRs, NUL bytes and invalid UTF-8 as they were.

#include <QString>

#include <string>

class QMimeData;

namespace afx {

class EditBuffer;

namespace EditClipboard {

inline const QString kBytesMimeType = QStringLiteral("application/x-tarnlink-edit-bytes");

QMimeData* MimeDataFor(const std::string& bytes);
// The bytes of clipboard data: our own type if present, else its text with
// line breaks written as CR LF.
std::string BytesFrom(const QMimeData* data);

// Copies the selection; an empty selection leaves the clipboard alone, and
// one too large for the memory left is refused with a box. TRUE when copied.
bool Copy(const EditBuffer& buffer);
// The user's cut and paste: FALSE when the control is read-only or there is
// nothing to cut or paste.
bool Cut(EditBuffer& buffer);
bool Paste(EditBuffer& buffer);

} // namespace EditClipboard

} // namespace afx
