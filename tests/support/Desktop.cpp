/*
 * Starts helper programs as children with one output on a pipe, then waits on that pipe for the
 * line that says the program is ready. StartDesktop and StartAccessibilityBus build on this, and
 * each puts the address it read into the environment before starting the next child, which
 * inherits it. Both return an empty string for success and otherwise a message. The pipes' read
 * ends are left open after success, so a child that goes on writing does not meet a closed pipe.
 */
#include "support/Desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

int StartWithOutput(std::vector<std::string> argv, int extraFd)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    // Taken before the fork, so that the child can tell whether the parent ended before the death
    // signal was set up: getppid then gives another process.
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
        // The copy dup2 makes does not carry close-on-exec, so it lives through the exec while the
        // pipe's own descriptors close.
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
    // With the parent's write end closed, the child's exit shows as end of file, and ReadLineWith
    // returns false at once instead of waiting out its deadline.
    close(out[1]);
    return out[0];
}

bool ReadLineWith(int fd, const std::string& wanted, std::string& line, int deadlineMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    std::string text;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                  .count();
        if (left <= 0)
            return false;
        pollfd watched { fd, POLLIN, 0 };
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // again.
        if (poll(&watched, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[256];
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count <= 0)
            return false;
        text.append(chunk, static_cast<size_t>(count));
        // Takes whole lines only: after "a\nb" the line "a" is looked at and "b" stays for the
        // next chunk.
        for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
            line = text.substr(0, end);
            if (line.find(wanted) != std::string::npos)
                return true;
        }
    }
}

std::string StartDesktop()
{
    // Xvfb writes the display's number once it takes connections.
    const int display
        = StartWithOutput({ "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp" }, 3);
    std::string number;
    if (display < 0 || !ReadLineWith(display, "", number) || number.empty())
        return "Xvfb did not start (scripts/install-deps installs it)";
    // A number of 99 gives ":99". It must be set before openbox starts.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // openbox runs its start-up command once it manages the display.
    const int manager = StartWithOutput({ "openbox", "--sm-disable", "--startup", "echo openbox-ready" });
    std::string ready;
    if (manager < 0 || !ReadLineWith(manager, "openbox-ready", ready))
        return "openbox did not start (scripts/install-deps installs it)";
    return {};
}

std::string StartAccessibilityBus()
{
    // The session bus writes its address once it takes connections.
    const int bus = StartWithOutput({ "dbus-daemon", "--session", "--nofork", "--print-address=3" }, 3);
    std::string address;
    if (bus < 0 || !ReadLineWith(bus, "unix:", address))
        return "dbus-daemon did not start (scripts/install-deps installs it)";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // The launcher starts the accessibility bus and tells the session bus
    // where it is; the registry of AT-SPI starts on it when first asked for.
    const int launcher = StartWithOutput({ "/usr/libexec/at-spi-bus-launcher", "--launch-immediately" });
    if (launcher < 0)
        return "at-spi-bus-launcher did not start (scripts/install-deps installs at-spi2-core)";
    return {};
}
