#pragma once

// An edit control's text as assistive technology reads it, answered from its
// byte model. Offsets are in characters (UTF-16 units) of the displayed
// text, lines joined by '\n', however the widget lays them out. Every
// question is answered from the model, its line index and an index of where
// the characters lie (LogCharacterIndex), so that reading a line costs the
// same in a text of ten million lines as in one of ten.
//
// Nothing it answers carries more than kMaxTextBytes of text (in UTF-8, as it
// travels on the accessibility bus, whose messages have a limit of their
// own): a request for more gets the first kMaxTextBytes.

#include "framework/private/log/LogViewAccessibleIndex.h"
#include "text/EditBuffer.h"

#include <QAccessible>

namespace afx {

// The longest start (or end) of text that takes at most maxBytes in UTF-8,
// never half a surrogate pair.
QString Utf8Front(const QString& text, int maxBytes);
QString Utf8Back(const QString& text, int maxBytes);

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

// The text, the caret, the selection and the reading by lines, words and
// characters; where the characters are on screen is the widget's to say.
class BufferAccessibleText : public QAccessibleTextInterface {
public:
    static constexpr int kMaxTextBytes = 1 << 20;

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
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

protected:
    explicit BufferAccessibleText(const EditBuffer& buffer);

    // The model, or null once the widget that shows it is gone.
    virtual EditBuffer* TextBuffer() const = 0;

    // state with those of a text of lines, editable unless the model is
    // read-only.
    QAccessible::State TextState(QAccessible::State state) const;
    int ToCharacter(size_t byteOffset) const;
    size_t ToByte(int characterOffset) const;
    // The characters [start, end), or as many of their last ones as
    // kMaxTextBytes holds.
    QString LastOf(int startOffset, int endOffset) const;

    mutable LogCharacterIndex m_index;

private:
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
};

} // namespace afx
