/*
 * Maps byte offsets of the buffer to rows on the display and back. An offset goes through
 * BlockStartAt to the start of its block, BlockFrom lays that block out or finds it in m_cache,
 * and the block's run translates between bytes and the UTF-16 units QTextLayout counts in. Block
 * edges are computed anew from the line's bytes each time, so BlockStartAt and BlockFrom must
 * agree on them. A Row holds a bare pointer into the cache and is dead once its block is dropped.
 */
#include "framework/private/log/LogLayout.h"

#include <QFontMetrics>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace afx {

namespace {

// Checked only in Trim, so the cache may grow past this while an operation runs.
constexpr size_t kCacheBlocks = 1024;
constexpr qreal kUnwrappedWidth = 1e6;

bool IsContinuationByte(char ch)
{
    return (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
}

bool IsWordCharacter(QChar ch)
{
    return ch.isLetterOrNumber() || ch == u'_';
}

} // namespace

LogLayout::LogLayout(const EditBuffer& buffer)
    : m_buffer(buffer)
{
}

// Every row breaks differently now, so all blocks go, and with them the Row values a caller still
// holds.
void LogLayout::SetWrap(bool wrap)
{
    m_wrap = wrap;
    Clear();
}

void LogLayout::SetShowControls(bool show)
{
    m_controls = show;
    Clear();
}

void LogLayout::SetClassifier(Classifier classify)
{
    m_classify = std::move(classify);
    Clear();
}

// The result tells whether the geometry changed, not whether blocks were dropped: a cache past its
// bound is emptied and the answer is still false. The widest row is kept in that case, as neither
// the text nor the font has changed.
bool LogLayout::Trim(int width, const QFont& font)
{
    if (m_width != width || m_font != font) {
        m_cache.clear();
        m_width = width;
        m_font = font;
        m_rowHeight = std::max(1, QFontMetrics(font).lineSpacing());
        m_maxRowWidth = 0;
        return true;
    }
    if (m_cache.size() > kCacheBlocks)
        m_cache.clear();
    return false;
}

void LogLayout::Clear()
{
    m_cache.clear();
    m_maxRowWidth = 0;
}

// The cache is keyed by block start, so everything from this line's start on goes in one erase,
// while earlier blocks keep valid offsets. m_maxRowWidth is not lowered and may exceed the widest
// row left.
void LogLayout::DropFrom(size_t offset)
{
    size_t from = m_buffer.GetLineStart(m_buffer.GetLineFromOffset(std::min(offset, m_buffer.GetLength())));
    m_cache.erase(m_cache.lower_bound(from), m_cache.end());
}

size_t LogLayout::BlockBoundary(size_t lineStart, size_t index) const
{
    if (index == 0)
        return lineStart;
    // A block boundary steps back to the start of a UTF-8 sequence.
    size_t at = lineStart + index * kBlockBytes;
    // A UTF-8 sequence has at most four bytes, so three steps reach its first one. With a line at
    // 100, index 1 gives 8292; if a four-byte character begins at 8290, the boundary becomes 8290.
    // The limit also ends the walk in bytes that are not valid UTF-8.
    for (int i = 0; i < 3 && IsContinuationByte(m_buffer.At(at)); ++i)
        --at;
    return at;
}

size_t LogLayout::BlockStartAt(size_t offset) const
{
    size_t line = m_buffer.GetLineFromOffset(offset);
    size_t start = m_buffer.GetLineStart(line);
    size_t end = m_buffer.GetLineEnd(line);
    if (end - start <= kBlockBytes)
        return start;
    offset = std::min(offset, end);
    // The -1 keeps a line of exactly 16384 bytes at two blocks, with 1 as the last index, and min
    // puts the line's end into that last block instead of an empty third one.
    size_t lastBlock = (end - start - 1) / kBlockBytes;
    size_t index = std::min((offset - start) / kBlockBytes, lastBlock);
    // The next block may begin up to three bytes before its multiple of kBlockBytes. If it begins
    // at 8190, offset 8190 divides to index 0 but belongs to block 1.
    if (index < lastBlock && BlockBoundary(start, index + 1) <= offset)
        ++index;
    return BlockBoundary(start, index);
}

// The start must be a block's start, as BlockStartAt or the end of the preceding block gives it;
// other values would be cached as blocks that overlap. The cache owns the result, and adding
// further blocks does not move it.
LogLayout::Block* LogLayout::BlockFrom(size_t start)
{
    auto found = m_cache.find(start);
    if (found != m_cache.end())
        return found->second.get();

    auto block = std::make_unique<Block>();
    block->line = m_buffer.GetLineFromOffset(start);
    block->start = start;
    size_t lineStart = m_buffer.GetLineStart(block->line);
    size_t lineEnd = m_buffer.GetLineEnd(block->line);
    block->end = lineEnd;
    if (lineEnd - lineStart > kBlockBytes) {
        // Adding 3 undoes the step back of BlockBoundary: a start at 8190 gives 8193 / 8192 = 1,
        // and the line's own start still gives 0.
        size_t index = (start - lineStart + 3) / kBlockBytes;
        if (index < (lineEnd - lineStart - 1) / kBlockBytes)
            block->end = BlockBoundary(lineStart, index + 1);
    }
    block->startsLine = start == lineStart;
    // A line's kind is the one its writer named, when it named one; only
    // lines of no known writer (a file opened) are told by their first bytes.
    block->kind = m_buffer.Kinds().KindAt(lineStart);
    if (block->kind == EntryKinds::kNone && m_classify) {
        // The bytes come from the line's start even for a later block, so all blocks of a long
        // line are given their kind from the same text.
        std::string first = m_buffer.GetText(lineStart, std::min(kClassifiedBytes, lineEnd - lineStart));
        block->kind = m_classify(first.data(), first.size());
    }
    if (m_controls) {
        // The line break shows too, after the line's last block.
        size_t shownEnd = block->end;
        if (block->end == lineEnd)
            shownEnd = block->line + 1 < m_buffer.GetLineCount() ? m_buffer.GetLineStart(block->line + 1)
                                                                 : m_buffer.GetLength();
        std::string bytes = m_buffer.GetText(start, shownEnd - start);
        block->run = DecodeWithControlMarks(bytes.data(), bytes.size());
        // The marks of the break stand at the block's end: no place lies in them.
        const int count = static_cast<int>(block->end - start);
        // Offsets are made by adding byteAt to the block's start, so an entry beyond the count
        // would lead into the line break.
        for (int& at : block->run.byteAt)
            at = std::min(at, count);
    } else {
        std::string bytes = m_buffer.GetText(start, block->end - start);
        block->run = DecodeForDisplay(bytes.data(), bytes.size());
    }

    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // A tab stop every eight characters, as a terminal has them.
    option.setTabStopDistance(QFontMetricsF(m_font).horizontalAdvance(QLatin1Char(' ')) * 8);
    block->layout.setText(block->run.text);
    block->layout.setFont(m_font);
    block->layout.setTextOption(option);
    // Keeps the shaped text after endLayout, so that repeated drawing need not shape it again.
    block->layout.setCacheEnabled(true);
    int rows = 0;
    block->layout.beginLayout();
    for (QTextLine line = block->layout.createLine(); line.isValid(); line = block->layout.createLine()) {
        // The width is -1 until the first Trim, hence the lower bound of 1.
        line.setLineWidth(m_wrap ? std::max(1, m_width) : kUnwrappedWidth);
        // Rows are placed by the common row height and not by the line's own, so a row's y is its
        // number times RowHeight.
        line.setPosition(QPointF(0, rows * m_rowHeight));
        if (!m_wrap)
            m_maxRowWidth = std::max(m_maxRowWidth, static_cast<int>(std::ceil(line.naturalTextWidth())));
        ++rows;
    }
    block->layout.endLayout();
    block->rows = std::max(rows, 1);
    return m_cache.emplace(start, std::move(block)).first->second.get();
}

LogLayout::Row LogLayout::RowAt(size_t offset)
{
    offset = std::min(offset, m_buffer.GetLength());
    Block* block = BlockFrom(BlockStartAt(offset));
    // An offset inside the line break is taken as the block's end and so lands on its last row. An
    // offset where a row wraps belongs to the row that begins there.
    int index = block->run.IndexOfByte(static_cast<int>(std::min(offset, block->end) - block->start));
    QTextLine line = block->layout.lineForTextPosition(index);
    return Row { block, line.isValid() ? line.lineNumber() : block->rows - 1 };
}

size_t LogLayout::RowStart(Row row) const
{
    if (row.row == 0)
        return row.block->start;
    return row.block->start + row.block->run.byteAt[row.block->layout.lineAt(row.row).textStart()];
}

size_t LogLayout::RowOffsetAt(Row row, qreal x) const
{
    const Block& block = *row.block;
    QTextLine line = block.layout.lineAt(row.row);
    if (!line.isValid())
        return block.end;
    int index = line.xToCursor(x);
    // On a wrapped row of units 0 to 79, an x past the right edge gives index 80, which is the
    // next row's start. Stepping back by a cursor position gives 79, or less where the last
    // character takes several units.
    int rowEnd = line.textStart() + line.textLength();
    // The end of a wrapped row is the start of the next one: stay on this row.
    if (index >= rowEnd && row.row + 1 < block.rows)
        index = block.layout.previousCursorPosition(rowEnd);
    if (index >= block.run.text.size())
        return block.end;
    if (index <= 0)
        return row.row == 0 ? block.start : block.start + block.run.byteAt[0];
    return block.start + block.run.byteAt[index];
}

// Tries the next row of the block, then the next block of the same line, then the first block of
// the next line. At the last row it returns false and leaves the row as it was.
bool LogLayout::NextRow(Row& row)
{
    if (row.row + 1 < row.block->rows) {
        ++row.row;
        return true;
    }
    size_t line = row.block->line;
    if (row.block->end < m_buffer.GetLineEnd(line)) {
        row = Row { BlockFrom(row.block->end), 0 };
        return true;
    }
    if (line + 1 >= m_buffer.GetLineCount())
        return false;
    row = Row { BlockFrom(m_buffer.GetLineStart(line + 1)), 0 };
    return true;
}

bool LogLayout::PrevRow(Row& row)
{
    if (row.row > 0) {
        --row.row;
        return true;
    }
    size_t line = row.block->line;
    size_t previous;
    // The byte before the start lies in the preceding block of the same line.
    if (row.block->start > m_buffer.GetLineStart(line))
        previous = BlockStartAt(row.block->start - 1);
    else if (line > 0)
        previous = BlockStartAt(m_buffer.GetLineEnd(line - 1));
    else
        return false;
    Block* block = BlockFrom(previous);
    row = Row { block, block->rows - 1 };
    return true;
}

bool LogLayout::Before(Row a, Row b) const
{
    return a.block->start < b.block->start || (a.block->start == b.block->start && a.row < b.row);
}

LogLayout::Row LogLayout::LastRow()
{
    Block* block = BlockFrom(BlockStartAt(m_buffer.GetLength()));
    return Row { block, block->rows - 1 };
}

size_t LogLayout::MoveByCharacter(size_t offset, int direction, bool byWord)
{
    const auto mode = byWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    size_t line = m_buffer.GetLineFromOffset(offset);
    size_t start = m_buffer.GetLineStart(line);
    size_t end = m_buffer.GetLineEnd(line);
    offset = std::min(offset, end);
    if (direction < 0) {
        if (offset == start)
            return line > 0 ? m_buffer.GetLineEnd(line - 1) : 0;
        // At a block's start there is nothing to the left in its own layout, so the step is made
        // from the end of the preceding block.
        size_t blockStart = BlockStartAt(offset);
        Block* block = BlockFrom(offset == blockStart ? BlockStartAt(offset - 1) : blockStart);
        int index = block->run.IndexOfByte(static_cast<int>(offset - block->start));
        int previous = block->layout.previousCursorPosition(index, mode);
        return previous <= 0 ? block->start : block->start + block->run.byteAt[previous];
    }
    if (offset >= end)
        return line + 1 < m_buffer.GetLineCount() ? m_buffer.GetLineStart(line + 1) : m_buffer.GetLength();
    Block* block = BlockFrom(BlockStartAt(offset));
    int index = block->run.IndexOfByte(static_cast<int>(offset - block->start));
    int next = block->layout.nextCursorPosition(index, mode);
    return next >= block->run.text.size() ? block->end : block->start + block->run.byteAt[next];
}

qreal LogLayout::CaretX(size_t offset)
{
    Row row = RowAt(offset);
    const Block& block = *row.block;
    int index = block.run.IndexOfByte(static_cast<int>(std::min(offset, block.end) - block.start));
    return block.layout.lineAt(row.row).cursorToX(index);
}

std::pair<size_t, size_t> LogLayout::WordAt(size_t offset)
{
    Block* block = BlockFrom(BlockStartAt(offset));
    const QString& text = block->run.text;
    int index = block->run.IndexOfByte(static_cast<int>(std::min(offset, block->end) - block->start));
    if (index >= text.size())
        return { offset, offset };
    // A control byte's mark is a word of its own: its letters are not text.
    const auto& marks = block->run.marks;
    // The marks are start and length pairs and must be sorted by start: only the last one
    // beginning at or before the unit can cover it. With marks (3, 4) and (10, 2), unit 5 is below
    // 3 + 4 and inside, while unit 8 is in neither.
    auto markAt = [&](int unit) {
        auto after = std::upper_bound(
            marks.begin(), marks.end(), unit, [](int u, const std::pair<int, int>& m) { return u < m.first; });
        return after != marks.begin() && unit < std::prev(after)->first + std::prev(after)->second;
    };
    if (markAt(index)) {
        size_t byte = block->start + static_cast<size_t>(block->run.byteAt[index]);
        // The marks of a line break map to the block's end, where this range comes out empty.
        return { byte, std::min(byte + 1, block->end) };
    }
    auto isWord = [&](int unit) { return IsWordCharacter(text[unit]) && !markAt(unit); };
    int first = index, last = index + 1;
    // In "a foo_1 b", index 4 widens to units 2 up to 7. The search stays inside the block, so a
    // word cut by a block edge is found only up to that edge.
    if (isWord(index)) {
        while (first > 0 && isWord(first - 1))
            --first;
        while (last < text.size() && isWord(last))
            ++last;
    }
    size_t anchor = block->start + block->run.byteAt[first];
    size_t caret = last >= text.size() ? block->end : block->start + block->run.byteAt[last];
    return { anchor, caret };
}

} // namespace afx
