/*
 * Shows a byte buffer, the model, in a Qt plain text widget and keeps the two in step both ways.
 * What the user types is compared with the old text and written to the buffer as bytes; changes of
 * the buffer come back through the listener calls and replace the blocks they touch. m_syncing is
 * set while one side updates the other, so that the echo is ignored. Lines longer than kFoldBytes
 * are split over several blocks, recorded in m_folds; while there are any, editing keys go
 * straight to the buffer.
 */
#include "framework/private/qt/PlainEdit.h"

#include "framework/private/DisplayText.h"
#include "framework/private/EditClipboard.h"
#include "framework/private/qt/PlainEditAccessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>

namespace afx {

namespace {

QString Decode(const EditBuffer& buffer, size_t start, size_t end)
{
    std::string bytes = buffer.GetText(start, end - start);
    return DecodeForDisplay(bytes.data(), bytes.size()).text;
}

} // namespace

PlainEdit::PlainEdit(std::shared_ptr<EditBuffer> buffer, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_pBuffer(std::move(buffer))
    , m_buffer(*m_pBuffer)
{
    // The factory is global to the process, so the static makes the first widget install it and
    // the later ones skip it.
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(&PlainEditAccessible::Create);
        return true;
    }();
    Q_UNUSED(accessibilityInstalled);

    // Undo is the edit control's own, one level deep, in the model.
    document()->setUndoRedoEnabled(false);
    setReadOnly(m_buffer.IsReadOnly());
    ShowWholeText();
    connect(document(), &QTextDocument::contentsChange, this, &PlainEdit::OnContentsChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PlainEdit::OnCursorMoved);
    connect(this, &QPlainTextEdit::selectionChanged, this, &PlainEdit::OnCursorMoved);
    // The buffer calls back through this pointer, so the destructor must remove it: the buffer is
    // shared and may live on.
    m_buffer.AddListener(this);
}

PlainEdit::~PlainEdit()
{
    m_buffer.RemoveListener(this);
    if (m_accessible)
        m_accessible->DetachEdit();
}

void PlainEdit::SetWrap(bool wrap)
{
    setLineWrapMode(wrap ? WidgetWidth : NoWrap);
}

// Turns a widget position into a byte offset by decoding the piece that its block shows. With
// run.byteAt {0, 1, 3}, column 2 lies at piece.start + 3. A column at or past the end gives
// piece.end, which is before the line ending.
size_t PlainEdit::ByteAt(int position) const
{
    QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return m_buffer.GetLength();
    Piece piece = PieceOfBlock(block.blockNumber());
    int column = position - block.position();
    if (column <= 0)
        return piece.start;
    std::string bytes = m_buffer.GetText(piece.start, piece.end - piece.start);
    DisplayRun run = DecodeForDisplay(bytes.data(), bytes.size());
    return column >= run.text.size() ? piece.end : piece.start + static_cast<size_t>(run.byteAt[column]);
}

// The inverse of ByteAt, except that offsets the widget cannot show are moved: one past the text
// goes to its end, and one between CR and LF to the end of the line.
int PlainEdit::PositionOf(size_t offset) const
{
    offset = std::min(offset, m_buffer.GetLength());
    int blockNumber = 0;
    Piece piece = PieceAt(offset, &blockNumber);
    std::string bytes = m_buffer.GetText(piece.start, piece.end - piece.start);
    DisplayRun run = DecodeForDisplay(bytes.data(), bytes.size());
    QTextBlock block = document()->findBlockByNumber(blockNumber);
    return block.position() + run.IndexOfByte(static_cast<int>(std::min(offset, piece.end) - piece.start));
}

// --- Folding -----------------------------------------------------------------

std::vector<size_t> PlainEdit::FoldBytes(size_t start, size_t end) const
{
    std::vector<size_t> pieces;
    // An empty result means that the line fits in one block and is not folded.
    if (end - start <= kFoldBytes)
        return pieces;
    size_t at = start;
    while (end - at > kFoldBytes) {
        // A piece never ends inside a character.
        size_t cut = at + kFoldBytes;
        // Steps back over UTF-8 continuation bytes to the start of a character; cut stays above
        // at, so each piece has at least one byte and the loop ends. If kFoldBytes were 4, ten
        // ASCII bytes would give 4, 4, 2; with a character on bytes 3 and 4 they would give 3, 4,
        // 3.
        while (cut > at + 1 && (static_cast<unsigned char>(m_buffer.At(cut)) & 0xC0) == 0x80)
            --cut;
        pieces.push_back(cut - at);
        at = cut;
    }
    pieces.push_back(end - at);
    return pieces;
}

QString PlainEdit::ShowPieces(size_t start, const std::vector<size_t>& pieces) const
{
    QString text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // This newline exists in the widget alone; the buffer has no byte for it.
        if (i > 0)
            text += u'\n';
        text += Decode(m_buffer, start, start + pieces[i]);
        start += pieces[i];
    }
    return text;
}

