#include "framework/private/log/LogViewAccessible.h"

#include "framework/private/DisplayText.h"
#include "framework/private/log/LogView.h"

#include <algorithm>
#include <climits>

namespace afx {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
// The counting of the index between events, a few milliseconds at a time.
constexpr size_t kIndexBlocksPerSlice = 64;
// How far from the offset asked about a word or a sentence is looked for in a
// line longer than that.
constexpr int kWindowCharacters = 4096;

// The text interface counts characters in an int; a log past that many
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

// The longest start (or end) of text that takes at most maxBytes in UTF-8,
// never half a surrogate pair.
QString Front(const QString& text, int maxBytes)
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

QString Back(const QString& text, int maxBytes)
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

QString Decode(const EditBuffer& buffer, size_t from, size_t to)
{
    if (to <= from)
        return {};
    const std::string bytes = buffer.GetText(from, to - from);
    return DecodeForDisplay(bytes.data(), bytes.size()).text;
}

} // namespace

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

LogViewAccessible::LogViewAccessible(LogView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
    , m_view(view)
    , m_index(view->Buffer())
{
    view->m_accessible = this;
    m_indexTimer.setSingleShot(true);
    m_indexTimer.setInterval(0);
    QObject::connect(&m_indexTimer, &QTimer::timeout, &m_indexTimer, [this] {
        if (m_view && !m_index.CountSome(kIndexBlocksPerSlice))
            m_indexTimer.start();
    });
    m_indexTimer.start();
}

LogViewAccessible::~LogViewAccessible()
{
    if (m_view && m_view->m_accessible == this)
        m_view->m_accessible = nullptr;
}

QAccessibleInterface* LogViewAccessible::Create(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<LogView*>(object))
        return new LogViewAccessible(view);
    return nullptr;
}

bool LogViewAccessible::isValid() const
{
    return m_view && QAccessibleWidget::isValid();
}

void* LogViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.readOnly = m_view && m_view->Buffer().IsReadOnly();
    state.editable = !state.readOnly;
    return state;
}

QString LogViewAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value && m_view) {
        // The end of the log, where it grows.
        const EditBuffer& buffer = m_view->Buffer();
        const int count = characterCount();
        return Back(Decode(buffer, ToByte(std::max(0, count - kMaxTextBytes)), buffer.GetLength()), kMaxTextBytes);
    }
    return QAccessibleWidget::text(type);
}

void LogViewAccessible::OnTextChanged(const EditBuffer::Change& change)
{
    m_index.Forget(change.reset ? 0 : change.pos);
    m_indexTimer.start();
}

void LogViewAccessible::NotifyFrame(bool textChanged, size_t appendedFrom)
{
    if (!m_view)
        return;
    const bool replaced = textChanged && appendedFrom == kNone;
    if (replaced) {
        // Told as the deletion of what the listeners had, with blanks for
        // the text that is gone, and the insertion of the new text's start.
        if (m_toldCharacters > 0) {
            QAccessibleTextRemoveEvent removed(m_view, 0, QString(m_toldCharacters, QLatin1Char(' ')));
            QAccessible::updateAccessibility(&removed);
        }
        const QString head = text(0, kMaxTextBytes);
        if (!head.isEmpty()) {
            QAccessibleTextInsertEvent inserted(m_view, 0, head);
            QAccessible::updateAccessibility(&inserted);
        }
        m_toldCharacters = static_cast<int>(head.size());
    } else if (textChanged) {
        const EditBuffer& buffer = m_view->Buffer();
        const int position = ToCharacter(appendedFrom);
        const int count = characterCount();
        const int from = std::max(position, count - kMaxTextBytes);
        const QString appended = Back(Decode(buffer, ToByte(from), buffer.GetLength()), kMaxTextBytes);
        if (!appended.isEmpty()) {
            QAccessibleTextInsertEvent inserted(m_view, count - static_cast<int>(appended.size()), appended);
            QAccessible::updateAccessibility(&inserted);
        }
        m_toldCharacters = std::min(count, kMaxTextBytes);
    }
    int start = 0, end = 0;
    selection(0, &start, &end);
    if (start != m_toldSelection.first || end != m_toldSelection.second) {
        m_toldSelection = { start, end };
        QAccessibleTextSelectionEvent selected(m_view, start, end);
        QAccessible::updateAccessibility(&selected);
    }
    const int caret = cursorPosition();
    if (caret != m_toldCaret || replaced) {
        m_toldCaret = caret;
        QAccessibleTextCursorEvent moved(m_view, caret);
        QAccessible::updateAccessibility(&moved);
    }
}

