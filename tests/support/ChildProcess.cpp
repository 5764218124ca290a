/*
 * Starts a child process with chosen environment variables removed, collects its stdout and stderr
 * through two pipes, and gives up on it after a deadline. The public functions all forward to one
 * runner and differ only in the callback they pass: one runs on its own thread beside the child,
 * the other is called as stderr text arrives. The runner spawns, drains both pipes until they
 * close or time runs out, then reaps the child and joins the thread before returning.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

std::vector<std::string> NoDisplayEnvironment()
{
    return { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR" };
}

namespace {

ChildResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& unset, int deadlineMs,
    const std::function<void(int pid)>& whileRunning, const std::function<void(const std::string& err)>& onError)
{
    ChildResult result;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Whole names are compared, so unsetting DISPLAY drops "DISPLAY=:0" but keeps
        // "WAYLAND_DISPLAY=wayland-0".
        if (std::find(unset.begin(), unset.end(), name) == unset.end())
            environment.push_back(text);
    }
    // These pointers refer into the strings of environment, which must not change until the spawn
    // is done.
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original descriptors out of the child; the copies dup2 makes on 1
    // and 2 lack the flag and survive.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv must hold at least one word and begin with a path.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read could never report end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    std::thread actor;
    if (whileRunning)
        actor = std::thread([&whileRunning, pid] { whileRunning(pid); });

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* sinks[2] = { &result.out, &result.err };
    int open = 2;
    bool late = false;
    while (open > 0) {
        // The wait shrinks on each pass: with a 5000 ms deadline and 1200 ms gone, poll waits at
        // most 3800 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            late = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hangup can come without POLLIN, and the read is still needed to see the end of
            // file.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[64 * 1024];
            const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
                // The callback gets all stderr so far, not just the new chunk, and draining pauses
                // while it runs.
                if (i == 1 && onError)
                    onError(result.err);
            } else if (count == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    // The kill must precede waitpid, which has no timeout of its own.
    if (late)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // The thread holds a reference to whileRunning, so it must finish before this function
    // returns.
    if (actor.joinable())
        actor.join();
    // Exit code 3 gives status 3; a timeout or death by signal leaves the initial value.
    if (!late && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

} // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& unset, int deadlineMs)
{
    return Run(argv, unset, deadlineMs, nullptr, nullptr);
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& unset, int deadlineMs,
    const std::function<void(int pid)>& whileRunning)
{
    return Run(argv, unset, deadlineMs, whileRunning, nullptr);
}

ChildResult RunChildWatchingErrors(const std::vector<std::string>& argv, const std::vector<std::string>& unset,
    int deadlineMs, const std::function<void(const std::string& err)>& onError)
{
    return Run(argv, unset, deadlineMs, nullptr, onError);
}
