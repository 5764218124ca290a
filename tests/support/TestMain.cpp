#include "framework/WinApp.h"
#include "testing/ModalDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Every test program starts the framework once, on the offscreen platform
// unless the environment asks for another.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    AfxWinInit(argc, argv);
    // A modal window that no test expected is cancelled and counted, never
    // left waiting for a person.
    AfxEndUnexpectedModals(TRUE);
    return RUN_ALL_TESTS();
}
