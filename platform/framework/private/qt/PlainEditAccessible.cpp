/*
 * Presents the byte model of an edit as characters to assistive technology, and turns its requests
 * into selections and edits of that model. A handler installed for the whole process drops the
 * text notices the widget raises itself, while Tell lets through those made here. OnTextChanged
 * and OnSelectionChanged compare the model with what listeners were last told and send the
 * difference. Offsets are characters to the outside, bytes in the model and positions in the
 * widget, so calls convert between them. DetachEdit makes m_edit null, so it is checked before the
 * widget is used.
 */
#include "framework/private/qt/PlainEditAccessible.h"

#include "framework/private/DisplayText.h"
#include "framework/private/qt/PlainEdit.h"

#include <QTextCursor>

#include <algorithm>

namespace afx {
namespace {

// Where events went before the holding back was installed: another handler,
// or (none) the platform's bridge.
QAccessible::UpdateHandler g_passOn = nullptr;
// While one of ours is being told.
bool g_telling = false;

bool IsTextNotice(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        return true;
    default:
        return false;
    }
}

// Every event passes here: what a PlainEdit's widget says of its text, its
// caret and its selection is told by its PlainEditAccessible alone; the
// rest goes on.
void HoldBackWidgetNotices(QAccessibleEvent* event)
{
    // Events sent by Tell name the same PlainEdit as the widget's own, so only g_telling tells
    // them apart.
    if (!g_telling && IsTextNotice(event->type()) && qobject_cast<PlainEdit*>(event->object()))
        return;
    if (g_passOn) {
        g_passOn(event);
        return;
    }
    // A table's change reaches its interface before any handler sees it, and
    // the AT-SPI bridge ignores it: sent on, it would reach the table twice.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    // With no handler, the event goes where it would have gone.
    QAccessible::installUpdateHandler(nullptr);
    // Were this handler still installed, the call would come straight back here and recurse
    // without end.
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&HoldBackWidgetNotices);
}

void Tell(QAccessibleEvent& event)
{
    g_telling = true;
    QAccessible::updateAccessibility(&event);
    g_telling = false;
}

} // namespace

PlainEditAccessible::PlainEditAccessible(PlainEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText)
    , BufferAccessibleText(edit->Buffer())
    , m_edit(edit)
{
    // Runs for the first instance only: a second installation would return this handler as the
    // previous one, and g_passOn would then call itself forever.
    static const bool holdingBack = [] {
        g_passOn = QAccessible::installUpdateHandler(&HoldBackWidgetNotices);
        return true;
    }();
    Q_UNUSED(holdingBack);
    edit->m_accessible = this;
    // The present state counts as told, so the first change is measured against it and not against
    // zeros.
    m_toldCharacters = characterCount();
    selection(0, &m_toldSelection.first, &m_toldSelection.second);
    m_toldCaret = cursorPosition();
}

PlainEditAccessible::~PlainEditAccessible()
{
    // The edit may point to a newer interface by now, and that link must stay.
    if (m_edit && m_edit->m_accessible == this)
        m_edit->m_accessible = nullptr;
}

QAccessibleInterface* PlainEditAccessible::Create(const QString&, QObject* object)
{
    if (auto* edit = qobject_cast<PlainEdit*>(object))
        return new PlainEditAccessible(edit);
    // Null lets Qt go on to its other factories.
    return nullptr;
}

EditBuffer* PlainEditAccessible::TextBuffer() const
{
    return m_edit ? &m_edit->Buffer() : nullptr;
}

bool PlainEditAccessible::isValid() const
{
    return m_edit && QAccessibleWidget::isValid();
}

void* PlainEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The caller gets a void pointer and casts it back blindly, so each cast must pick the exact
    // base: the bases lie at different addresses within the object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State PlainEditAccessible::state() const
{
    return TextState(QAccessibleWidget::state());
}

QString PlainEditAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(type);
}

void PlainEditAccessible::setText(QAccessible::Text type, const QString& text)
{
    if (type == QAccessible::Value)
        replaceText(0, characterCount(), text);
    else
        QAccessibleWidget::setText(type, text);
}

