#include "shell/TarnlinkApp.h"

// The one application object.
CTarnlinkApp theApp;

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
