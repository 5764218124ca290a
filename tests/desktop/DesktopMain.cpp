// The desktop tests run on a virtual X display of their own (Xvfb, 1024 x 768)
// with a real window manager (openbox) that frames and places the windows,
// as on a user's desktop. Both are started here, before the framework, and
// end with this process.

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
    if (const std::string error = StartDesktop(); !error.empty()) {
        std::fprintf(stderr, "desktop tests: %s\n", error.c_str());
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    AfxWinInit(argc, argv);
    AfxEndUnexpectedModals(TRUE);
    const int result = RUN_ALL_TESTS();
    // Text selected in an edit box owns the display's selection; given up
    // here, the toolkit does not wait at exit for a clipboard manager to
    // take it over (there is none).
    QGuiApplication::clipboard()->clear(QClipboard::Selection);
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    return result;
}
