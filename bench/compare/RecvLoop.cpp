// The plain receiver: connects to 127.0.0.1:PORT and reads with blocking
// 1,024-byte recv calls until the peer closes, then closes. No event loop,
// no display: the floor of what reading 1,024 bytes at a time costs.
//
//   tl_recv_loop PORT

#include "Loopback.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tl_recv_loop PORT\n");
        return 1;
    }
    int fd = bench::ConnectLoopback(static_cast<unsigned short>(std::stoi(argv[1])));
    char buffer[1024];
    long long total = 0;
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
    }
    close(fd);
    std::printf("bytes=%lld peak_kb=%ld\n", total, bench::PeakResidentKb());
    return 0;
}
