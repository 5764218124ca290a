#pragma once

// Child processes for the harness: started with their own standard streams,
// read line by line, and waited for with a deadline, so that a tool that
// hangs costs a row of the table and not the run.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

class Process {
public:
    struct Options {
        std::vector<std::string> argv;
        // "NAME=value" entries added to (or replacing those of) our own
        // environment.
        std::vector<std::string> environment;
        // Standard input: a file to read, a pipe that stays open until
        // CloseInput, or else /dev/null.
        std::string inputFile;
        bool inputPipe = false;
        // Standard output to a pipe we read; else /dev/null.
        bool captureOutput = true;
        // Standard error: appended to this file when one is named; else our
        // own, or /dev/null.
        std::string errorFile;
        bool showErrors = true;
        // A pipe whose write end the child holds as this descriptor number
        // (read with ReadExtraLine); -1 for none.
        int extraFd = -1;
    };

    struct Result {
        bool exited = false; // ended by itself, with a status
        int status = -1;
        bool timedOut = false;
        long peakKb = 0; // ru_maxrss of the child
        double cpuSeconds = 0; // its user and system time
        std::string output;
    };

    explicit Process(const Options& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // When it was started (CLOCK_MONOTONIC, ns), taken just before fork.
    std::int64_t StartedAt() const { return m_startedAt; }
    pid_t Pid() const { return m_pid; }

    // The next line of its output, without the LF; empty when the output
    // ends or the deadline passes first.
    std::string ReadLine(int timeoutMs);
    std::string ReadExtraLine(int timeoutMs);
    void CloseInput();
    // Reads the rest of the output and waits for the end; past the deadline
    // the child is killed.
    Result Wait(int timeoutMs);
    // Asks it to end (SIGTERM) and waits.
    void Terminate();

private:
    std::string ReadLineFrom(int fd, std::string& pending, int timeoutMs);

    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_output = -1;
    int m_input = -1;
    int m_extra = -1;
    std::string m_pending;
    std::string m_extraPending;
    std::string m_collected;
    std::int64_t m_startedAt = 0;
    bool m_waited = false;
};

// The key=value fields of a line of output.
std::map<std::string, std::string> Fields(const std::string& line);

// The directory of the running program.
std::string OwnDirectory();

} // namespace bench
