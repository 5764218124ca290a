#pragma once

// TarnLink's resource module: hand it to the framework before start-up.

#include "framework/Resources.h"

HINSTANCE TarnlinkResources();
