// The stall peer: a server that accepts and then never reads, so that a
// sender's bytes pile up in both systems' buffers and its sends would have
// to wait. It watches the connection without reading until it ends, and
// tells how.
//
//   tl_stall_peer [--seconds N]
//
// It listens on 127.0.0.1 at a port the system picks and prints "port P"
// first; last (CLOCK_MONOTONIC, ns) closed=<when the connection ended, 0 if
// it did not within N seconds, 60 unless given> reset=<1 when the sender
// reset it, 0 when it closed in order>.

#include "Loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    int seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--seconds")
            seconds = std::stoi(argv[i + 1]);
    }
    unsigned short port = 0;
    int listener = bench::ListenLoopback(&port);
    // A small window, so that the sender's queue fills soon.
    int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::printf("port %u\n", port);
    std::fflush(stdout);
    int fd = bench::AcceptOne(listener);

    // Neither a reset nor the sender's FIN needs a read to be seen: the one
    // raises an error, the other the end of the sending side.
    std::int64_t closed = 0;
    const std::int64_t deadline = bench::MonotonicNs() + static_cast<std::int64_t>(seconds) * 1000000000;
    while (closed == 0 && bench::MonotonicNs() < deadline) {
        pollfd item { fd, POLLRDHUP, 0 };
        int ready = ::poll(&item, 1, 1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (item.revents & (POLLERR | POLLHUP | POLLRDHUP)))
            closed = bench::MonotonicNs();
    }
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    close(fd);
    std::printf("closed=%" PRId64 " reset=%d\n", closed, error == ECONNRESET ? 1 : 0);
    return 0;
}
