/*
 * Runs a Python child over two pipes, sending it blocks of code and collecting the lines it
 * prints. Start forks the child and keeps this process's ends of the pipes, so it comes before any
 * Run. Run writes a block closed by #END, then reads up to #DONE, pumping the event loop between
 * reads because the child's questions are answered there. Text read but not yet split into lines
 * waits in m_read.
 */
#include "accessibility/AtspiProbe.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

AtspiProbe& AtspiProbe::Instance()
{
    static AtspiProbe probe;
    return probe;
}

std::string AtspiProbe::Start()
{
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return "no pipes";
    const pid_t parent = getpid();
    const std::string pid = std::to_string(parent);
    const pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may die between fork and prctl, and its death signal would then never come; a
        // changed parent id shows that.
        if (getppid() != parent)
            _exit(1);
        // The copies made by dup2 lack the close-on-exec flag, so they survive execl while the
        // four original descriptors close.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // The system's Python, for which the distribution installs pyatspi.
        execl("/usr/bin/python3", "python3", TARNLINK_ATSPI_PROBE, pid.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the child's ends closed here, read returns 0 once the child is gone, instead of waiting
    // out the deadline.
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    const std::vector<std::string> answer = Run("import pyatspi\nout('ready')\n");
    return answer == std::vector<std::string> { "ready" } ? std::string()
                                                          : "the probe did not start (python3-pyatspi is missing?)";
}

std::vector<std::string> AtspiProbe::Run(const std::string& code, int deadlineMs)
{
    std::vector<std::string> lines;
    const std::string block = code + "\n#END\n";
    // A pipe may take only part of a long block, so the rest is offered again.
    for (size_t written = 0; written < block.size();) {
        const ssize_t count = write(m_in, block.data() + written, block.size() - written);
        if (count <= 0) {
            ADD_FAILURE() << "the probe is gone";
            return lines;
        }
        written += static_cast<size_t>(count);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // The probe's questions reach this process's event loop.
        AfxPumpPending();
        pollfd watched { m_out, POLLIN, 0 };
        if (poll(&watched, 1, 5) <= 0)
            continue;
        char chunk[4096];
        const ssize_t count = read(m_out, chunk, sizeof chunk);
        if (count <= 0) {
            ADD_FAILURE() << "the probe is gone";
            return lines;
        }
        m_read.append(chunk, static_cast<size_t>(count));
        // A chunk can end inside a line; that tail stays in m_read until a later read completes
        // it.
        for (size_t end; (end = m_read.find('\n')) != std::string::npos;) {
            const std::string line = m_read.substr(0, end);
            m_read.erase(0, end + 1);
            if (line == "#DONE")
                return lines;
            if (line.rfind("#ERROR", 0) == 0)
                ADD_FAILURE() << "the probe's block failed: " << line << "\n" << code;
            else
                lines.push_back(line);
        }
    }
    ADD_FAILURE() << "the probe did not answer in time:\n" << code;
    return lines;
}

std::vector<std::string> Probe(const std::string& code)
{
    return AtspiProbe::Instance().Run(code);
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');)
        fields.push_back(field);
    return fields;
}
