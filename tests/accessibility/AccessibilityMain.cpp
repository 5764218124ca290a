// The accessibility tests read the program as a screen reader does: through
// AT-SPI, on a private session bus and accessibility bus, with the program on
// a virtual X display of its own under a real window manager. All of them,
// and the probe that asks (probe.py), are started here once, before the
// framework, and end with this process.

#include "accessibility/AtspiProbe.h"
#include "framework/WinApp.h"
#include "support/Desktop.h"
#include "testing/ModalDriver.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (auto start : { &StartDesktop, &StartAccessibilityBus }) {
        if (const std::string error = start(); !error.empty()) {
            std::fprintf(stderr, "accessibility tests: %s\n", error.c_str());
            return 1;
        }
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    // As when a screen reader runs: the toolkit's bridge on the bus from the start.
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    AfxWinInit(argc, argv);
    AfxEndUnexpectedModals(TRUE);
    if (const std::string error = AtspiProbe::Instance().Start(); !error.empty()) {
        std::fprintf(stderr, "accessibility tests: %s\n", error.c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    QGuiApplication::clipboard()->clear(QClipboard::Selection);
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    return result;
}
