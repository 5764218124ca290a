#pragma once

// The log view's text for assistive technology. Offsets are in characters
// (UTF-16 units) of the displayed text, lines joined by '\n'. Every question
// is answered from the byte model, its line index and an index of where the
// characters lie (LogCharacterIndex), so that reading a line costs the same
// in a log of ten million lines as in one of ten.
//
// Nothing it sends or answers carries more than kMaxTextBytes of text (in
// UTF-8, as it travels on the accessibility bus, whose messages have a limit
// of their own): a request for more gets the first kMaxTextBytes, an insertion
// larger than that is told as the insertion of its last ones.

#include "framework/private/log/LogViewAccessibleIndex.h"
#include "text/EditBuffer.h"

#include <QAccessibleWidget>
#include <QTimer>

#include <utility>

namespace afx {

class LogView;

// A short text held whole, read by Qt's own reading of a text interface (its
// search of characters, words and sentences, QTextBoundaryFinder, which looks
// through the whole text for each answer).
class TextOfString : public QAccessibleTextInterface {
public:
    explicit TextOfString(QString text);
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override { return static_cast<int>(m_text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    QString m_text;
};

class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    static constexpr int kMaxTextBytes = 1 << 20;

    explicit LogViewAccessible(LogView* view);
    ~LogViewAccessible() override;

    // The factory installed with QAccessible::installFactory.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    void DetachView() { m_view = nullptr; }
    void OnTextChanged(const EditBuffer::Change& change);
    // What changed since the last frame, told once a frame: appendedFrom is
    // where appends began when the frame's edits only appended, else npos.
    void NotifyFrame(bool textChanged, size_t appendedFrom);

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
    QString textBeforeOffset(
        int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const override;
    QString textAfterOffset(
        int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const override;
    QString textAtOffset(
        int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // Whether the index of characters covers the whole text (it is counted
    // between events once the text changed).
    bool IsIndexComplete() const { return m_index.IsComplete(); }

private:
    int ToCharacter(size_t byteOffset) const;
    size_t ToByte(int characterOffset) const;
    // The characters [start, end) of a line, its line break included.
    void LineRange(size_t line, int* start, int* end) const;
    // The text around offset within its line and the lines beside it, for
    // the boundaries that Qt finds in a text (characters, words, sentences):
    // at = -1 before, 0 at, 1 after.
    QString TextAroundOffset(
        int at, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const;
    QString LineText(int at, int offset, int* startOffset, int* endOffset) const;
    // The reading of a boundary at (0), before (-1) or after (1) offset.
    QString Read(
        int at, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const;

    LogView* m_view;
    mutable LogCharacterIndex m_index;
    QTimer m_indexTimer;
    // What the listeners were last told: the text's characters (at most
    // those of kMaxTextBytes) and where the caret was.
    int m_toldCharacters = 0;
    int m_toldCaret = 0;
    std::pair<int, int> m_toldSelection { 0, 0 };
};

} // namespace afx
