#pragma once

// A desktop of a test's own: a virtual X display (Xvfb, 1024 x 768) with a
// real window manager (openbox) that frames and places the windows, and for
// the accessibility tests a private session bus with the accessibility bus
// of AT-SPI on it, as a screen reader finds them on a user's desktop. Each is
// started once, by a test program's main before the framework, and ends with
// the process.

#include <string>
#include <vector>

// Starts Xvfb and openbox; DISPLAY names the display. Its error, or empty.
std::string StartDesktop();

// Starts a session bus of the process's own (DBUS_SESSION_BUS_ADDRESS names
// it) and AT-SPI's accessibility bus on it. Its error, or empty.
std::string StartAccessibilityBus();

// Starts argv with its standard output (or the descriptor extraFd) on a new
// pipe, whose read end is returned (-1 on failure); the child gets SIGTERM
// when this process ends.
int StartWithOutput(std::vector<std::string> argv, int extraFd = -1);

// Reads fd until a line holding wanted has come, within the deadline; the
// line read, or FALSE.
bool ReadLineWith(int fd, const std::string& wanted, std::string& line, int deadlineMs = 20000);
