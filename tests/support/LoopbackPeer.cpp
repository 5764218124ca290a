/*
 * Plays one end of a TCP conversation from a queue of operations. The public methods append an
 * Operation under m_mutex and write to an eventfd, which wakes the poll loop in run() on the
 * peer's thread. startNext takes one operation at a time; an Accept or a Send can stay in hand
 * until acceptWaiting or writeWaiting ends it, while the others finish at once. m_nUnfinished
 * counts the operations queued or in hand, and idle() looks at nothing else. After a pass of the
 * loop the thread announces a step, which wakes waitWithoutEvents.
 */
#include "support/LoopbackPeer.h"

#include "testing/Testing.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Throws to the caller in the constructor and occupyBacklog. On the peer's thread nothing catches
// it, so a failure there ends the program.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("LoopbackPeer: ") + what + " failed");
}

// Wakes the waits without events: every peer's thread announces each step.
std::mutex& StepMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& StepTaken()
{
    static std::condition_variable taken;
    return taken;
}

void AnnounceStep()
{
    // Taking the mutex orders the step before a waiter's next look.
    {
        std::lock_guard lock(StepMutex());
    }
    StepTaken().notify_all();
}

// 127.0.0.1, or ::1, at the port (in host order); its length.
socklen_t LoopbackAddress(unsigned short port, bool ipv6, sockaddr_storage& storage)
{
    storage = {};
    if (ipv6) {
        auto& address6 = reinterpret_cast<sockaddr_in6&>(storage);
        address6.sin6_family = AF_INET6;
        address6.sin6_addr = in6addr_loopback;
        address6.sin6_port = htons(port);
        return sizeof address6;
    }
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return sizeof address;
}

} // namespace

std::string FreePort()
{
    LoopbackPeer probe;
    // The text is made while the probe still listens; its destructor then gives up the port.
    return std::to_string(probe.port());
}

LoopbackPeer::LoopbackPeer()
    : LoopbackPeer(Options {})
{
}

