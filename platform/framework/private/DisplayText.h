#pragma once

// How an edit control's bytes are shown, and how typed text becomes bytes.
//
// Shown: an LF breaks the line (so does CR LF: the CR is not shown), a lone CR
// is not shown, a NUL byte shows as U+2400 (the symbol for null), bytes are
// decoded as UTF-8 and a byte that is not part of a valid UTF-8 sequence shows
// as itself in Latin-1.

#include <QString>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace afx {

// Displayed text with the byte behind each of its UTF-16 units.
struct DisplayRun {
    QString text;
    // byteAt[i] is the offset of the first byte that unit i shows;
    // byteAt[text.size()] is the number of bytes decoded.
    std::vector<int> byteAt;

    // Where the marks of control bytes are: their first unit and length.
    std::vector<std::pair<int, int>> marks;

    // The first unit that shows a byte at or after offset.
    int IndexOfByte(int offset) const;
};

constexpr char16_t kNulMark = 0x2400;

DisplayRun DecodeForDisplay(const char* bytes, size_t count);

// The length of the valid UTF-8 sequence that the count bytes at bytes begin
// with, or 0 when they begin with none (a byte shown as itself).
int Utf8SequenceLength(const char* bytes, size_t count);

// With the control bytes shown: CR, LF, TAB, NUL, the other C0 bytes, DEL and
// every byte that is not part of valid UTF-8 each show as a short mark of
// their own ("CR", "TAB", "ESC", "DEL", "xFF") and a thin space, the marks
// listed in the run's marks.
DisplayRun DecodeWithControlMarks(const char* bytes, size_t count);

// The mark that shows a control byte, or null for a byte that has none.
const char* ControlMark(unsigned char byte, bool validUtf8);

// The text of bytes for other programs: decoded as for display, except that
// CR LF and LF both become LF and lone CR and NUL bytes stay as they are.
QString DecodeForClipboard(const std::string& bytes);

// Any other text the system shows (captions, message boxes, file names): as
// UTF-8, a byte that is not part of a valid sequence as itself in Latin-1,
// every other byte (CR and NUL too) as it is.
QString DecodeText(const char* bytes, size_t count);

// Typed or pasted text as bytes: UTF-8, with every line break (CR LF, LF, CR,
// U+2028, U+2029) written as CR LF.
std::string EncodeTyped(const QString& text);

} // namespace afx