// Lines first..last as the widget shows them, folding those that are long.
QString PlainEdit::ShowLines(size_t first, size_t last)
{
    QString text;
    for (size_t line = first; line <= last; ++line) {
        if (line > first)
            text += u'\n';
        size_t start = m_buffer.GetLineStart(line);
        size_t end = m_buffer.GetLineEnd(line);
        std::vector<size_t> pieces = FoldBytes(start, end);
        if (pieces.empty()) {
            text += Decode(m_buffer, start, end);
            continue;
        }
        text += ShowPieces(start, pieces);
        // Folded lines are recorded here as a side effect, but a line that fits leaves m_folds
        // untouched, so callers must have dropped its old entry.
        m_folds[line] = std::move(pieces);
    }
    return text;
}

size_t PlainEdit::BlocksOfLine(size_t line) const
{
    auto found = m_folds.find(line);
    return found == m_folds.end() ? 1 : found->second.size();
}

int PlainEdit::BlockOfLine(size_t line) const
{
    size_t block = line;
    for (auto it = m_folds.begin(); it != m_folds.end() && it->first < line; ++it)
        block += it->second.size() - 1;
    return static_cast<int>(block);
}

PlainEdit::Piece PlainEdit::PieceOfBlock(int block) const
{
    size_t wanted = static_cast<size_t>(std::max(block, 0));
    size_t extra = 0;
    for (const auto& [line, pieces] : m_folds) {
        size_t first = line + extra;
        if (wanted < first)
            break;
        if (wanted < first + pieces.size()) {
            size_t start = m_buffer.GetLineStart(line);
            for (size_t i = 0; i < wanted - first; ++i)
                start += pieces[i];
            return { line, start, start + pieces[wanted - first] };
        }
        extra += pieces.size() - 1;
    }
    size_t line = std::min(wanted - extra, m_buffer.GetLineCount() - 1);
    return { line, m_buffer.GetLineStart(line), m_buffer.GetLineEnd(line) };
}

PlainEdit::Piece PlainEdit::PieceAt(size_t offset, int* pBlock) const
{
    size_t line = m_buffer.GetLineFromOffset(offset);
    *pBlock = BlockOfLine(line);
    size_t start = m_buffer.GetLineStart(line);
    auto found = m_folds.find(line);
    if (found == m_folds.end())
        return { line, start, m_buffer.GetLineEnd(line) };
    const std::vector<size_t>& pieces = found->second;
    size_t i = 0;
    // An offset on the border of two pieces belongs to the later one, so the caret shows at the
    // start of the next block. The last piece also takes the end of the line.
    while (i + 1 < pieces.size() && offset >= start + pieces[i]) {
        start += pieces[i];
        ++i;
    }
    *pBlock += static_cast<int>(i);
    return { line, start, start + pieces[i] };
}