LoopbackPeer::LoopbackPeer(Options options)
{
    m_bIpv6 = options.ipv6;
    m_listener = ::socket(options.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    Check(m_listener >= 0, "socket");
    if (options.receiveBuffer > 0)
        // Set on the listener, so that accepted connections start with it and
        // announce a window that fits it.
        Check(
            ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer) == 0,
            "SO_RCVBUF");
    // The port stays 0, which lets bind choose a free one; getsockname below writes the chosen
    // port back into the same structure.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 address6 {};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    auto* name = options.ipv6 ? reinterpret_cast<sockaddr*>(&address6) : reinterpret_cast<sockaddr*>(&address);
    socklen_t length = options.ipv6 ? sizeof address6 : sizeof address;
    if (options.ipv6) {
        int only = 1;
        // This has to come before bind, as the option cannot be changed on a bound socket.
        Check(::setsockopt(m_listener, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) == 0, "IPV6_V6ONLY");
    }
    Check(::bind(m_listener, name, length) == 0, "bind");
    Check(::listen(m_listener, options.backlog) == 0, "listen");
    Check(::getsockname(m_listener, name, &length) == 0, "getsockname");
    m_port = ntohs(options.ipv6 ? address6.sin6_port : address.sin_port);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Check(m_wake >= 0, "eventfd");
    // The thread starts last, because run() uses the listener, the eventfd and the other members
    // from its first pass.
    m_thread = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer()
{
    // The flag is set before the wake, so the woken thread sees it and leaves its loop. The join
    // comes before the closes, so no descriptor goes while the thread still polls it. Operations
    // still queued by then are dropped.
    m_bStopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
    m_thread.join();
    if (m_connection >= 0)
        ::close(m_connection);
    if (m_occupier >= 0)
        ::close(m_occupier);
    ::close(m_listener);
    ::close(m_wake);
}

void LoopbackPeer::occupyBacklog()
{
    // A blocking socket on the caller's thread: connect returns when the system has completed the
    // handshake, without any accept.
    m_occupier = ::socket(m_bIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(m_occupier >= 0, "socket");
    sockaddr_storage address;
    const socklen_t length = LoopbackAddress(m_port, m_bIpv6, address);
    Check(::connect(m_occupier, reinterpret_cast<sockaddr*>(&address), length) == 0, "connect");
}

void LoopbackPeer::accept()
{
    queue({ Operation::Kind::Accept, {} });
}

void LoopbackPeer::connect(unsigned short port, bool ipv6)
{
    Operation operation { Operation::Kind::Connect, {} };
    operation.port = port;
    operation.ipv6 = ipv6;
    queue(std::move(operation));
}

void LoopbackPeer::send(std::string bytes)
{
    queue({ Operation::Kind::Send, { std::move(bytes) } });
}

void LoopbackPeer::sendSplit(std::string bytes, std::vector<std::size_t> offsets)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Offsets count from the start of bytes. "abcdef" cut at 2 and 4 gives "ab", "cd" and "ef". An
    // offset that is not past the last cut, or not before the end, is skipped: 4 and then 2 gives
    // "abcd" and "ef".
    for (std::size_t offset : offsets) {
        if (offset > start && offset < bytes.size()) {
            pieces.push_back(bytes.substr(start, offset - start));
            start = offset;
        }
    }
    pieces.push_back(bytes.substr(start));
    queue({ Operation::Kind::Send, std::move(pieces) });
}

void LoopbackPeer::sendRepeated(std::string block, std::size_t count)
{
    Operation operation { Operation::Kind::Send, { std::move(block) } };
    // The block is held once and sent over again by writeWaiting; a count of 0 completes without
    // sending.
    operation.rounds = count;
    queue(std::move(operation));
}

void LoopbackPeer::sendPaced(std::string bytes, int intervalMs)
{
    Operation operation { Operation::Kind::Send, {} };
    // One piece for each byte, so that the pause between pieces becomes a pause between bytes.
    for (char byte : bytes)
        operation.pieces.emplace_back(1, byte);
    operation.intervalMs = intervalMs;
    queue(std::move(operation));
}

void LoopbackPeer::sendUrgent(char byte)
{
    Operation operation { Operation::Kind::Send, { std::string(1, byte) } };
    operation.urgent = { true };
    queue(std::move(operation));
}

void LoopbackPeer::sendPieces(std::vector<Piece> pieces, int intervalMs)
{
    Operation operation { Operation::Kind::Send, {} };
    // The two lists run in parallel: the flag at an index belongs to the piece at the same index.
    for (Piece& piece : pieces) {
        operation.pieces.push_back(std::move(piece.bytes));
        operation.urgent.push_back(piece.urgent);
    }
    operation.intervalMs = intervalMs;
    queue(std::move(operation));
}

void LoopbackPeer::stopReading()
{
    queue({ Operation::Kind::StopReading, {} });
}

void LoopbackPeer::resumeReading()
{
    queue({ Operation::Kind::ResumeReading, {} });
}

void LoopbackPeer::readPaced(std::size_t bytes, int intervalMs)
{
    Operation operation { Operation::Kind::PaceReading, {} };
    operation.readBytes = bytes;
    operation.intervalMs = intervalMs;
    queue(std::move(operation));
}

void LoopbackPeer::halfClose()
{
    queue({ Operation::Kind::HalfClose, {} });
}

void LoopbackPeer::close()
{
    queue({ Operation::Kind::Close, {} });
}

void LoopbackPeer::reset()
{
    queue({ Operation::Kind::Reset, {} });
}

bool LoopbackPeer::idle() const
{
    return m_nUnfinished == 0;
}

std::string LoopbackPeer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::size_t LoopbackPeer::receivedSize() const
{
    std::lock_guard lock(m_mutex);
    return m_received.size();
}

bool LoopbackPeer::waitIdle(int timeoutMs) const
{
    return waitUntil([this] { return idle(); }, timeoutMs);
}

bool LoopbackPeer::waitIdleWithoutEvents(int timeoutMs) const
{
    return waitWithoutEvents([this] { return idle(); }, timeoutMs);
}

bool LoopbackPeer::waitWithoutEvents(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // done() runs with the step mutex held and wait_for releases it, so a step cannot be announced
    // unseen between the look and the wait.
    std::unique_lock lock(StepMutex());
    while (!done()) {
        // Once the time is up, one more look counts a change that came after the last one.
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        StepTaken().wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
}

bool LoopbackPeer::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    return AfxPumpUntil(done, timeoutMs);
}

void LoopbackPeer::queue(Operation operation)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(operation));
        // Raised under the lock that startNext needs to take the operation, so the thread cannot
        // count it down before it was counted up.
        ++m_nUnfinished;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
}

