/*
 * Keeps a QPlainTextEdit and the byte model in step, in both directions. What the user types
 * changes the widget first, and OnContentsChange turns it into one replacement in the model; undo,
 * cut and paste go to the model first and come back through OnTextChanged. Either side's change
 * makes the other report one too, so m_syncing is set around each transfer and the handlers ignore
 * what arrives meanwhile. Selections travel the same way, converted by ByteAt and PositionOf,
 * which rely on block n of the widget being line n of the model.
 */
#include "framework/private/PlainEdit.h"

#include "framework/private/DisplayText.h"
#include "framework/private/EditClipboard.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>

namespace afx {

namespace {

// Lines first..last of the model as the widget shows them.
QString DisplayLines(const EditBuffer& buffer, size_t first, size_t last)
{
    size_t start = buffer.GetLineStart(first);
    std::string bytes = buffer.GetText(start, buffer.GetLineEnd(last) - start);
    return DecodeForDisplay(bytes.data(), bytes.size()).text;
}

} // namespace

PlainEdit::PlainEdit(std::shared_ptr<EditBuffer> buffer, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_pBuffer(std::move(buffer))
    , m_buffer(*m_pBuffer)
{
    // Undo is the edit control's own, one level deep, in the model.
    document()->setUndoRedoEnabled(false);
    // The text is shown before the signals are connected, so filling the widget does not come back
    // as a user's edit.
    setReadOnly(m_buffer.IsReadOnly());
    ShowWholeText();
    connect(document(), &QTextDocument::contentsChange, this, &PlainEdit::OnContentsChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PlainEdit::OnCursorMoved);
    connect(this, &QPlainTextEdit::selectionChanged, this, &PlainEdit::OnCursorMoved);
    m_buffer.AddListener(this);
}

PlainEdit::~PlainEdit()
{
    // The model is shared and may outlive the widget, so it must not keep a pointer to it.
    m_buffer.RemoveListener(this);
}

void PlainEdit::SetWrap(bool wrap)
{
    setLineWrapMode(wrap ? WidgetWidth : NoWrap);
}

size_t PlainEdit::ByteAt(int position) const
{
    QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return m_buffer.GetLength();
    // A block number past the model's last line counts as that last line.
    size_t line = std::min<size_t>(static_cast<size_t>(block.blockNumber()), m_buffer.GetLineCount() - 1);
    int column = position - block.position();
    size_t start = m_buffer.GetLineStart(line);
    if (column <= 0)
        return start;
    size_t end = m_buffer.GetLineEnd(line);
    std::string bytes = m_buffer.GetText(start, end - start);
    DisplayRun run = DecodeForDisplay(bytes.data(), bytes.size());
    // byteAt counts from the start of the line: with a line starting at byte 100 and byteAt[3]
    // equal to 5, column 3 is byte 105. A column at or past the end of the shown text gives the
    // line's end, before its break.
    return column >= run.text.size() ? end : start + static_cast<size_t>(run.byteAt[column]);
}

int PlainEdit::PositionOf(size_t offset) const
{
    offset = std::min(offset, m_buffer.GetLength());
    size_t line = m_buffer.GetLineFromOffset(offset);
    size_t start = m_buffer.GetLineStart(line);
    size_t end = m_buffer.GetLineEnd(line);
    std::string bytes = m_buffer.GetText(start, end - start);
    DisplayRun run = DecodeForDisplay(bytes.data(), bytes.size());
    QTextBlock block = document()->findBlockByNumber(static_cast<int>(line));
    // An offset inside the line break is drawn back to the line's end: for a line of bytes 10 to
    // 20 with CR LF after it, offset 21 counts as 20 and gives index 10.
    return block.position() + run.IndexOfByte(static_cast<int>(std::min(offset, end) - start));
}

// --- The model to the widget ---------------------------------------------------

void PlainEdit::ShowWholeText()
{
    m_syncing = true;
    document()->setPlainText(DisplayLines(m_buffer, 0, m_buffer.GetLineCount() - 1));
    m_syncing = false;
    ShowSelection();
}

void PlainEdit::ShowSelection()
{
    QTextCursor cursor = textCursor();
    // The anchor goes first and the caret follows with KeepAnchor, so a selection made backwards
    // keeps its direction.
    cursor.setPosition(PositionOf(m_buffer.GetAnchor()));
    cursor.setPosition(PositionOf(m_buffer.GetCaret()), QTextCursor::KeepAnchor);
    m_syncing = true;
    setTextCursor(cursor);
    m_syncing = false;
}

void PlainEdit::OnTextChanged(const EditBuffer::Change& change)
{
    if (m_syncing)
        return;
    if (change.reset) {
        ShowWholeText();
        return;
    }
    QTextBlock first = document()->findBlockByNumber(static_cast<int>(change.firstLine));
    QTextBlock last = document()->findBlockByNumber(static_cast<int>(change.oldLastLine));
    if (!first.isValid() || !last.isValid()) {
        ShowWholeText();
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(first.position());
    // A block's length includes its separator. Leaving that one position out keeps the following
    // block from being merged into this one.
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    m_syncing = true;
    cursor.insertText(DisplayLines(m_buffer, change.firstLine, change.newLastLine));
    m_syncing = false;
    ShowSelection();
}

void PlainEdit::OnSelectionChanged()
{
    if (!m_syncing)
        ShowSelection();
}

void PlainEdit::OnReadOnlyChanged()
{
    setReadOnly(m_buffer.IsReadOnly());
}

// --- The widget to the model ---------------------------------------------------

void PlainEdit::OnContentsChange(int position, int removed, int added)
{
    // Finds what the user really changed by comparing the model's old text, which has not been
    // touched yet, with the widget's new text. The range Qt reports serves only as the outer
    // bounds.
    if (m_syncing || (removed == 0 && added == 0))
        return;
    m_syncing = true;

    // The old text from the start of the changed line, as it was shown, with
    // the byte behind each unit; the text before the change is unchanged.
    QTextBlock block = document()->findBlock(position);
    size_t line = std::min<size_t>(static_cast<size_t>(std::max(block.blockNumber(), 0)), m_buffer.GetLineCount() - 1);
    const int column = position - block.position();
    QString old;
    std::vector<size_t> byteAt;
    // Lines are gathered until the text reaches past the removed range, so that the range's end
    // has a byte too.
    for (size_t at = line; at < m_buffer.GetLineCount() && old.size() <= column + removed; ++at) {
        size_t start = m_buffer.GetLineStart(at);
        size_t end = m_buffer.GetLineEnd(at);
        std::string bytes = m_buffer.GetText(start, end - start);
        DisplayRun run = DecodeForDisplay(bytes.data(), bytes.size());
        old += run.text;
        for (qsizetype i = 0; i < run.text.size(); ++i)
            byteAt.push_back(start + static_cast<size_t>(run.byteAt[i]));
        if (at + 1 < m_buffer.GetLineCount()) {
            old += u'\n';
            // The break is one unit on show but may be two bytes. It maps to the line's end and
            // the next unit to the next line's start, so removing it removes the whole CR LF.
            byteAt.push_back(end);
        }
    }
    byteAt.push_back(m_buffer.GetLength());
    auto byteOf
        = [&](qsizetype index) { return byteAt[std::min<size_t>(static_cast<size_t>(index), byteAt.size() - 1)]; };

    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    // Qt separates blocks with U+2029 in selected text; the old text above uses a newline, and the
    // two must agree to be compared.
    QString now = cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
    QString was = old.mid(column, removed);

    qsizetype prefix = 0;
    while (prefix < was.size() && prefix < now.size() && was[prefix] == now[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The suffix stops where the prefix ended, so no unit is counted twice. From "abcd" to "abXd"
    // the prefix is 2 and the suffix 1, and only "c" is replaced by "X". From "aa" to "a" the
    // prefix is 1 and the suffix 0, and one "a" is removed.
    while (suffix < was.size() - prefix && suffix < now.size() - prefix
        && was[was.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    size_t from = byteOf(column + prefix);
    size_t to = byteOf(column + was.size() - suffix);
    std::string bytes = EncodeTyped(now.mid(prefix, now.size() - prefix - suffix));

    bool exact = true;
    if (from != to || !bytes.empty()) {
        size_t before = m_buffer.GetLength();
        // The length shows whether all the bytes went in: replacing 3 bytes by 5 in a text of 100
        // must give 102.
        exact = m_buffer.Replace(from, to - from, bytes, true, EditBuffer::Origin::User)
            && m_buffer.GetLength() == before - (to - from) + bytes.size();
    }
    m_syncing = false;
    if (!exact) {
        // The model refused part of the edit: show what it holds, once the
        // widget has finished its own edit.
        QMetaObject::invokeMethod(this, &PlainEdit::ShowWholeText, Qt::QueuedConnection);
        return;
    }
    // Cursor signals that came while m_syncing was set were ignored, so the selection is handed
    // over now.
    OnCursorMoved();
}

void PlainEdit::OnCursorMoved()
{
    if (m_syncing)
        return;
    QTextCursor cursor = textCursor();
    m_syncing = true;
    m_buffer.SetSel(ByteAt(cursor.anchor()), ByteAt(cursor.position()));
    m_syncing = false;
}

bool PlainEdit::Fits(size_t bytes) const
{
    // The selection will be replaced, so its bytes do not count. With a limit of 100, a length of
    // 98 and 5 bytes selected, 93 are kept and 7 more fit.
    size_t kept = m_buffer.GetLength() - (m_buffer.GetSelEnd() - m_buffer.GetSelStart());
    return kept + bytes <= m_buffer.GetLimit();
}

void PlainEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Undo)) {
        m_buffer.Undo();
    } else if (event->matches(QKeySequence::Redo)) {
        // One level of undo: a second undo is the redo.
    } else if (event->matches(QKeySequence::Copy)) {
        EditClipboard::Copy(m_buffer);
    } else if (event->matches(QKeySequence::Cut)) {
        EditClipboard::Cut(m_buffer);
    } else if (event->matches(QKeySequence::Paste)) {
        EditClipboard::Paste(m_buffer);
    } else if (event->matches(QKeySequence::SelectAll)) {
        m_buffer.SetSel(0, m_buffer.GetLength());
    } else {
        bool newline = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        bool typing = newline || (!event->text().isEmpty() && event->text()[0].isPrint());
        // Refused before the widget changes, so there is nothing to take back. A new line counts
        // as 2 bytes, for CR LF.
        if (typing && !isReadOnly() && !Fits(newline ? 2 : EncodeTyped(event->text()).size())) {
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PlainEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // A commit that does not fit is dropped whole; composition without a commit passes through.
    if (!event->commitString().isEmpty() && !Fits(EncodeTyped(event->commitString()).size())) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

QMimeData* PlainEdit::createMimeDataFromSelection() const
{
    // Taken from the model's bytes rather than the shown text, so bytes the widget cannot show are
    // copied too.
    return EditClipboard::MimeDataFor(
        m_buffer.GetText(m_buffer.GetSelStart(), m_buffer.GetSelEnd() - m_buffer.GetSelStart()));
}

bool PlainEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasFormat(EditClipboard::kBytesMimeType) || QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainEdit::insertFromMimeData(const QMimeData* source)
{
    // Goes straight to the model, and OnTextChanged then brings the result into the widget.
    if (!isReadOnly())
        m_buffer.ReplaceSel(EditClipboard::BytesFrom(source), true, EditBuffer::Origin::User);
}

} // namespace afx
