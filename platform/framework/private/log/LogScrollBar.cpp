/*
 * Passes a range or value change on to QScrollBar only if the thumb's rectangle or an end state
 * would differ from the last paint.
 */
#include "framework/private/log/LogScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace afx {

LogScrollBar::LogScrollBar()
    : QScrollBar(Qt::Vertical)
{
}

void LogScrollBar::sliderChange(SliderChange change)
{
    // Orientation changes skip the comparison, as Look does not hold the orientation.
    if (change == SliderOrientationChange || CurrentLook() != m_painted)
        QScrollBar::sliderChange(change);
}

void LogScrollBar::paintEvent(QPaintEvent* event)
{
    m_painted = CurrentLook();
    QScrollBar::paintEvent(event);
}

LogScrollBar::Look LogScrollBar::CurrentLook()
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return { style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum() };
}

} // namespace afx
