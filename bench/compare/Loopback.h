#pragma once

// What the comparison programs share: loopback connections, a clock that
// every process on the machine reads alike, and the process's memory.

#include <cstdint>
#include <string>
#include <thread>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds. It is one clock for the whole machine, so
// a time taken in one process can be compared with a time taken in another.
std::int64_t MonotonicNs();

// A listening socket on 127.0.0.1 at a port the system picks; *pPort gets
// it. Exits the process on failure.
int ListenLoopback(unsigned short* pPort);
// A connected socket to 127.0.0.1:port. Exits the process on failure.
int ConnectLoopback(unsigned short port);
// Accepts one connection on the listener and closes the listener.
int AcceptOne(int listener);
// The peer's end of its one connection: connected out to connectPort, or,
// when that is 0, accepted on a listener whose port is printed first as
// "port N" for the harness.
int OpenPeerConnection(int connectPort);

// A listener on 127.0.0.1 (or ::1) at a port the system picks that accepts
// every connection and closes it at once, on a thread of its own, until it
// is destroyed. Exits the process on failure.
class AcceptingListener {
public:
    explicit AcceptingListener(bool ipv6);
    ~AcceptingListener();
    AcceptingListener(const AcceptingListener&) = delete;
    AcceptingListener& operator=(const AcceptingListener&) = delete;

    unsigned short Port() const { return m_port; }

private:
    int m_listener = -1;
    unsigned short m_port = 0;
    std::thread m_thread;
};

// The process's resident memory now and at its peak, in KiB (VmRSS and
// VmHWM of /proc/self/status).
long ResidentKb();
long PeakResidentKb();

// Prints what failed, with errno's text, and exits with status 2.
[[noreturn]] void Die(const std::string& what);

// Parses a byte count such as 1000000, 100M or 64k (decimal multiples, as
// the MB of MB/s).
std::int64_t ParseSize(const std::string& text);

} // namespace bench
