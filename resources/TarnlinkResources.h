#pragma once

// TarnLink's resource module: hand it to the framework before start-up.

#include "framework/Resources.h"

HINSTANCE TarnlinkResources();

// The version, as the About box and --version show it ("1.3").
LPCTSTR TarnlinkVersion();
