#pragma once

// The vertical scroll bar of a log view. Its range grows with the log at every
// frame; once the thumb is as small as the style draws it, most new ranges draw
// the bar as it stands, and those ask for no paint.

#include <QScrollBar>

namespace afx {

class LogScrollBar : public QScrollBar {
public:
    LogScrollBar();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the range and the value change of the bar's pixels.
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook();

    Look m_painted;
};

} // namespace afx
