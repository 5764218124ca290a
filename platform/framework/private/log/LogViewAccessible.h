#pragma once

// The log view's text for assistive technology. Offsets are in characters
// (UTF-16 units) of the displayed text, lines joined by '\n'. The characters
// before each line are counted once and kept; an edit drops the counts from
// its first line on.
//
// NOTE: the first question about a long log counts the characters of every
// line up to the place asked about; later appends cost only their own lines.

#include "text/EditBuffer.h"

#include <QAccessibleWidget>

#include <vector>

namespace afx {

class LogView;

class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogViewAccessible(LogView* view);
    ~LogViewAccessible() override;

    // The factory installed with QAccessible::installFactory.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    void DetachView() { m_view = nullptr; }
    void OnTextChanged(const EditBuffer::Change& change);
    int CharacterOffset(size_t byteOffset);

    // QAccessibleInterface.
    bool isValid() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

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

private:
    // Counts characters up to the start of line (inclusive).
    void CountLinesTo(size_t line) const;
    int LineCharacters(size_t line) const;
    int ToCharacter(size_t byteOffset) const;
    size_t ToByte(int characterOffset) const;

    LogView* m_view;
    mutable std::vector<qint64> m_lineCharacters; // characters before each counted line
};

} // namespace afx
