#pragma once

// Paints the rows of a log view's layout from a first row down to the bottom
// of an area: the text, coloured by the kind of its line, the selection, the
// caret, the matches of a search, the marks of control bytes and of bytes that
// have no glyph of their own, and a margin on the left with each line's mark
// of its kind, its arrival time, or the mark of a continued (wrapped) row.

#include "framework/private/log/LogLayout.h"
#include "text/ArrivalTimes.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

#include <utility>
#include <vector>

class QPainter;

namespace afx {

class LogPainter {
public:
    // How one kind of line shows.
    struct Kind {
        QString mark;
        // 0: the text's own colour; 1 and up: the palette's accents.
        int accent = 0;
    };

    // What one paint shows besides the text.
    struct Scene {
        QRect area;
        // Where the text's left edge is, in the area's coordinates.
        qreal x = 0;
        size_t selStart = 0;
        size_t selEnd = 0;
        size_t caret = 0;
        bool focused = false;
        // The margin's width (0: none) and what it shows.
        int marginWidth = 0;
        const std::vector<Kind>* kinds = nullptr;
        const ArrivalTimes* times = nullptr;
        // Matches to highlight, as [start, end) byte ranges in order.
        const std::vector<std::pair<size_t, size_t>>* matches = nullptr;
    };

    // What the margin shows beside one row.
    struct Margin {
        int kind = -1;
        bool continuation = false;
        QString time;
    };

    LogPainter(LogLayout& layout, const QPalette& palette);

    void Paint(QPainter& painter, LogLayout::Row first, const Scene& scene);
    Margin MarginOf(LogLayout::Row row, const Scene& scene) const;

    // The colours, from the palette so that they read on its base colour.
    static QColor AccentColor(const QPalette& palette, int accent);
    static QColor ControlMarkColor(const QPalette& palette);
    static QColor MatchColor(const QPalette& palette);
    // The margin's width for the marks alone and with the times.
    static int MarkColumnWidth(const QFontMetrics& metrics);
    static int TimeColumnWidth(const QFontMetrics& metrics);
    static QString FormatTime(std::int64_t msSinceEpoch);

private:
    void PaintMargin(QPainter& painter, LogLayout::Row row, int y, const Scene& scene);

    LogLayout& m_layout;
    const QPalette& m_palette;
    QFont m_boldFont;
};

} // namespace afx
