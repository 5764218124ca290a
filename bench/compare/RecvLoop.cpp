// The plain receivers: connect to 127.0.0.1:PORT and read with blocking recv
// calls of SIZE bytes (1,024 unless told) until the peer closes, then close.
// No event loop, no display: the floor of what reading costs. With --keep,
// each recv copies its bytes straight to the end of one buffer that grows as
// it fills (doubling, as a vector does): the floor of a receiver that keeps
// every byte it gets.
//
//   tl_recv_loop PORT [--size SIZE] [--keep]

#include "Loopback.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tl_recv_loop PORT [--size SIZE] [--keep]\n");
        return 1;
    }
    std::size_t size = 1024;
    bool keep = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            size = std::strtoul(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
    }
    int fd = bench::ConnectLoopback(static_cast<unsigned short>(std::stoi(argv[1])));
    std::vector<char> scratch(size);
    char* kept = nullptr;
    std::size_t capacity = 0;
    long long total = 0;
    for (;;) {
        char* into = scratch.data();
        if (keep) {
            const std::size_t need = static_cast<std::size_t>(total) + size;
            if (need > capacity) {
                capacity = std::max(need, 2 * capacity);
                kept = static_cast<char*>(std::realloc(kept, capacity));
                if (!kept)
                    bench::Die("realloc");
            }
            into = kept + total;
        }
        ssize_t got = recv(fd, into, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
    }
    close(fd);
    std::printf("bytes=%lld peak_kb=%ld\n", total, bench::PeakResidentKb());
    std::free(kept);
    return 0;
}
