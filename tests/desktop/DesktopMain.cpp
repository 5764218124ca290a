// The desktop tests run on a virtual X display of their own (Xvfb, 1024 x 768)
// with a real window manager (openbox) that frames and places the windows,
// as on a user's desktop. Both are started here, before the framework, and
// end with this process.

#include "framework/WinApp.h"
#include "testing/ModalDriver.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kStartDeadlineMs = 20000;

// Starts argv with its standard output on a new pipe, whose read end is
// returned (-1 on failure); the child gets SIGTERM when this process ends.
int StartWithOutput(std::vector<std::string> argv, int extraFd = -1)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDERR_FILENO);
        dup2(out[1], extraFd >= 0 ? extraFd : STDOUT_FILENO);
        if (extraFd >= 0)
            dup2(devNull, STDOUT_FILENO);
        std::vector<char*> args;
        for (std::string& word : argv)
            args.push_back(word.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    return out[0];
}

// Reads fd until a line holding what has come, within the deadline; the
// text read up to there, or nothing.
bool ReadLineWith(int fd, const std::string& wanted, std::string& line)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartDeadlineMs);
    std::string text;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                  .count();
        if (left <= 0)
            return false;
        pollfd watched { fd, POLLIN, 0 };
        if (poll(&watched, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[256];
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count <= 0)
            return false;
        text.append(chunk, static_cast<size_t>(count));
        for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
            line = text.substr(0, end);
            if (line.find(wanted) != std::string::npos)
                return true;
        }
    }
}

// Xvfb, then openbox on it; DISPLAY names the display. Its error, or empty.
std::string StartDesktop()
{
    // Xvfb writes the display's number once it takes connections.
    const int display
        = StartWithOutput({ "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp" }, 3);
    std::string number;
    if (display < 0 || !ReadLineWith(display, "", number) || number.empty())
        return "Xvfb did not start (scripts/install-deps installs it)";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // openbox runs its start-up command once it manages the display.
    const int manager = StartWithOutput({ "openbox", "--sm-disable", "--startup", "echo openbox-ready" });
    std::string ready;
    if (manager < 0 || !ReadLineWith(manager, "openbox-ready", ready))
        return "openbox did not start (scripts/install-deps installs it)";
    return {};
}

} // namespace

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
