/*
 * Lets assistive technology read and edit a QLineEdit. Answers are taken from the live line edit
 * at each call and nothing is cached here, so there is no state to keep in step. Text, character
 * count and character positions all start from Shown(), which keeps offsets consistent and gives
 * masked text only in its masked form. The editing calls meet in replaceText(), which selects a
 * range and then acts on the selection, so they move the user's caret and selection as well.
 */
#include "framework/private/qt/LineEditAccessible.h"

#include <QLineEdit>

#include <algorithm>

namespace afx {

LineEditAccessible::LineEditAccessible(QLineEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText)
{
}

QLineEdit* LineEditAccessible::Edit() const
{
    return static_cast<QLineEdit*>(widget());
}

QString LineEditAccessible::Shown() const
{
    // Under a password echo mode displayText() gives the mask characters; under NoEcho it is
    // empty, so the character count is 0.
    return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : Edit()->displayText();
}

void* LineEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The casts matter: each interface is a separate base subobject at its own address, and the
    // caller turns the void pointer straight back into that interface type.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LineEditAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.selectableText = true;
    state.readOnly = Edit()->isReadOnly();
    state.editable = !state.readOnly;
    state.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
    return state;
}

QString LineEditAccessible::text(QAccessible::Text type) const
{
    // Goes through the range overload, so the value is masked and capped in size like other reads.
    if (type == QAccessible::Value)
        return text(0, characterCount());
    const QString text = QAccessibleWidget::text(type);
    // The placeholder serves as description only if the widget has none of its own.
    if (text.isEmpty() && type == QAccessible::Description)
        return Edit()->placeholderText();
    return text;
}

void LineEditAccessible::setText(QAccessible::Text type, const QString& text)
{
    if (type == QAccessible::Value)
        replaceText(0, characterCount(), text);
    else
        QAccessibleWidget::setText(type, text);
}

void LineEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // Without a selection, or for an index other than 0, both offsets stay 0.
    if (selectionIndex != 0 || !Edit()->hasSelectedText())
        return;
    *startOffset = Edit()->selectionStart();
    *endOffset = Edit()->selectionEnd();
}

int LineEditAccessible::selectionCount() const
{
    return Edit()->hasSelectedText() ? 1 : 0;
}

void LineEditAccessible::addSelection(int startOffset, int endOffset)
{
    // A line edit has one selection, so adding one replaces the one there.
    setSelection(0, startOffset, endOffset);
}

void LineEditAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        Edit()->deselect();
}

void LineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // The caret at the end, where the selection was drawn to.
    if (selectionIndex == 0)
        Edit()->setSelection(startOffset, endOffset - startOffset);
}

int LineEditAccessible::cursorPosition() const
{
    return Edit()->cursorPosition();
}

void LineEditAccessible::setCursorPosition(int position)
{
    Edit()->setCursorPosition(position);
}

QString LineEditAccessible::text(int startOffset, int endOffset) const
{
    // A negative start is moved to 0 and mid() stops at the end of the text: on "hello", (-2, 3)
    // gives "hel" and (3, 99) gives "lo".
    startOffset = std::max(startOffset, 0);
    if (endOffset <= startOffset)
        return QString();
    return Utf8Front(Shown().mid(startOffset, endOffset - startOffset), kMaxTextBytes);
}

int LineEditAccessible::characterCount() const
{
    return static_cast<int>(Shown().size());
}

QRect LineEditAccessible::characterRect(int offset) const
{
    // Measured from the caret, the one place the box says where it draws.
    const QString shown = Shown();
    offset = std::clamp(offset, 0, static_cast<int>(shown.size()));
    const int caret = std::min(Edit()->cursorPosition(), static_cast<int>(shown.size()));
    const QRect caretRect = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QFontMetrics metrics = Edit()->fontMetrics();
    // The distance is the width of the text between caret and offset. With the caret at 2, offset
    // 5 lies to the right by the width of characters 2 to 4, and offset 0 to the left by the width
    // of characters 0 and 1.
    const int x = caretRect.center().x()
        + (offset >= caret ? metrics.horizontalAdvance(shown.mid(caret, offset - caret))
                           : -metrics.horizontalAdvance(shown.mid(offset, caret - offset)));
    const QPoint topLeft = Edit()->mapToGlobal(QPoint(x, caretRect.top()));
    // At the end of the text there is no character to measure, so the rectangle has zero width.
    return QRect(topLeft, QSize(metrics.horizontalAdvance(shown.mid(offset, 1)), caretRect.height()));
}

int LineEditAccessible::offsetAtPoint(const QPoint& point) const
{
    return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
}

void LineEditAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // Selecting moves the caret, and the box scrolls to keep its caret in view; the user's own
    // selection is replaced.
    Edit()->setSelection(startIndex, endIndex - startIndex);
}

QString LineEditAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

void LineEditAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void LineEditAccessible::insertText(int offset, const QString& text)
{
    // An empty range selects nothing and only puts the caret at the offset.
    replaceText(offset, offset, text);
}

void LineEditAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    QLineEdit* edit = Edit();
    // The empty case must stop here: with nothing selected, del() would remove the character to
    // the right of the caret.
    if (edit->isReadOnly() || (startOffset == endOffset && text.isEmpty()))
        return;
    edit->setSelection(startOffset, endOffset - startOffset);
    // Both calls act on the selection just made: del() removes it, insert() puts the text in its
    // place.
    if (text.isEmpty())
        edit->del();
    else
        edit->insert(text);
}

} // namespace afx
