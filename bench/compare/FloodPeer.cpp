// The flood peer: sends a receiver a fixed amount of data as fast as the
// receiver takes it, then ends its side and waits for the receiver to close.
//
//   tl_flood_peer --pattern lines|raw|bytes --bytes N [--connect PORT] [--tail TEXT] [--after TEXT]
//
// lines: 63 printable bytes and an LF each; raw: printable bytes, no LF;
// bytes: one byte a write, with Nagle's algorithm off so that each write
// leaves as a segment of its own. Without --connect the peer listens on
// 127.0.0.1 at a port the system picks and prints "port P" first. --tail
// sends TEXT and an LF after the flood (not counted in bytes): a text a
// receiver can wait for, which the flood's printable bytes never hold when
// it has a blank. --after waits until the receiver has sent TEXT before the
// flood begins, and counts the time from there.
//
// Last it prints one line of times (CLOCK_MONOTONIC, ns):
//   start=<connection up> sent=<last byte written> closed=<receiver's close
//   seen> bytes=<bytes written> early=<1 when the receiver closed first>

#include "Loopback.h"
#include "testing/FloodBytes.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Pattern { Lines, Raw, Bytes };

// The receiver has closed (or reset) its end: something to read that is an
// end of stream or an error. Data it sends is read and dropped.
bool ReceiverClosed(int fd)
{
    char scratch[4096];
    for (;;) {
        ssize_t got = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got > 0)
            continue;
        if (got == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

// Sends everything; false when the receiver closed first. sent counts what
// went out.
bool Flood(int fd, Pattern pattern, std::int64_t total, std::int64_t& sent)
{
    const std::string block = FloodBlock(pattern == Pattern::Lines);
    const std::size_t chunk = pattern == Pattern::Bytes ? 1 : block.size();
    while (sent < total) {
        std::size_t offset = static_cast<std::size_t>(sent % static_cast<std::int64_t>(block.size()));
        std::size_t length
            = std::min<std::size_t>({ chunk, block.size() - offset, static_cast<std::size_t>(total - sent) });
        ssize_t wrote = send(fd, block.data() + offset, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += wrote;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd watch { fd, POLLOUT | POLLIN, 0 };
        if (poll(&watch, 1, -1) < 0 && errno != EINTR)
            bench::Die("poll");
        if ((watch.revents & (POLLIN | POLLHUP | POLLERR)) && ReceiverClosed(fd))
            return false;
    }
    return true;
}

// The bytes, whole; false when the receiver closed first.
bool SendAll(int fd, const std::string& bytes, std::int64_t& sent)
{
    while (sent < static_cast<std::int64_t>(bytes.size())) {
        ssize_t wrote = send(fd, bytes.data() + sent, bytes.size() - static_cast<std::size_t>(sent), MSG_NOSIGNAL);
        if (wrote > 0)
            sent += wrote;
        else if (errno != EINTR)
            return false;
    }
    return true;
}

// Reads until what came holds text; false when the receiver closed first.
bool WaitFor(int fd, const std::string& text)
{
    std::string got;
    char buffer[4096];
    while (got.find(text) == std::string::npos) {
        ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

void WaitForClose(int fd)
{
    for (;;) {
        pollfd watch { fd, POLLIN, 0 };
        if (poll(&watch, 1, -1) < 0 && errno != EINTR)
            bench::Die("poll");
        if (ReceiverClosed(fd))
            return;
    }
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr,
        "usage: tl_flood_peer --pattern lines|raw|bytes --bytes N [--connect PORT] [--tail TEXT] [--after TEXT]\n");
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    Pattern pattern = Pattern::Lines;
    std::int64_t total = -1;
    int connectPort = 0;
    std::string tail;
    std::string after;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        std::string value = argv[i + 1];
        if (option == "--pattern" && value == "lines")
            pattern = Pattern::Lines;
        else if (option == "--pattern" && value == "raw")
            pattern = Pattern::Raw;
        else if (option == "--pattern" && value == "bytes")
            pattern = Pattern::Bytes;
        else if (option == "--bytes")
            total = bench::ParseSize(value);
        else if (option == "--connect")
            connectPort = std::stoi(value);
        else if (option == "--tail")
            tail = value + "\n";
        else if (option == "--after")
            after = value;
        else
            Usage();
    }
    if (total < 0 || argc % 2 == 0)
        Usage();

    int fd = bench::OpenPeerConnection(connectPort);
    if (pattern == Pattern::Bytes) {
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    if (!after.empty() && !WaitFor(fd, after))
        return 1;
    std::int64_t start = bench::MonotonicNs();
    std::int64_t count = 0;
    bool whole = Flood(fd, pattern, total, count);
    if (whole && !tail.empty()) {
        std::int64_t tailSent = 0;
        whole = SendAll(fd, tail, tailSent);
    }
    std::int64_t sent = bench::MonotonicNs();
    if (whole) {
        shutdown(fd, SHUT_WR);
        WaitForClose(fd);
    }
    std::int64_t closed = bench::MonotonicNs();
    close(fd);
    std::printf("start=%" PRId64 " sent=%" PRId64 " closed=%" PRId64 " bytes=%" PRId64 " early=%d\n", start, sent,
        closed, count, whole ? 0 : 1);
    return 0;
}
