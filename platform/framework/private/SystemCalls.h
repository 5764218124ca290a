#pragma once

// The one seam of the framework towards the desktop: what GetSystemMetrics
// reads of the screen and the sound MessageBeep makes go through this table,
// so a test can give a screen of any size and hear the beeps. The program
// never replaces it.

#include <QSize>

namespace afx {

struct SystemCalls {
    QSize (*screenSize)();
    void (*beep)();
};

// The real desktop.
const SystemCalls& DefaultSystemCalls();
// The table in use now.
const SystemCalls& GetSystemCalls();
// Replaces the table; SetSystemCalls(DefaultSystemCalls()) restores it.
void SetSystemCalls(const SystemCalls& calls);

} // namespace afx
