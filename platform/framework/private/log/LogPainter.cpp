/*
 * Paints the visible part of a log from a given first row down. Paint fills the backgrounds, then
 * goes block by block: it gathers the coloured ranges, draws the whole block's layout under a
 * clip, adds the caret, and has PaintMargin draw the margin of each visible row from what MarginOf
 * says. Offsets in the Scene are bytes of the text and are turned into layout positions per block.
 * PaintMargin relies on the bold font that Paint sets beforehand. NextRow may lay out new blocks
 * on the way but drops none, so the rows in hand stay valid.
 */
#include "framework/private/log/LogPainter.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace afx {

namespace {

bool IsDark(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

// A share of 0 gives a and 1 gives b: white and black at 0.06 make a grey with each channel at
// 0.94.
QColor Blend(const QColor& a, const QColor& b, qreal share)
{
    return QColor::fromRgbF(a.redF() * (1 - share) + b.redF() * share, a.greenF() * (1 - share) + b.greenF() * share,
        a.blueF() * (1 - share) + b.blueF() * share);
}

} // namespace

LogPainter::LogPainter(LogLayout& layout, const QPalette& palette)
    : m_layout(layout)
    , m_palette(palette)
{
}

QColor LogPainter::AccentColor(const QPalette& palette, int accent)
{
    if (accent <= 0)
        return palette.color(QPalette::Text);
    // Hues far apart, dark on a light base and light on a dark one.
    static const int kHues[] = { 215, 125, 30, 290 };
    // Accents count from 1 and the hues repeat after four, so 5 has the hue of 1.
    const int hue = kHues[(accent - 1) % 4];
    return IsDark(palette) ? QColor::fromHsl(hue, 200, 175) : QColor::fromHsl(hue, 220, 75);
}

QColor LogPainter::ControlMarkColor(const QPalette& palette)
{
    return IsDark(palette) ? QColor::fromHsl(330, 200, 180) : QColor::fromHsl(330, 200, 90);
}

QColor LogPainter::MatchColor(const QPalette& palette)
{
    return IsDark(palette) ? QColor::fromHsl(50, 160, 70) : QColor::fromHsl(50, 255, 175);
}

// PaintMargin measures with the painter's font, so a margin's width must be worked out from the
// same metrics for the columns to fit.
int LogPainter::MarkColumnWidth(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("MM")) + 4;
}

int LogPainter::TimeColumnWidth(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + metrics.averageCharWidth();
}

QString LogPainter::FormatTime(std::int64_t msSinceEpoch)
{
    // The local time of a second takes a look at the time zone; the rows of
    // one paint mostly share their second.
    static std::int64_t cachedSecond = -1;
    // The cache is shared by all painters and has no lock, so calls belong on one thread.
    static QString cachedText;
    // Division truncates towards zero, so times before the epoch are shifted to round down: -1500
    // gives -2499 / 1000 = -2, and the rest is -1500 + 2000 = 500 ms. Plain division would leave a
    // negative rest.
    const std::int64_t second = msSinceEpoch >= 0 ? msSinceEpoch / 1000 : (msSinceEpoch - 999) / 1000;
    if (second != cachedSecond) {
        cachedText = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("hh:mm:ss."));
        cachedSecond = second;
    }
    const int ms = static_cast<int>(msSinceEpoch - second * 1000);
    // The milliseconds are padded to three digits: 12007 ends in "007".
    return cachedText + QString::number(ms).rightJustified(3, u'0');
}

LogPainter::Margin LogPainter::MarginOf(LogLayout::Row row, const Scene& scene) const
{
    Margin margin;
    // The empty place after the last line break is no line yet.
    if (row.block->start == row.block->end && row.block->start == m_layout.TextLength())
        return margin;
    margin.kind = row.block->kind;
    // True for the wrapped rows of a block and also for the first row of a later block of a long
    // line. Such rows get the arrow, and no time is looked up for them.
    margin.continuation = row.row > 0 || !row.block->startsLine;
    if (!margin.continuation && scene.times) {
        if (auto ms = scene.times->TimeAt(row.block->start))
            margin.time = FormatTime(*ms);
    }
    return margin;
}

