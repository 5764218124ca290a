#include "framework/private/BufferAccessibleText.h"

#include "framework/private/DisplayText.h"

#include <algorithm>
#include <climits>

namespace afx {
namespace {

// How far from the offset asked about a word or a sentence is looked for in a
// line longer than that.
constexpr int kWindowCharacters = 4096;

// The text interface counts characters in an int; a text past that many
// characters is read up to there, never at a position that wrapped round.
int ClampToInt(std::uint64_t characters)
{
    return static_cast<int>(std::min<std::uint64_t>(characters, INT_MAX));
}

int Utf8Bytes(QChar unit)
{
    const char16_t u = unit.unicode();
    return u < 0x80 ? 1 : u < 0x800 || unit.isSurrogate() ? 2 : 3;
}

QString Decode(const EditBuffer& buffer, size_t from, size_t to)
{
    if (to <= from)
        return {};
    const std::string bytes = buffer.GetText(from, to - from);
    return DecodeForDisplay(bytes.data(), bytes.size()).text;
}

} // namespace

QString Utf8Front(const QString& text, int maxBytes)
{
    if (text.size() * 3 <= maxBytes)
        return text;
    qsizetype i = 0;
    for (int bytes = 0; i < text.size() && bytes + Utf8Bytes(text[i]) <= maxBytes; ++i)
        bytes += Utf8Bytes(text[i]);
    if (i > 0 && i < text.size() && text[i - 1].isHighSurrogate())
        --i;
    return text.left(i);
}

QString Utf8Back(const QString& text, int maxBytes)
{
    if (text.size() * 3 <= maxBytes)
        return text;
    qsizetype i = text.size();
    for (int bytes = 0; i > 0 && bytes + Utf8Bytes(text[i - 1]) <= maxBytes; --i)
        bytes += Utf8Bytes(text[i - 1]);
    if (i > 0 && i < text.size() && text[i].isLowSurrogate())
        ++i;
    return text.mid(i);
}

TextOfString::TextOfString(QString text)
    : m_text(std::move(text))
{
}

void TextOfString::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
}

QString TextOfString::text(int startOffset, int endOffset) const
{
    return m_text.mid(startOffset, endOffset - startOffset);
}

QString TextOfString::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

BufferAccessibleText::BufferAccessibleText(const EditBuffer& buffer)
    : m_index(buffer)
{
}

QAccessible::State BufferAccessibleText::TextState(QAccessible::State state) const
{
    const EditBuffer* buffer = TextBuffer();
    state.multiLine = true;
    state.selectableText = true;
    state.readOnly = buffer && buffer->IsReadOnly();
    state.editable = !state.readOnly;
    return state;
}

int BufferAccessibleText::ToCharacter(size_t byteOffset) const
{
    return TextBuffer() ? ClampToInt(m_index.CharactersBefore(byteOffset)) : 0;
}

size_t BufferAccessibleText::ToByte(int characterOffset) const
{
    const size_t offset = m_index.ByteOfCharacter(static_cast<std::uint64_t>(std::max(characterOffset, 0)));
    // The end of a line is before its CR LF, as the widgets have it, so that
    // a caret put there or an edit that ends there keeps the pair whole.
    const EditBuffer* buffer = TextBuffer();
    if (buffer && offset > 0 && offset < buffer->GetLength() && buffer->At(offset) == '\n'
        && buffer->At(offset - 1) == '\r')
        return offset - 1;
    return offset;
}

QString BufferAccessibleText::LastOf(int startOffset, int endOffset) const
{
    const EditBuffer* buffer = TextBuffer();
    if (!buffer || endOffset <= startOffset)
        return QString();
    // Every character takes a byte or more in UTF-8.
    startOffset = std::max(startOffset, endOffset - kMaxTextBytes);
    return Utf8Back(Decode(*buffer, ToByte(startOffset), ToByte(endOffset)), kMaxTextBytes);
}

void BufferAccessibleText::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const EditBuffer* buffer = TextBuffer();
    if (!buffer || selectionIndex != 0 || selectionCount() == 0)
        return;
    *startOffset = ToCharacter(buffer->GetSelStart());
    *endOffset = ToCharacter(buffer->GetSelEnd());
}

int BufferAccessibleText::selectionCount() const
{
    const EditBuffer* buffer = TextBuffer();
    return buffer && buffer->GetSelStart() != buffer->GetSelEnd() ? 1 : 0;
}