void LoopbackPeer::run()
{
    while (!m_bStopping) {
        // Runs through the operations that finish at once until one stays in hand or the queue is
        // empty. One queued after this look still ends the poll, since its write leaves the
        // eventfd readable.
        while (!m_bBusy && startNext()) { }
        // poll skips an entry whose descriptor is -1, so the listener and the connection keep
        // fixed places and are filled in only when they matter.
        pollfd items[3] = { { m_wake, POLLIN, 0 }, { -1, 0, 0 }, { -1, 0, 0 } };
        if (m_bBusy && m_current.kind == Operation::Kind::Accept)
            items[1] = { m_listener, POLLIN, 0 };
        // A paced send waits for its moment before it waits for room.
        int timeoutMs = -1;
        bool sending = m_bBusy && m_current.kind == Operation::Kind::Send;
        if (sending) {
            auto now = std::chrono::steady_clock::now();
            if (now < m_nextWrite) {
                sending = false;
                // Rounded up: 0.4 ms left becomes 1. Rounding down would give 0 and keep the loop
                // spinning until the moment came.
                timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(m_nextWrite - now).count());
            }
        }
        // So does a paced read.
        bool reading = m_bReading && !m_bClientClosed;
        if (reading && m_nReadBytes > 0) {
            auto now = std::chrono::steady_clock::now();
            if (now < m_nextRead) {
                reading = false;
                int untilRead
                    = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(m_nextRead - now).count());
                // The nearer moment wins: a send due in 30 ms and a read due in 10 make the poll
                // wait 10.
                timeoutMs = timeoutMs < 0 ? untilRead : std::min(timeoutMs, untilRead);
            }
        }
        if (m_connection >= 0) {
            short events = 0;
            if (reading)
                events |= POLLIN;
            if (sending)
                events |= POLLOUT;
            // A connection that is neither read nor written is not watched:
            // its hang-up would be reported again and again.
            if (events != 0)
                items[2] = { m_connection, events, 0 };
        }
        if (::poll(items, 3, timeoutMs) < 0) {
            Check(errno == EINTR, "poll");
            continue;
        }
        if (items[0].revents) {
            std::uint64_t count;
            // Reading sets the counter back to 0, however many wakes were added up; otherwise the
            // next poll would return at once.
            [[maybe_unused]] auto got = ::read(m_wake, &count, sizeof count);
        }
        if (items[1].revents)
            acceptWaiting();
        short ready = items[2].revents;
        if (reading && (ready & (POLLIN | POLLHUP | POLLERR)))
            readWaiting();
        // The second case is a paced send whose moment came during the poll, when room was not
        // being watched for. It tries to write straight away, and a full buffer only makes
        // writeWaiting return.
        if (m_connection >= 0 && (ready & (POLLOUT | POLLHUP | POLLERR)))
            writeWaiting();
        else if (m_connection >= 0 && m_bBusy && m_current.kind == Operation::Kind::Send && timeoutMs >= 0
            && std::chrono::steady_clock::now() >= m_nextWrite)
            writeWaiting();
        AnnounceStep();
    }
}

// Starts the next queued operation; false when there is none. Operations
// that complete at once are finished here.
bool LoopbackPeer::startNext()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return false;
        m_current = std::move(m_queue.front());
        m_queue.pop_front();
    }
    bool finished = true;
    switch (m_current.kind) {
    case Operation::Kind::Accept:
        if (m_connection >= 0)
            closeConnection(false);
        // Stays in hand until acceptWaiting has a connection.
        finished = false;
        break;
    case Operation::Kind::Connect:
        if (m_connection >= 0)
            closeConnection(false);
        connectTo(m_current.port, m_current.ipv6);
        break;
    case Operation::Kind::Send:
        m_nPiece = 0;
        m_nOffset = 0;
        m_nRound = 0;
        // A time point of zero lies in the past, so the first piece goes without a pause.
        m_nextWrite = {};
        // Without a connection the send counts as complete and its bytes are dropped, so that the
        // queue goes on.
        finished = m_connection < 0 || m_current.pieces.empty() || m_current.rounds == 0;
        break;
    case Operation::Kind::StopReading:
        m_bReading = false;
        break;
    case Operation::Kind::ResumeReading:
        m_bReading = true;
        // A size of 0 means unpaced reading, here and in readWaiting.
        m_nReadBytes = 0;
        break;
    case Operation::Kind::PaceReading:
        m_bReading = true;
        m_nReadBytes = m_current.readBytes;
        m_nReadIntervalMs = m_current.intervalMs;
        break;
    case Operation::Kind::HalfClose:
        if (m_connection >= 0)
            ::shutdown(m_connection, SHUT_WR);
        break;
    case Operation::Kind::Close:
        closeConnection(false);
        break;
    case Operation::Kind::Reset:
        closeConnection(true);
        break;
    }
    m_bBusy = !finished;
    // Counted down after the effect has taken place, so whoever sees idle() true sees the effect
    // too.
    if (finished)
        --m_nUnfinished;
    return true;
}

void LoopbackPeer::acceptWaiting()
{
    int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The listener does not block; when there is nothing to take after all, the Accept stays in
    // hand and the loop polls again.
    if (connection < 0)
        return;
    takeConnection(connection);
    m_bBusy = false;
    --m_nUnfinished;
}