void PlainEdit::ReplaceBlocks(int first, int last, const QString& text)
{
    QTextBlock from = document()->findBlockByNumber(first);
    QTextBlock to = document()->findBlockByNumber(last);
    if (!from.isValid() || !to.isValid()) {
        ShowWholeText();
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(from.position());
    // A block's length counts its separator; the -1 leaves that of the last block in place, or the
    // block after it would be joined on.
    cursor.setPosition(to.position() + to.length() - 1, QTextCursor::KeepAnchor);
    // insertText makes the document report a change, which OnContentsChange would otherwise write
    // to the buffer as if it had been typed.
    m_syncing = true;
    cursor.insertText(text);
    m_syncing = false;
}

// An edit inside one folded line: only the pieces it touches are shown anew.
void PlainEdit::UpdateFoldedLine(const EditBuffer::Change& change)
{
    const size_t line = change.firstLine;
    std::vector<size_t>& pieces = m_folds[line];
    // The edit lies inside the line, so the line's start is the same in the old and the new text,
    // while the piece sizes are still the old ones.
    const size_t lineStart = m_buffer.GetLineStart(line);
    // The pieces that held the replaced bytes, in the old text.
    size_t first = 0;
    size_t firstStart = lineStart;
    while (first + 1 < pieces.size() && change.pos >= firstStart + pieces[first]) {
        firstStart += pieces[first];
        ++first;
    }
    size_t last = first;
    size_t lastEnd = firstStart + pieces[first];
    // Widens the range until it covers the last removed byte. With a limit of 4, pieces 4, 4, 2
    // from byte 0, and 3 bytes at 3 replaced by 1, first is 0, last is 1, and the new length is 8
    // - 3 + 1 = 6. That refolds to 4, 2, and the line becomes 4, 2, 2.
    while (last + 1 < pieces.size() && change.pos + change.removed > lastEnd) {
        ++last;
        lastEnd += pieces[last];
    }
    // A piece that the edit empties joins its neighbour.
    size_t length = lastEnd - firstStart - change.removed + change.inserted;
    if (length == 0 && last + 1 < pieces.size()) {
        ++last;
        length += pieces[last];
    } else if (length == 0 && first > 0) {
        --first;
        firstStart -= pieces[first];
        length += pieces[first];
    }
    std::vector<size_t> now = FoldBytes(firstStart, firstStart + length);
    // FoldBytes reports a run that fits as empty, but the list needs its size, even when that is 0
    // because the whole line was emptied.
    if (now.empty())
        now.push_back(length);
    const int firstBlock = BlockOfLine(line) + static_cast<int>(first);
    ReplaceBlocks(firstBlock, firstBlock + static_cast<int>(last - first), ShowPieces(firstStart, now));
    pieces.erase(
        pieces.begin() + static_cast<std::ptrdiff_t>(first), pieces.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(first), now.begin(), now.end());
    // An entry in m_folds has at least two pieces; a line down to one is an ordinary line again.
    if (pieces.size() == 1)
        m_folds.erase(line);
}

// While a line is folded, the widget's blocks are not the model's lines, so
// the keys that edit act on the model, with the plain edit of each key, and
// Home and End on the model's lines.
bool PlainEdit::EditThroughModel(QKeyEvent* event)
{
    if (m_folds.empty())
        return false;
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Home and End go to the ends of the line, not of its piece.
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && !control) {
        size_t line = m_buffer.GetLineFromOffset(m_buffer.GetCaret());
        size_t target = event->key() == Qt::Key_Home ? m_buffer.GetLineStart(line) : m_buffer.GetLineEnd(line);
        // With Shift the anchor stays and the selection grows to the target; otherwise both ends
        // go there.
        m_buffer.SetSel(event->modifiers() & Qt::ShiftModifier ? m_buffer.GetAnchor() : target, target);
        ensureCursorVisible();
        return true;
    }
    if (isReadOnly())
        return false;
    std::string bytes;
    size_t start = m_buffer.GetSelStart();
    size_t end = m_buffer.GetSelEnd();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        bytes.assign({ '\r', '\n' });
        break;
    case Qt::Key_Backspace:
        // With no selection the range is widened over the character before the caret: CR LF goes
        // as one, and continuation bytes are followed back to their lead byte. For C3 A9 start
        // moves from after A9 to C3.
        if (start == end && start > 0) {
            --start;
            if (start > 0 && m_buffer.At(start) == '\n' && m_buffer.At(start - 1) == '\r')
                --start;
            while (start > 0 && (static_cast<unsigned char>(m_buffer.At(start)) & 0xC0) == 0x80)
                --start;
        }
        break;
    case Qt::Key_Delete:
        // The same going forward: CR LF is taken whole, and the continuation bytes after a lead
        // byte go with it.
        if (start == end && end < m_buffer.GetLength()) {
            if (m_buffer.At(end) == '\r' && end + 1 < m_buffer.GetLength() && m_buffer.At(end + 1) == '\n')
                ++end;
            ++end;
            while (end < m_buffer.GetLength() && (static_cast<unsigned char>(m_buffer.At(end)) & 0xC0) == 0x80)
                ++end;
        }
        break;
    case Qt::Key_Tab:
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
            return false;
        bytes.assign(1, '\t');
        break;
    default:
        if (control || event->text().isEmpty() || !event->text()[0].isPrint())
            return false;
        bytes = EncodeTyped(event->text());
        break;
    }
    // No room: the key is swallowed, so that the widget does not insert the text on its own.
    if (!bytes.empty() && !Fits(bytes.size()))
        return true;
    // Backspace at the start of the text or Delete at its end leaves nothing to do, and the buffer
    // is not touched.
    if (start != end || !bytes.empty()) {
        // The buffer's selection is set to the widened range, then replaced; the widget follows
        // through OnTextChanged.
        m_buffer.SetSel(start, end);
        m_buffer.ReplaceSel(bytes, true, EditBuffer::Origin::User);
    }
    ensureCursorVisible();
    return true;
}