int LogViewAccessible::ToCharacter(size_t byteOffset) const
{
    return m_view ? ClampToInt(m_index.CharactersBefore(byteOffset)) : 0;
}

size_t LogViewAccessible::ToByte(int characterOffset) const
{
    return m_index.ByteOfCharacter(static_cast<std::uint64_t>(std::max(characterOffset, 0)));
}

void LogViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    if (!m_view || selectionIndex != 0 || selectionCount() == 0)
        return;
    *startOffset = ToCharacter(m_view->Buffer().GetSelStart());
    *endOffset = ToCharacter(m_view->Buffer().GetSelEnd());
}

int LogViewAccessible::selectionCount() const
{
    return m_view && m_view->Buffer().GetSelStart() != m_view->Buffer().GetSelEnd() ? 1 : 0;
}

void LogViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LogViewAccessible::removeSelection(int selectionIndex)
{
    if (m_view && selectionIndex == 0)
        m_view->Buffer().SetSel(m_view->Buffer().GetCaret(), m_view->Buffer().GetCaret());
}

void LogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (m_view && selectionIndex == 0)
        m_view->Buffer().SetSel(ToByte(startOffset), ToByte(endOffset));
}

int LogViewAccessible::cursorPosition() const
{
    return m_view ? ToCharacter(m_view->Buffer().GetCaret()) : 0;
}

void LogViewAccessible::setCursorPosition(int position)
{
    if (!m_view)
        return;
    size_t offset = ToByte(position);
    m_view->Buffer().SetSel(offset, offset);
}

QString LogViewAccessible::text(int startOffset, int endOffset) const
{
    startOffset = std::max(startOffset, 0);
    if (!m_view || endOffset <= startOffset)
        return QString();
    // Every character takes a byte or more in UTF-8.
    endOffset = std::min(endOffset, startOffset + kMaxTextBytes);
    return Front(Decode(m_view->Buffer(), ToByte(startOffset), ToByte(endOffset)), kMaxTextBytes);
}

void LogViewAccessible::LineRange(size_t line, int* start, int* end) const
{
    const EditBuffer& buffer = m_view->Buffer();
    *start = ToCharacter(buffer.GetLineStart(line));
    *end = line + 1 < buffer.GetLineCount() ? ToCharacter(buffer.GetLineStart(line + 1)) : characterCount();
}

QString LogViewAccessible::LineText(int at, int offset, int* startOffset, int* endOffset) const
{
    const EditBuffer& buffer = m_view->Buffer();
    size_t line = buffer.GetLineFromOffset(ToByte(offset));
    if ((at < 0 && line == 0) || (at > 0 && line + 1 >= buffer.GetLineCount()))
        return QString();
    line = at < 0 ? line - 1 : at > 0 ? line + 1 : line;
    LineRange(line, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString LogViewAccessible::TextAroundOffset(
    int at, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    const EditBuffer& buffer = m_view->Buffer();
    const size_t line = buffer.GetLineFromOffset(ToByte(offset));
    int start = 0, end = 0, ignored = 0;
    LineRange(line > 0 ? line - 1 : 0, &start, &ignored);
    LineRange(std::min(line + 1, buffer.GetLineCount() - 1), &ignored, &end);
    start = std::max(start, offset - kWindowCharacters);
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

QString LogViewAccessible::Read(
    int at, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (!m_view)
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

QString LogViewAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    return Read(0, offset, boundaryType, startOffset, endOffset);
}

QString LogViewAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    return Read(-1, offset, boundaryType, startOffset, endOffset);
}

QString LogViewAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    return Read(1, offset, boundaryType, startOffset, endOffset);
}

int LogViewAccessible::characterCount() const
{
    return m_view ? ClampToInt(m_index.Count()) : 0;
}

QRect LogViewAccessible::characterRect(int offset) const
{
    if (!m_view)
        return QRect();
    QRect rect = m_view->CharacterRect(ToByte(offset));
    if (rect.isNull())
        return rect;
    return QRect(m_view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int LogViewAccessible::offsetAtPoint(const QPoint& point) const
{
    if (!m_view)
        return -1;
    return ToCharacter(m_view->OffsetAt(m_view->viewport()->mapFromGlobal(point)));
}

void LogViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    if (!m_view)
        return;
    m_view->Buffer().SetSel(ToByte(startIndex), ToByte(endIndex));
    m_view->ScrollCaret();
    m_view->CatchUp();
}

QString LogViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // The log has no attributes of its own: one run, the whole text, holds
    // every offset.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

} // namespace afx
