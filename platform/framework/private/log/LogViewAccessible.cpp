/*
 * Answers a screen reader's questions about a log view and, once a frame, turns what changed into
 * accessibility events. Listeners count in characters and the view in bytes, so offsets pass
 * through ToByte and ToCharacter on the way in and out. Edits reach OnTextChanged, which drops the
 * character counts they made stale, and NotifyFrame then compares the text, selection and caret
 * with what was last told. The view pointer becomes null once the view detaches, so methods check
 * it before using it.
 */
#include "framework/private/log/LogViewAccessible.h"

#include "framework/private/log/LogView.h"

#include <algorithm>

namespace afx {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
// The counting of the index between events, a few milliseconds at a time.
constexpr size_t kIndexBlocksPerSlice = 64;

} // namespace

LogViewAccessible::LogViewAccessible(LogView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
    , BufferAccessibleText(view->Buffer())
    , m_view(view)
{
    view->m_accessible = this;
    m_indexTimer.setSingleShot(true);
    m_indexTimer.setInterval(0);
    // Each timeout counts at most 64 blocks of 64 KiB, then rearms until the whole text is
    // counted, so events run in between. A 10 MiB log has 160 blocks and takes three slices: to
    // 64, 128 and 160.
    QObject::connect(&m_indexTimer, &QTimer::timeout, &m_indexTimer, [this] {
        if (m_view && !m_index.CountSome(kIndexBlocksPerSlice))
            m_indexTimer.start();
    });
    m_indexTimer.start();
}

LogViewAccessible::~LogViewAccessible()
{
    // Clears the view's pointer only while it still names this object, so a later one's
    // registration survives.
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
    // The cast must come before the conversion to void*: with several bases, the text interface
    // may lie at another address than this.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const
{
    return TextState(QAccessibleWidget::state());
}

QString LogViewAccessible::text(QAccessible::Text type) const
{
    // The end of the log, where it grows.
    if (type == QAccessible::Value && m_view)
        return LastOf(0, characterCount());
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
        const int count = characterCount();
        // LastOf may return only the tail, so the position is counted back from the end: with
        // 10000 characters and 3000 returned, the insertion is told at 7000.
        const QString appended = LastOf(ToCharacter(appendedFrom), count);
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
    // After a replacement the caret is told even at an unchanged offset, since other text now
    // surrounds it.
    if (caret != m_toldCaret || replaced) {
        m_toldCaret = caret;
        QAccessibleTextCursorEvent moved(m_view, caret);
        QAccessible::updateAccessibility(&moved);
    }
}

EditBuffer* LogViewAccessible::TextBuffer() const
{
    return m_view ? &m_view->Buffer() : nullptr;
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
    // ScrollCaret only requests the scroll; CatchUp carries it out before returning.
    m_view->ScrollCaret();
    m_view->CatchUp();
}

} // namespace afx
