#pragma once

// A program run as a child process, as a user's shell runs it: its standard
// output and standard error taken whole, its exit status, within a deadline.

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
    // The exit status; -1 when the program did not exit by itself (killed by
    // a signal, or at the deadline).
    int status = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments after it, in this process's environment
// without the variables named in unset; standard input is /dev/null.
ChildResult RunChild(
    const std::vector<std::string>& argv, const std::vector<std::string>& unset = {}, int deadlineMs = 20000);
// The same; whileRunning runs on a thread of its own once the child has
// started, given its process id (to send it a signal, say), and the result
// waits for it too.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& unset, int deadlineMs,
    const std::function<void(int pid)>& whileRunning);
// The same; onError sees the whole standard error so far each time more of
// it comes, while the program runs (to start a client once a server says
// where it listens).
ChildResult RunChildWatchingErrors(const std::vector<std::string>& argv, const std::vector<std::string>& unset,
    int deadlineMs, const std::function<void(const std::string& err)>& onError);

// The variables that tell a program where a display is, and the toolkit's
// runtime folder: unset, a start finds no display at all.
std::vector<std::string> NoDisplayEnvironment();
