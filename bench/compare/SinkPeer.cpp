// The sink peer: takes what a sender sends, as fast as it can, until it has
// the expected number of bytes or the sender closes; then it closes too.
//
//   tl_sink_peer --expect N [--connect PORT]
//
// Without --connect it listens on 127.0.0.1 at a port the system picks and
// prints "port P" first. Last it prints (CLOCK_MONOTONIC, ns):
//   start=<connection up> first=<first byte> last=<last byte> bytes=<count>
//   hash=<FNV-1a of every byte, hexadecimal>

#include "Loopback.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::int64_t expect = -1;
    int connectPort = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--expect")
            expect = bench::ParseSize(argv[i + 1]);
        else if (option == "--connect")
            connectPort = std::stoi(argv[i + 1]);
    }
    if (expect < 0) {
        std::fprintf(stderr, "usage: tl_sink_peer --expect N [--connect PORT]\n");
        return 1;
    }

    int fd = bench::OpenPeerConnection(connectPort);

    std::int64_t start = bench::MonotonicNs();
    std::int64_t first = 0;
    std::int64_t last = start;
    std::int64_t total = 0;
    std::uint64_t hash = 14695981039346656037ull;
    std::vector<unsigned char> buffer(256 * 1024);
    while (total < expect) {
        ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        last = bench::MonotonicNs();
        if (first == 0)
            first = last;
        total += got;
        for (ssize_t i = 0; i < got; ++i)
            hash = (hash ^ buffer[static_cast<std::size_t>(i)]) * 1099511628211ull;
    }
    close(fd);
    std::printf("start=%" PRId64 " first=%" PRId64 " last=%" PRId64 " bytes=%" PRId64 " hash=%016" PRIx64 "\n", start,
        first, last, total, hash);
    return 0;
}
