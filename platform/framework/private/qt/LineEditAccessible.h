#pragma once

// A single-line edit box's text for assistive technology, from the line
// edit's public API: its text (as shown, where it is masked), caret,
// selection and edits, and one attribute run that holds every character, the
// whole text having none of its own. The line edit tells its own changes
// (in offsets that are these), and Qt's reading of a text finds its lines,
// words and characters. No answer carries more than kMaxTextBytes of text.

#include "framework/private/BufferAccessibleText.h"

#include <QAccessibleWidget>

class QLineEdit;

namespace afx {

class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    static constexpr int kMaxTextBytes = BufferAccessibleText::kMaxTextBytes;

    explicit LineEditAccessible(QLineEdit* edit);

    // QAccessibleInterface.
    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;

    // QAccessibleTextInterface.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface: edits as the user's own, through the
    // box's validator, refused while it is read-only.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QLineEdit* Edit() const;
    // The text as the box shows it.
    QString Shown() const;
};

} // namespace afx
