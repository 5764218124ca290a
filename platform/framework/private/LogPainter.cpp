/*
 * Draws a log view's layout block by block, from a given row until the area is full or the text
 * ends. The scene gives the selection and caret as byte offsets into the buffer; for each block
 * they are clipped to its range and turned into text indexes through the block's run. The layout
 * is shared with the view and is advanced by NextRow while painting.
 */
#include "framework/private/LogPainter.h"

#include <QPainter>

#include <algorithm>

namespace afx {

LogPainter::LogPainter(LogLayout& layout, const QPalette& palette)
    : m_layout(layout)
    , m_palette(palette)
{
}

void LogPainter::Paint(QPainter& painter, LogLayout::Row first, const Scene& scene)
{
    painter.fillRect(scene.area, m_palette.brush(QPalette::Base));
    painter.setPen(m_palette.color(QPalette::Text));

    const int height = m_layout.RowHeight();
    const size_t caretBlock = m_layout.BlockStartAt(scene.caret);
    const QPalette::ColorGroup group = scene.focused ? QPalette::Active : QPalette::Inactive;

    LogLayout::Row row = first;
    for (int y = 0; y < scene.area.height();) {
        LogLayout::Block* block = row.block;
        QList<QTextLayout::FormatRange> selections;
        // A NUL byte shows in inverse video, so that it stands out whether or
        // not the font has a glyph for its mark.
        for (qsizetype at = block->run.text.indexOf(QChar(kNulMark)); at >= 0;
             at = block->run.text.indexOf(QChar(kNulMark), at + 1)) {
            QTextLayout::FormatRange mark;
            mark.start = static_cast<int>(at);
            mark.length = 1;
            mark.format.setBackground(m_palette.brush(group, QPalette::Text));
            mark.format.setForeground(m_palette.brush(group, QPalette::Base));
            selections.append(mark);
        }
        // Clips the selection to this block. For a block of bytes 100 to 150 and a selection from
        // 120 to 200, the range covers bytes 20 to 50 of the block, then converted to text
        // indexes.
        if (scene.selStart < scene.selEnd && scene.selStart < block->end && scene.selEnd > block->start) {
            QTextLayout::FormatRange range;
            range.start
                = block->run.IndexOfByte(static_cast<int>(std::max(scene.selStart, block->start) - block->start));
            range.length = block->run.IndexOfByte(static_cast<int>(std::min(scene.selEnd, block->end) - block->start))
                - range.start;
            range.format.setBackground(m_palette.brush(group, QPalette::Highlight));
            range.format.setForeground(m_palette.brush(group, QPalette::HighlightedText));
            selections.append(range);
        }
        // A block is always drawn whole, so one whose first rows are scrolled off starts above the
        // area: with row 2 on top and rows 16 high, it is drawn at -32.
        const QPointF position(scene.x, y - row.row * height);
        block->layout.draw(&painter, position, selections, scene.area);
        if (scene.focused && block->start == caretBlock)
            block->layout.drawCursor(&painter, position,
                block->run.IndexOfByte(static_cast<int>(std::min(scene.caret, block->end) - block->start)));
        y += (block->rows - row.row) * height;
        // The whole block is done, so the step to the next row has to start from its last row to
        // reach the next block.
        row.row = block->rows - 1;
        if (!m_layout.NextRow(row))
            break;
    }
}

} // namespace afx
