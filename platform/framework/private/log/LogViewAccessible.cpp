#include "framework/private/log/LogViewAccessible.h"

#include "framework/private/DisplayText.h"
#include "framework/private/log/LogView.h"

#include <algorithm>
#include <climits>

namespace afx {
namespace {

// The text interface counts characters in an int; a log past that many
// characters is read up to there, never at a position that wrapped round.
int ClampToInt(qint64 characters)
{
    return static_cast<int>(std::clamp<qint64>(characters, 0, INT_MAX));
}

// What Value reads at most: a screen reader that asks for the whole text of a
// log of hundreds of megabytes would otherwise stall the program; the text
// interface reaches all of it.
constexpr int kValueCharacters = 1 << 20;

} // namespace

LogViewAccessible::LogViewAccessible(LogView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
    , m_view(view)
{
    view->m_accessible = this;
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
        int count = characterCount();
        return text(std::max(0, count - kValueCharacters), count);
    }
    return QAccessibleWidget::text(type);
}

void LogViewAccessible::OnTextChanged(const EditBuffer::Change& change)
{
    size_t keep = change.reset ? 1 : change.firstLine + 1;
    if (m_lineCharacters.size() > keep)
        m_lineCharacters.resize(keep);
}

int LogViewAccessible::LineCharacters(size_t line) const
{
    const EditBuffer& buffer = m_view->Buffer();
    size_t start = buffer.GetLineStart(line);
    std::string bytes = buffer.GetText(start, buffer.GetLineEnd(line) - start);
    return static_cast<int>(DecodeForDisplay(bytes.data(), bytes.size()).text.size());
}

void LogViewAccessible::CountLinesTo(size_t line) const
{
    if (m_lineCharacters.empty())
        m_lineCharacters.push_back(0);
    while (m_lineCharacters.size() <= line) {
        size_t counted = m_lineCharacters.size() - 1;
        m_lineCharacters.push_back(m_lineCharacters.back() + LineCharacters(counted) + 1);
    }
}

int LogViewAccessible::ToCharacter(size_t byteOffset) const
{
    const EditBuffer& buffer = m_view->Buffer();
    byteOffset = std::min(byteOffset, buffer.GetLength());
    size_t line = buffer.GetLineFromOffset(byteOffset);
    CountLinesTo(line);
    size_t start = buffer.GetLineStart(line);
    size_t end = buffer.GetLineEnd(line);
    std::string bytes = buffer.GetText(start, end - start);
    DisplayRun run = DecodeForDisplay(bytes.data(), bytes.size());
    return ClampToInt(m_lineCharacters[line] + run.IndexOfByte(static_cast<int>(std::min(byteOffset, end) - start)));
}

size_t LogViewAccessible::ToByte(int characterOffset) const
{
    const EditBuffer& buffer = m_view->Buffer();
    CountLinesTo(buffer.GetLineCount() - 1);
    auto it = std::upper_bound(
        m_lineCharacters.begin(), m_lineCharacters.end(), static_cast<qint64>(std::max(characterOffset, 0)));
    size_t line = static_cast<size_t>(it - m_lineCharacters.begin()) - 1;
    size_t start = buffer.GetLineStart(line);
    size_t end = buffer.GetLineEnd(line);
    std::string bytes = buffer.GetText(start, end - start);
    DisplayRun run = DecodeForDisplay(bytes.data(), bytes.size());
    qint64 index = std::max<qint64>(characterOffset, 0) - m_lineCharacters[line];
    if (index >= run.text.size())
        return end;
    return start + static_cast<size_t>(run.byteAt[static_cast<size_t>(index)]);
}

int LogViewAccessible::CharacterOffset(size_t byteOffset)
{
    return m_view ? ToCharacter(byteOffset) : 0;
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
    if (!m_view || endOffset <= startOffset)
        return QString();
    const EditBuffer& buffer = m_view->Buffer();
    size_t from = ToByte(startOffset);
    size_t to = ToByte(endOffset);
    std::string bytes = buffer.GetText(from, to - from);
    return DecodeForDisplay(bytes.data(), bytes.size()).text;
}

int LogViewAccessible::characterCount() const
{
    if (!m_view)
        return 0;
    const EditBuffer& buffer = m_view->Buffer();
    size_t last = buffer.GetLineCount() - 1;
    CountLinesTo(last);
    return ClampToInt(m_lineCharacters[last] + LineCharacters(last));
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
    *startOffset = *endOffset = offset;
    return QString();
}

} // namespace afx