// --- The model to the widget ---------------------------------------------------

void PlainEdit::ShowWholeText()
{
    // Entries for lines that are no longer long must go first, as ShowLines just adds. The buffer
    // has to report at least one line even when empty, or the count less one would wrap.
    m_folds.clear();
    QString text = ShowLines(0, m_buffer.GetLineCount() - 1);
    m_syncing = true;
    document()->setPlainText(text);
    m_syncing = false;
    // setPlainText puts the cursor at the start, so the selection is set again from the buffer.
    ShowSelection();
}

void PlainEdit::ShowSelection()
{
    QTextCursor cursor = textCursor();
    // Anchor first, then caret, so that a selection made backwards keeps its direction.
    cursor.setPosition(PositionOf(m_buffer.GetAnchor()));
    cursor.setPosition(PositionOf(m_buffer.GetCaret()), QTextCursor::KeepAnchor);
    // Without the guard OnCursorMoved would write the shown position back, and an offset between
    // CR and LF would be changed by it.
    m_syncing = true;
    setTextCursor(cursor);
    m_syncing = false;
}

void PlainEdit::OnTextChanged(const EditBuffer::Change& change)
{
    // An accessible text made while the widget shows the change begins with
    // the text as it is now.
    PlainEditAccessible* accessible = m_accessible;
    // While m_syncing is set the edit came from the widget, which shows it already; the accessible
    // text is told either way.
    if (!m_syncing)
        ShowChange(change);
    if (accessible && accessible == m_accessible)
        accessible->OnTextChanged(change);
}

void PlainEdit::ShowChange(const EditBuffer::Change& change)
{
    if (change.reset) {
        ShowWholeText();
        return;
    }
    // The quick path needs an edit that stays in one line already folded. A line that outgrows the
    // limit takes the path below, where ShowLines folds it.
    if (change.firstLine == change.oldLastLine && change.firstLine == change.newLastLine
        && m_folds.count(change.firstLine)) {
        UpdateFoldedLine(change);
        ShowSelection();
        return;
    }
    // Both block numbers refer to what the widget shows now, so they must be worked out before
    // m_folds is rebuilt.
    const int firstBlock = BlockOfLine(change.firstLine);
    const int lastBlock = BlockOfLine(change.oldLastLine) + static_cast<int>(BlocksOfLine(change.oldLastLine)) - 1;
    // The folds of the lines replaced go; those after them move with them.
    std::map<size_t, std::vector<size_t>> folds;
    for (auto& [line, pieces] : m_folds) {
        if (line < change.firstLine)
            folds.emplace(line, std::move(pieces));
        else if (line > change.oldLastLine)
            folds.emplace(line - change.oldLastLine + change.newLastLine, std::move(pieces));
    }
    m_folds = std::move(folds);
    ReplaceBlocks(firstBlock, lastBlock, ShowLines(change.firstLine, change.newLastLine));
    ShowSelection();
}

void PlainEdit::OnSelectionChanged()
{
    if (!m_syncing)
        ShowSelection();
    if (m_accessible)
        m_accessible->OnSelectionChanged();
}

void PlainEdit::OnReadOnlyChanged()
{
    setReadOnly(m_buffer.IsReadOnly());
}

// --- The widget to the model ---------------------------------------------------