void PlainEditAccessible::OnTextChanged(const EditBuffer::Change& change)
{
    m_index.Forget(change.reset ? 0 : change.pos);
    const int before = m_toldCharacters;
    // Kept up to date even when nobody listens, or a later change would work out its removed count
    // from an old total.
    m_toldCharacters = characterCount();
    if (!m_edit || !QAccessible::isActive())
        return;
    const int position = change.reset ? 0 : ToCharacter(change.pos);
    const int inserted = (change.reset ? m_toldCharacters : ToCharacter(change.pos + change.inserted)) - position;
    // The change gives no removed count in characters, so it follows from the totals. With 10
    // characters before, 12 now and 5 inserted, 10 - (12 - 5) = 3 were removed.
    const int removed = before - (m_toldCharacters - inserted);
    if (removed > 0) {
        // The model no longer holds the removed text, so blanks stand in for it.
        QAccessibleTextRemoveEvent event(m_edit, position, QString(std::min(removed, kMaxTextBytes), QLatin1Char(' ')));
        Tell(event);
    }
    // A reset leaves the caret at the start, an edit after what it inserted.
    const QString told = change.reset ? text(0, inserted) : LastOf(position, position + inserted);
    if (!told.isEmpty()) {
        // When only the tail is told, its position is counted back from the end of the insertion:
        // for 5000 characters inserted at 100 with 1000 told, it is 4100.
        const int at = change.reset ? 0 : position + inserted - static_cast<int>(told.size());
        QAccessibleTextInsertEvent event(m_edit, at, told);
        Tell(event);
    }
    // Comes after the text events, so that its offsets refer to text the listeners already know.
    TellSelection();
}

void PlainEditAccessible::OnSelectionChanged()
{
    if (m_edit && QAccessible::isActive())
        TellSelection();
}

void PlainEditAccessible::TellSelection()
{
    std::pair<int, int> selected;
    selection(0, &selected.first, &selected.second);
    if (selected != m_toldSelection) {
        // Stored before telling, so a call that comes back in during the event finds no difference
        // and does not repeat it.
        m_toldSelection = selected;
        QAccessibleTextSelectionEvent event(m_edit, selected.first, selected.second);
        Tell(event);
    }
    const int caret = cursorPosition();
    if (caret != m_toldCaret) {
        m_toldCaret = caret;
        QAccessibleTextCursorEvent event(m_edit, caret);
        Tell(event);
    }
}

QRect PlainEditAccessible::characterRect(int offset) const
{
    if (!m_edit)
        return QRect();
    QTextCursor cursor(m_edit->document());
    // Goes from character to byte to widget position. The cursor is a separate one, so the user's
    // own does not move.
    cursor.setPosition(m_edit->PositionOf(ToByte(offset)));
    const QRect caret = m_edit->cursorRect(cursor);
    const int width = m_edit->fontMetrics().horizontalAdvance(text(offset, offset + 1));
    return QRect(m_edit->viewport()->mapToGlobal(caret.topLeft()), QSize(width, caret.height()));
}

int PlainEditAccessible::offsetAtPoint(const QPoint& point) const
{
    if (!m_edit)
        return -1;
    // The reverse path of characterRect: screen point, viewport point, widget position, byte,
    // character.
    const QTextCursor cursor = m_edit->cursorForPosition(m_edit->viewport()->mapFromGlobal(point));
    return ToCharacter(m_edit->ByteAt(cursor.position()));
}

void PlainEditAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    if (!m_edit)
        return;
    // ScrollCaret only brings the cursor into view, so the range is made the selection first.
    m_edit->Buffer().SetSel(ToByte(startIndex), ToByte(endIndex));
    m_edit->ScrollCaret();
}

void PlainEditAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void PlainEditAccessible::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

void PlainEditAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    if (!m_edit)
        return;
    // The offsets may come in either order. Sorting them keeps the unsigned length to - from from
    // wrapping: 7 and 3 replace the characters from 3 up to 7.
    const size_t from = ToByte(std::min(startOffset, endOffset));
    const size_t to = ToByte(std::max(startOffset, endOffset));
    m_edit->Buffer().Replace(from, to - from, EncodeTyped(text), true, EditBuffer::Origin::User);
}

} // namespace afx
