/*
 * Starts a child with fork and exec, its streams tied to pipes, files or /dev/null, and collects
 * its output, exit status and resource use. The constructor leaves the parent with one end of each
 * requested pipe and a pidfd. ReadLine and Wait both read the output pipe and add to m_collected,
 * so the final Result holds lines that were already read too. Wait reaps the child once and sets
 * m_waited, after which the pid is no longer signalled.
 */
#include "Process.h"

#include "Loopback.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace bench {

namespace {

int RemainingMs(std::int64_t deadline)
{
    std::int64_t left = (deadline - MonotonicNs()) / 1000000;
    // Less than a whole millisecond left becomes 0, with which poll still reports data that is
    // ready but does not block.
    return left > 0 ? static_cast<int>(left) : 0;
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // The name keeps its equals sign, so that an added PATH=x replaces PATH= but leaves PATHS=
        // alone.
        std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& added : extra)
            replaced = replaced || added.compare(0, name.size(), name) == 0;
        if (!replaced)
            merged.push_back(text);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers lead into strings, which must outlive them and stay unchanged until exec; exec
// needs the null at the end.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Process::Process(const Options& options)
{
    int output[2] = { -1, -1 };
    int input[2] = { -1, -1 };
    int extra[2] = { -1, -1 };
    // Close-on-exec keeps these ends out of this and other children. A stray copy of a write end
    // would hold back the end of the stream. The copies dup2 makes do not carry the flag, so they
    // survive exec.
    if (options.captureOutput && pipe2(output, O_CLOEXEC) != 0)
        Die("pipe");
    if (options.inputPipe && pipe2(input, O_CLOEXEC) != 0)
        Die("pipe");
    if (options.extraFd >= 0 && pipe2(extra, O_CLOEXEC) != 0)
        Die("pipe");

    // Built before the fork, so that the child need not allocate memory between fork and exec.
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> environment = MergedEnvironment(options.environment);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> environmentPointers = Pointers(environment);

    m_startedAt = MonotonicNs();
    m_pid = fork();
    if (m_pid < 0)
        Die("fork");
    if (m_pid == 0) {
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        int in = options.inputPipe ? input[0]
                                   : (options.inputFile.empty() ? null : open(options.inputFile.c_str(), O_RDONLY));
        dup2(in, 0);
        dup2(options.captureOutput ? output[1] : null, 1);
        if (!options.errorFile.empty())
            dup2(open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), 2);
        else if (!options.showErrors)
            dup2(null, 2);
        if (options.extraFd >= 0)
            dup2(extra[1], options.extraFd);
        execvpe(argvPointers[0], argvPointers.data(), environmentPointers.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argvPointers[0], std::strerror(errno));
        // Reached only when exec fails. _exit skips the exit handlers and leaves the stdio buffers
        // copied from the parent unflushed, which would otherwise be written twice.
        _exit(127);
    }
    // A pidfd becomes readable when the process ends, which lets Wait poll for the end with a
    // timeout.
    m_pidFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    if (options.captureOutput) {
        // The parent must drop its copy of the write end, or its reads would never see the end of
        // the output.
        close(output[1]);
        m_output = output[0];
    }
    if (options.inputPipe) {
        close(input[0]);
        m_input = input[1];
    }
    if (options.extraFd >= 0) {
        close(extra[1]);
        m_extra = extra[0];
    }
}

Process::~Process()
{
    // With no time allowed, a child that is still running is killed; either way it is reaped and
    // leaves no zombie.
    if (!m_waited)
        Wait(0);
    CloseInput();
    if (m_extra >= 0)
        close(m_extra);
}

// One read can bring several lines or part of one, so pending keeps what follows the LF for the
// next call: "a\nb" returns "a" and leaves "b". A buffered line is returned even after the
// deadline. A last line without an LF is not returned but stays in pending. An empty line looks
// the same as a timeout or the end.
std::string Process::ReadLineFrom(int fd, std::string& pending, int timeoutMs)
{
    std::int64_t deadline = MonotonicNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
    for (;;) {
        std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        if (fd < 0)
            return {};
        pollfd watch { fd, POLLIN, 0 };
        int ready = poll(&watch, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buffer[4096];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return {};
        // Only standard output is collected; lines from the extra pipe stay out of Result::output.
        if (fd == m_output)
            m_collected.append(buffer, static_cast<std::size_t>(got));
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string Process::ReadLine(int timeoutMs)
{
    return ReadLineFrom(m_output, m_pending, timeoutMs);
}

std::string Process::ReadExtraLine(int timeoutMs)
{
    return ReadLineFrom(m_extra, m_extraPending, timeoutMs);
}

void Process::CloseInput()
{
    if (m_input >= 0)
        close(m_input);
    m_input = -1;
}

// Drains the output before waiting for the end, since a child blocked on a full pipe would never
// finish. Input stays open, so a child that reads to the end of its input needs CloseInput first.
// A second call returns a default Result.
Process::Result Process::Wait(int timeoutMs)
{
    Result result;
    if (m_waited)
        return result;
    std::int64_t deadline = MonotonicNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
    while (m_output >= 0) {
        pollfd watch { m_output, POLLIN, 0 };
        int ready = poll(&watch, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            result.timedOut = true;
            break;
        }
        char buffer[4096];
        ssize_t got = read(m_output, buffer, sizeof buffer);
        if (got <= 0)
            break;
        m_collected.append(buffer, static_cast<std::size_t>(got));
    }
    if (!result.timedOut && m_pidFd >= 0) {
        pollfd watch { m_pidFd, POLLIN, 0 };
        while (poll(&watch, 1, RemainingMs(deadline)) < 0 && errno == EINTR) { }
        result.timedOut = !(watch.revents & POLLIN);
    }
    if (result.timedOut)
        kill(m_pid, SIGKILL);
    int status = 0;
    rusage usage {};
    // wait4 gives the usage of this one child. After SIGKILL it reports a signal, so exited is
    // false and status is -1.
    while (wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    m_waited = true;
    result.exited = WIFEXITED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakKb = usage.ru_maxrss;
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.output = m_collected;
    if (m_output >= 0)
        close(m_output);
    if (m_pidFd >= 0)
        close(m_pidFd);
    m_output = m_pidFd = -1;
    return result;
}

void Process::Terminate()
{
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (m_waited)
        return;
    kill(m_pid, SIGTERM);
    Wait(5000);
}

// Splits at blanks and then at the first equals sign: "a=1 b=c=d x" gives a:1 and b:c=d, and x is
// dropped. The last of two equal keys wins.
std::map<std::string, std::string> Fields(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        std::size_t equals = word.find('=');
        if (equals != std::string::npos)
            fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return fields;
}

std::string OwnDirectory()
{
    // The link names the executable itself, so the result depends on neither the working directory
    // nor argv[0].
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

} // namespace bench