void LogPainter::PaintMargin(QPainter& painter, LogLayout::Row row, int y, const Scene& scene)
{
    const int height = m_layout.RowHeight();
    const Margin margin = MarginOf(row, scene);
    const QFontMetrics metrics = painter.fontMetrics();
    const int markWidth = MarkColumnWidth(metrics);
    // A margin cut short keeps its marks to itself.
    painter.save();
    painter.setClipRect(QRect(scene.area.left(), y, scene.marginWidth, height));
    int x = scene.area.left() + 2;
    if (!margin.time.isEmpty()) {
        painter.setPen(m_palette.color(QPalette::PlaceholderText));
        painter.drawText(
            QRect(x, y, scene.marginWidth - markWidth, height), Qt::AlignLeft | Qt::AlignVCenter, margin.time);
    }
    // The mark column sits at the margin's right end and the time gets what is left of it: in a
    // margin of 120 with marks of 30, the mark begins at 90.
    x = scene.area.left() + scene.marginWidth - markWidth;
    if (margin.continuation) {
        // A hooked arrow, drawn: it must show whatever the font has.
        const qreal w = metrics.averageCharWidth();
        // With a character width of 10 and a height of 20, the stroke runs from (4, 4) down to (4,
        // 12) and right to (14, 12), and the head reaches back 3.5 and 3.6 up and down.
        const qreal left = x + w * 0.4, right = x + w * 1.4, top = y + height * 0.2, mid = y + height * 0.6;
        QPainterPath path;
        path.moveTo(left, top);
        path.lineTo(left, mid);
        path.lineTo(right, mid);
        path.moveTo(right - w * 0.35, mid - height * 0.18);
        path.lineTo(right, mid);
        path.lineTo(right - w * 0.35, mid + height * 0.18);
        painter.setPen(QPen(m_palette.color(QPalette::PlaceholderText), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    } else if (scene.kinds && margin.kind >= 0 && margin.kind < static_cast<int>(scene.kinds->size())) {
        // Only a kind that indexes the table gets here; -1 or a number beyond the table leaves the
        // mark column empty.
        const Kind& kind = (*scene.kinds)[static_cast<size_t>(margin.kind)];
        const QFont plain = painter.font();
        painter.setFont(m_boldFont);
        painter.setPen(AccentColor(m_palette, kind.accent));
        painter.drawText(QRect(x, y, markWidth - 2, height), Qt::AlignHCenter | Qt::AlignVCenter, kind.mark);
        painter.setFont(plain);
    }
    painter.restore();
}

void LogPainter::Paint(QPainter& painter, LogLayout::Row first, const Scene& scene)
{
    painter.fillRect(scene.area, m_palette.brush(QPalette::Base));
    if (scene.marginWidth > 0) {
        QRect margin(scene.area.left(), scene.area.top(), scene.marginWidth, scene.area.height());
        painter.fillRect(margin, Blend(m_palette.color(QPalette::Base), m_palette.color(QPalette::Text), 0.06));
    }

    const int height = m_layout.RowHeight();
    // Must come before the first PaintMargin, and is made once here instead of for every row.
    m_boldFont = painter.font();
    m_boldFont.setBold(true);
    const size_t caretBlock = m_layout.BlockStartAt(scene.caret);
    const QPalette::ColorGroup group = scene.focused ? QPalette::Active : QPalette::Inactive;
    const QColor controlColor = ControlMarkColor(m_palette);
    const QColor controlBack = Blend(m_palette.color(QPalette::Base), controlColor, 0.15);
    const QColor matchColor = MatchColor(m_palette);
    // The text's clip: the margin stays the margin's.
    const QRect textArea = scene.area.adjusted(scene.marginWidth, 0, 0, 0);

    LogLayout::Row row = first;
    for (int y = 0; y < scene.area.height();) {
        LogLayout::Block* block = row.block;
        // Cuts an offset to the block, so a range over several blocks yields its part in each. For
        // a block from 8192 to 16384, a selection from 8000 to 9000 becomes bytes 0 to 808.
        auto indexOf = [&](size_t offset) {
            return block->run.IndexOfByte(
                static_cast<int>(std::clamp(offset, block->start, block->end) - block->start));
        };
        // Later ranges are painted over earlier ones, so the order matters: control marks first,
        // then matches, and the selection on top.
        QList<QTextLayout::FormatRange> selections;
        if (!m_layout.ShowsControls()) {
            // A NUL byte shows in inverse video, so that it stands out whether
            // or not the font has a glyph for its mark.
            for (qsizetype at = block->run.text.indexOf(QChar(kNulMark)); at >= 0;
                 at = block->run.text.indexOf(QChar(kNulMark), at + 1)) {
                QTextLayout::FormatRange mark;
                mark.start = static_cast<int>(at);
                mark.length = 1;
                mark.format.setBackground(m_palette.brush(group, QPalette::Text));
                mark.format.setForeground(m_palette.brush(group, QPalette::Base));
                selections.append(mark);
            }
        }
        for (auto [start, length] : block->run.marks) {
            QTextLayout::FormatRange mark;
            mark.start = start;
            mark.length = length;
            mark.format.setBackground(controlBack);
            mark.format.setForeground(controlColor);
            selections.append(mark);
        }
        if (scene.matches) {
            for (auto [start, end] : *scene.matches) {
                // Both ranges exclude their end, so a match that stops exactly where the block
                // begins is not part of it.
                if (end <= block->start || start >= block->end)
                    continue;
                QTextLayout::FormatRange match;
                match.start = indexOf(start);
                match.length = indexOf(end) - match.start;
                match.format.setBackground(matchColor);
                match.format.setForeground(m_palette.brush(group, QPalette::Text));
                selections.append(match);
            }
        }
        if (scene.selStart < scene.selEnd && scene.selStart < block->end && scene.selEnd > block->start) {
            QTextLayout::FormatRange range;
            range.start = indexOf(scene.selStart);
            range.length = indexOf(scene.selEnd) - range.start;
            range.format.setBackground(m_palette.brush(group, QPalette::Highlight));
            range.format.setForeground(m_palette.brush(group, QPalette::HighlightedText));
            selections.append(range);
        }
        // The origin of the whole block, not of the row: starting at row 3 with a height of 16 and
        // y at 0 puts it at -48, and the clip cuts off the three rows above.
        const QPointF position(scene.x, y - row.row * height);
        const int accent = scene.kinds && block->kind >= 0 && block->kind < static_cast<int>(scene.kinds->size())
            ? (*scene.kinds)[static_cast<size_t>(block->kind)].accent
            : 0;
        painter.save();
        // Sideways scrolling may move the text left of its area; without the clip it would run
        // over the margin.
        painter.setClipRect(textArea);
        painter.setPen(AccentColor(m_palette, accent));
        block->layout.draw(&painter, position, selections, textArea);
        if (scene.focused && block->start == caretBlock)
            block->layout.drawCursor(&painter, position, indexOf(scene.caret));
        painter.restore();
        if (scene.marginWidth > 0) {
            // Rows below the area are left out, since a long block can have far more rows than
            // fit.
            for (int r = row.row, ry = y; r < block->rows && ry < scene.area.height(); ++r, ry += height)
                PaintMargin(painter, LogLayout::Row { block, r }, ry, scene);
        }
        // The draw covered all remaining rows of the block: from row 2 of 5 at height 16, y grows
        // by 48. Setting the row to the last one makes NextRow go on to the next block.
        y += (block->rows - row.row) * height;
        row.row = block->rows - 1;
        if (!m_layout.NextRow(row))
            break;
    }
}

} // namespace afx
