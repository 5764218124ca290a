#include "support/ProcessState.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>

int OpenDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    // Less the descriptor of the listing itself.
    return count - 1;
}

bool IsCloseOnExec(int fd)
{
    int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

bool IsNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

double ProcessCpuMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

namespace {

// A "Name:   1234 kB" field of /proc/self/status, in bytes; -1 without it.
long long StatusBytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == name + ":") {
            long long kb = -1;
            status >> kb;
            return kb * 1024;
        }
    }
    return -1;
}

} // namespace

long long ResidentBytes()
{
    return StatusBytes("VmRSS");
}

long long PeakResidentBytes()
{
    return StatusBytes("VmHWM");
}

void ResetPeakResident()
{
    // Writing 5 resets the peak resident size of the process (Linux 4.0 on).
    std::ofstream("/proc/self/clear_refs") << "5";
}