void LoopbackPeer::connectTo(unsigned short port, bool ipv6)
{
    int connection = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(connection >= 0, "socket");
    sockaddr_storage address;
    socklen_t length = LoopbackAddress(port, ipv6, address);
    auto* name = reinterpret_cast<sockaddr*>(&address);
    // On loopback the system completes the handshake at once, accepted or
    // not, so a blocking connect does not hold the peer's thread.
    int result;
    do
        result = ::connect(connection, name, length);
    while (result < 0 && errno == EINTR);
    if (result < 0) {
        // The operation still completes, with no connection in place; later sends then complete
        // unsent.
        m_nConnectError = errno;
        ::close(connection);
        return;
    }
    Check(::getsockname(connection, name, &length) == 0, "getsockname");
    // Stored before takeConnection sets m_bConnected, so that a test that sees connected() finds
    // the port already there.
    m_nLocalPort = ntohs(
        ipv6 ? reinterpret_cast<sockaddr_in6*>(name)->sin6_port : reinterpret_cast<sockaddr_in*>(name)->sin_port);
    m_nConnectError = 0;
    // The loop relies on EAGAIN to stop reading and writing, so the socket must not block from
    // here on.
    Check(::fcntl(connection, F_SETFL, O_NONBLOCK) == 0, "O_NONBLOCK");
    takeConnection(connection);
}

void LoopbackPeer::takeConnection(int connection)
{
    int on = 1;
    // Each write leaves as a segment of its own.
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_connection = connection;
    // The flags of the last connection are cleared before the new one is announced. m_received is
    // kept and goes on growing.
    m_bClientClosed = false;
    m_bClientReset = false;
    m_bConnected = true;
}

void LoopbackPeer::writeWaiting()
{
    if (!m_bBusy || m_current.kind != Operation::Kind::Send)
        return;
    // Goes on from m_nPiece and m_nOffset, where the last call stopped.
    while (m_nPiece < m_current.pieces.size()) {
        const std::string& piece = m_current.pieces[m_nPiece];
        bool urgent = m_nPiece < m_current.urgent.size() && m_current.urgent[m_nPiece];
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the program.
        int flags = MSG_NOSIGNAL | (urgent ? MSG_OOB : 0);
        ssize_t sent = ::send(m_connection, piece.data() + m_nOffset, piece.size() - m_nOffset, flags);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return;
            // The client is gone; the rest cannot be sent.
            break;
        }
        m_nOffset += static_cast<std::size_t>(sent);
        // A short write means the buffer is full; the rest waits for the next POLLOUT.
        if (m_nOffset < piece.size())
            return;
        m_nOffset = 0;
        // With 2 pieces and 3 rounds, the index goes back to 0 after rounds 1 and 2. After the
        // third it stays at 2, which ends the loop. No pause follows the last piece.
        if (++m_nPiece == m_current.pieces.size() && ++m_nRound < m_current.rounds)
            m_nPiece = 0;
        if (m_current.intervalMs > 0 && m_nPiece < m_current.pieces.size()) {
            m_nextWrite = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_current.intervalMs);
            return;
        }
    }
    // Reached when all is sent and also when the connection broke, so a waitIdle does not hang on
    // a client that has gone.
    m_bBusy = false;
    --m_nUnfinished;
}

void LoopbackPeer::readWaiting()
{
    char buffer[65536];
    for (;;) {
        // Unpaced, the loop reads until the socket is empty. Paced, it takes one read of at most
        // m_nReadBytes and then sets the next moment.
        std::size_t most = m_nReadBytes > 0 ? std::min(m_nReadBytes, sizeof buffer) : sizeof buffer;
        ssize_t got = ::recv(m_connection, buffer, most, 0);
        if (got > 0) {
            std::lock_guard lock(m_mutex);
            m_received.append(buffer, static_cast<std::size_t>(got));
            if (m_nReadBytes == 0)
                continue;
            m_nextRead = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nReadIntervalMs);
            return;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // Set before m_bClientClosed, so that a test that sees clientClosed() can rely on
        // clientReset(). A read of 0 bytes is the FIN. run() then stops reading, as the end would
        // be reported without pause.
        m_bClientReset = got < 0 && errno == ECONNRESET;
        m_bClientClosed = true;
        return;
    }
}

void LoopbackPeer::closeConnection(bool abort)
{
    if (m_connection < 0)
        return;
    if (abort) {
        linger value { 1, 0 };
        ::setsockopt(m_connection, SOL_SOCKET, SO_LINGER, &value, sizeof value);
    }
    ::close(m_connection);
    // With -1 in place, a second close or reset does nothing and the loop no longer watches the
    // connection.
    m_connection = -1;
    m_bConnected = false;
}
