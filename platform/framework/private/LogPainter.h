#pragma once

// Paints the rows of a log view's layout from a first row down to the bottom
// of an area: the text, the selection, the caret and the marks of bytes that
// have no glyph of their own.

#include "framework/private/LogLayout.h"

#include <QPalette>
#include <QRect>

class QPainter;

namespace afx {

class LogPainter {
public:
    // What one paint shows besides the text.
    struct Scene {
        QRect area;
        // Where the text's left edge is, in the area's coordinates.
        qreal x = 0;
        size_t selStart = 0;
        size_t selEnd = 0;
        size_t caret = 0;
        bool focused = false;
    };

    LogPainter(LogLayout& layout, const QPalette& palette);

    void Paint(QPainter& painter, LogLayout::Row first, const Scene& scene);

private:
    LogLayout& m_layout;
    const QPalette& m_palette;
};

} // namespace afx
