/*
 * Opens TCP connections over the loopback interface and supplies the clock, memory figures, size
 * parsing and error exit that go with them. OpenPeerConnection either connects out through
 * ConnectLoopback, or chains ListenLoopback and AcceptOne with the port printed in between. Socket
 * failures end in Die, so callers get a usable descriptor and check nothing.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace bench {

std::int64_t MonotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast comes before the multiplication so that the product is 64 bits wide: 3 s and 5 ns
    // give 3000000005.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace {

sockaddr_in LoopbackAddress(unsigned short port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Finds the first line that begins with field, colon included, and lets atol skip the blanks and
// stop at the unit. Gives -1 when no line matches.
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0)
            return std::atol(line.c_str() + length);
    }
    return -1;
}

} // namespace

AcceptingListener::AcceptingListener(bool ipv6)
{
    m_listener = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in v4 {};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 v6 {};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    auto* name = ipv6 ? reinterpret_cast<sockaddr*>(&v6) : reinterpret_cast<sockaddr*>(&v4);
    socklen_t length = ipv6 ? sizeof v6 : sizeof v4;
    if (m_listener < 0 || ::bind(m_listener, name, length) != 0 || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, name, &length) != 0)
        Die(ipv6 ? "listening on ::1" : "listening on 127.0.0.1");
    m_port = ntohs(ipv6 ? v6.sin6_port : v4.sin_port);
    // The thread starts last, once m_listener and m_port are set, since it reads m_listener
    // without a lock.
    m_thread = std::thread([this] {
        for (;;) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0 && errno != EINTR)
                return;
            if (connection >= 0)
                ::close(connection);
        }
    });
}

AcceptingListener::~AcceptingListener()
{
    // Wakes the accept, which then fails.
    ::shutdown(m_listener, SHUT_RDWR);
    // Joined before the close, so that the thread can't call accept4 on a descriptor number that
    // has been given to something else.
    m_thread.join();
    ::close(m_listener);
}

int ListenLoopback(unsigned short* pPort)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        Die("socket");
    // Port 0 lets the system choose; getsockname below then overwrites address with the port it
    // chose.
    sockaddr_in address = LoopbackAddress(0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Die("bind 127.0.0.1:0");
    if (listen(listener, 1) != 0)
        Die("listen");
    socklen_t length = sizeof address;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Die("getsockname");
    *pPort = ntohs(address.sin_port);
    return listener;
}

int ConnectLoopback(unsigned short port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Die("socket");
    sockaddr_in address = LoopbackAddress(port);
    while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR)
            Die("connect 127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

int AcceptOne(int listener)
{
    int fd;
    while ((fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
        if (errno != EINTR)
            Die("accept");
    }
    // The listener is used up here; the caller must not use or close it again.
    close(listener);
    return fd;
}

int OpenPeerConnection(int connectPort)
{
    if (connectPort > 0)
        return ConnectLoopback(static_cast<unsigned short>(connectPort));
    unsigned short port = 0;
    int listener = ListenLoopback(&port);
    std::printf("port %u\n", port);
    // Stdout to a pipe is fully buffered, and AcceptOne blocks: without the flush the harness
    // would wait for the port while we wait for its connection.
    std::fflush(stdout);
    return AcceptOne(listener);
}

long ResidentKb()
{
    return StatusKb("VmRSS:");
}

long PeakResidentKb()
{
    return StatusKb("VmHWM:");
}

// Reads errno, so call it straight after the failing call, before anything else can change it.
void Die(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

std::int64_t ParseSize(const std::string& text)
{
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Only the first character after the number counts: 64k gives 64000 and 1.5M gives 1500000.
    switch (end && *end ? *end : ' ') {
    case 'k':
    case 'K':
        value *= 1e3;
        break;
    case 'm':
    case 'M':
        value *= 1e6;
        break;
    case 'g':
    case 'G':
        value *= 1e9;
        break;
    default:
        break;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace bench