void PlainEdit::OnContentsChange(int position, int removed, int added)
{
    if (m_syncing || (removed == 0 && added == 0))
        return;
    if (!m_folds.empty()) {
        // Keys that edit a folded text go to the model. What the widget did
        // on its own (Cut or Delete from its menu, the first half of a drag
        // that moves text) removed the selection, which the model holds
        // too; anything else cannot be read back. Either way the widget then
        // shows what the model holds.
        if (added == 0 && m_buffer.GetSelStart() != m_buffer.GetSelEnd()) {
            m_syncing = true;
            m_buffer.ReplaceSel(std::string(), true, EditBuffer::Origin::User);
            m_syncing = false;
        }
        // Queued, because the document is still in the middle of reporting its own change.
        QMetaObject::invokeMethod(this, &PlainEdit::ShowWholeText, Qt::QueuedConnection);
        return;
    }
    // Keeps OnTextChanged from drawing the edit a second time when the buffer reports it.
    m_syncing = true;

    // The old text from the start of the changed line, as it was shown, with
    // the byte behind each unit; the text before the change is unchanged.
    QTextBlock block = document()->findBlock(position);
    // Nothing is folded at this point, so a block number is a line number.
    size_t line = std::min<size_t>(static_cast<size_t>(std::max(block.blockNumber(), 0)), m_buffer.GetLineCount() - 1);
    const int column = position - block.position();
    QString old;
    std::vector<size_t> byteAt;
    // Reads on until the text reaches past the removed range, so that the byte behind its end is
    // known too.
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
            // The newline stands for the whole line ending: it maps to the line's end and the next
            // unit to the next line's start, so removing it removes CR LF together.
            byteAt.push_back(end);
        }
    }
    // One entry past the last unit, for a change that reaches the end of the text.
    byteAt.push_back(m_buffer.GetLength());
    auto byteOf
        = [&](qsizetype index) { return byteAt[std::min<size_t>(static_cast<size_t>(index), byteAt.size() - 1)]; };

    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    QString now = cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
    QString was = old.mid(column, removed);

    // Trims what both texts share, so that bytes behind unchanged characters are not encoded anew.
    // From "abcd" to "abXd" the prefix is 2 and the suffix 1, and just "c" is replaced by "X".
    qsizetype prefix = 0;
    while (prefix < was.size() && prefix < now.size() && was[prefix] == now[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The bound keeps the suffix off the prefix: from "aa" to "a" the prefix is 1 and the suffix
    // 0, so one byte range is removed.
    while (suffix < was.size() - prefix && suffix < now.size() - prefix
        && was[was.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    size_t from = byteOf(column + prefix);
    size_t to = byteOf(column + was.size() - suffix);
    std::string bytes = EncodeTyped(now.mid(prefix, now.size() - prefix - suffix));

    bool exact = true;
    if (from != to || !bytes.empty()) {
        size_t before = m_buffer.GetLength();
        // The length shows whether all the bytes went in: 100 bytes with 3 replaced by 5 must give
        // 102.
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
    // Cursor signals that came while m_syncing was set were ignored, so the selection is passed on
    // now.
    OnCursorMoved();
}

void PlainEdit::OnCursorMoved()
{
    if (m_syncing)
        return;
    QTextCursor cursor = textCursor();
    // The buffer reports the new selection at once; the guard keeps OnSelectionChanged from
    // setting the widget's cursor again.
    m_syncing = true;
    m_buffer.SetSel(ByteAt(cursor.anchor()), ByteAt(cursor.position()));
    m_syncing = false;
}

bool PlainEdit::Fits(size_t bytes) const
{
    // The selection will be replaced, so its bytes count as free. With a limit of 100, 98 bytes
    // held and 5 selected, up to 7 fit.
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
    } else if (EditThroughModel(event)) {
    } else {
        bool newline = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        bool typing = newline || (!event->text().isEmpty() && event->text()[0].isPrint());
        // Checked before the widget inserts anything, so that a full buffer needs no redraw. A
        // newline counts as 2, for CR and LF.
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
    if (!event->commitString().isEmpty() && !Fits(EncodeTyped(event->commitString()).size())) {
        event->accept();
        return;
    }
    // With folds the committed text goes straight to the buffer, as typed keys do, and the widget
    // does not see the event.
    if (!m_folds.empty() && !isReadOnly()) {
        if (!event->commitString().isEmpty())
            m_buffer.ReplaceSel(EncodeTyped(event->commitString()), true, EditBuffer::Origin::User);
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

QMimeData* PlainEdit::createMimeDataFromSelection() const
{
    // Taken from the buffer and not from the widget, so the newlines between the pieces of a
    // folded line are not copied.
    return EditClipboard::MimeDataFor(
        m_buffer.GetText(m_buffer.GetSelStart(), m_buffer.GetSelEnd() - m_buffer.GetSelStart()));
}

bool PlainEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasFormat(EditClipboard::kBytesMimeType) || QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainEdit::insertFromMimeData(const QMimeData* source)
{
    // Goes to the buffer first; the widget then shows the result through OnTextChanged, folding it
    // where needed.
    if (!isReadOnly())
        m_buffer.ReplaceSel(EditClipboard::BytesFrom(source), true, EditBuffer::Origin::User);
}

} // namespace afx