void BufferAccessibleText::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void BufferAccessibleText::removeSelection(int selectionIndex)
{
    if (EditBuffer* buffer = TextBuffer(); buffer && selectionIndex == 0)
        buffer->SetSel(buffer->GetCaret(), buffer->GetCaret());
}

void BufferAccessibleText::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (EditBuffer* buffer = TextBuffer(); buffer && selectionIndex == 0)
        buffer->SetSel(ToByte(startOffset), ToByte(endOffset));
}

int BufferAccessibleText::cursorPosition() const
{
    const EditBuffer* buffer = TextBuffer();
    return buffer ? ToCharacter(buffer->GetCaret()) : 0;
}

void BufferAccessibleText::setCursorPosition(int position)
{
    if (EditBuffer* buffer = TextBuffer()) {
        const size_t offset = ToByte(position);
        buffer->SetSel(offset, offset);
    }
}

QString BufferAccessibleText::text(int startOffset, int endOffset) const
{
    startOffset = std::max(startOffset, 0);
    const EditBuffer* buffer = TextBuffer();
    if (!buffer || endOffset <= startOffset)
        return QString();
    // Every character takes a byte or more in UTF-8.
    endOffset = std::min(endOffset, startOffset + kMaxTextBytes);
    return Utf8Front(Decode(*buffer, ToByte(startOffset), ToByte(endOffset)), kMaxTextBytes);
}

void BufferAccessibleText::LineRange(size_t line, int* start, int* end) const
{
    const EditBuffer& buffer = *TextBuffer();
    *start = ToCharacter(buffer.GetLineStart(line));
    *end = line + 1 < buffer.GetLineCount() ? ToCharacter(buffer.GetLineStart(line + 1)) : characterCount();
}

QString BufferAccessibleText::LineText(int at, int offset, int* startOffset, int* endOffset) const
{
    const EditBuffer& buffer = *TextBuffer();
    size_t line = buffer.GetLineFromOffset(ToByte(offset));
    if ((at < 0 && line == 0) || (at > 0 && line + 1 >= buffer.GetLineCount()))
        return QString();
    line = at < 0 ? line - 1 : at > 0 ? line + 1 : line;
    LineRange(line, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString BufferAccessibleText::TextAroundOffset(
    int at, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    const EditBuffer& buffer = *TextBuffer();
    const size_t line = buffer.GetLineFromOffset(ToByte(offset));
    int start = 0, end = 0, ignored = 0;
    LineRange(line > 0 ? line - 1 : 0, &start, &ignored);
    LineRange(std::min(line + 1, buffer.GetLineCount() - 1), &ignored, &end);
    // A window that would begin on the second half of a pair begins with
    // the pair, where its text does.
    start = ToCharacter(ToByte(std::max(start, offset - kWindowCharacters)));
    end = std::min(end, offset + kWindowCharacters);
    const TextOfString window(text(start, end));
    const int local = offset - start;
    QString found = at < 0 ? window.textBeforeOffset(local, boundaryType, startOffset, endOffset)
        : at > 0           ? window.textAfterOffset(local, boundaryType, startOffset, endOffset)
                           : window.textAtOffset(local, boundaryType, startOffset, endOffset);
    if (*startOffset >= 0)
        *startOffset += start;
    if (*endOffset >= 0)
        *endOffset += start;
    return found;
}

QString BufferAccessibleText::Read(
    int at, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (!TextBuffer())
        return QString();
    const int count = characterCount();
    if (offset == -1)
        offset = count;
    if (offset < 0 || offset > count)
        return QString();
    switch (boundaryType) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        return LineText(at, offset, startOffset, endOffset);
    case QAccessible::NoBoundary:
        // Nothing comes before or after the whole text.
        if (at != 0)
            return QString();
        *startOffset = 0;
        *endOffset = count;
        return text(0, count);
    default:
        return TextAroundOffset(at, offset, boundaryType, startOffset, endOffset);
    }
}

QString BufferAccessibleText::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    return Read(0, offset, boundaryType, startOffset, endOffset);
}

QString BufferAccessibleText::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    return Read(-1, offset, boundaryType, startOffset, endOffset);
}

QString BufferAccessibleText::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    return Read(1, offset, boundaryType, startOffset, endOffset);
}

int BufferAccessibleText::characterCount() const
{
    return TextBuffer() ? ClampToInt(m_index.Count()) : 0;
}

QString BufferAccessibleText::attributes(int offset, int* startOffset, int* endOffset) const
{
    // The text has no attributes of its own: one run, the whole text, holds
    // every offset.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

} // namespace afx
