/*
 * Plays one scripted mail conversation on a thread of its own for a client under test. The
 * constructor has the socket listening and the port known before it starts the thread, so a client
 * may connect as soon as the object exists. The thread takes a single connection, waits out the
 * greeting delay and then answers command by command, while the test follows it through atomic
 * flags and a copy of the received bytes kept under a mutex.
 */
#include "support/MailPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

void SendAll(int fd, const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error return; a SIGPIPE
        // would end the whole test process.
        ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        at += static_cast<std::size_t>(sent);
    }
}

} // namespace

MailPeer::MailPeer(int greetingDelayMs)
    : m_greetingDelayMs(greetingDelayMs)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 4);
    // The address was bound with port 0, so the system chose one; getsockname reads it back.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

MailPeer::~MailPeer()
{
    // The flag goes up before the join, since run() ends early only by seeing it. The listener is
    // closed after the join because the thread may still be polling it.
    m_bStopping = true;
    m_thread.join();
    ::close(m_listener);
}

std::string MailPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void MailPeer::run()
{
    // Every wait is short, so that the peer notices when it is to stop.
    auto waitReadable = [this](int fd, int timeoutMs) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_bStopping) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd ready { fd, POLLIN, 0 };
            // Polls last 50 ms at most: a wait of 200 ms takes several, with m_bStopping looked at
            // between them.
            if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 50))) > 0)
                return true;
        }
        return false;
    };
    int connection = -1;
    while (!m_bStopping && connection < 0) {
        if (waitReadable(m_listener, 50))
            connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (connection < 0)
        return;
    // The screening: anything before the greeting ends the conversation.
    if (waitReadable(connection, m_greetingDelayMs)) {
        // A client that hangs up early counts too, as end-of-file also makes the socket readable.
        // The early bytes are not read, so received() stays empty. This flag is set before
        // m_bDone, so whoever sees done() finds dropped() settled.
        m_bDropped = true;
        ::close(connection);
        m_bDone = true;
        return;
    }
    SendAll(connection, kGreeting);
    std::string pending;
    while (!m_bStopping) {
        if (!waitReadable(connection, 50))
            continue;
        char buffer[4096];
        ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        {
            // Recorded before the reply goes out, so a client that has its answer finds its
            // command in received().
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(buffer, static_cast<std::size_t>(count));
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        // One read may hold several commands or part of one: "EHLO a\r\nQU" answers the EHLO and
        // keeps "QU" for the next read.
        for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 2);
            if (command.rfind("QUIT", 0) == 0) {
                SendAll(connection, "221 Bye\r\n");
                ::close(connection);
                m_bDone = true;
                return;
            }
            SendAll(connection, command.rfind("EHLO", 0) == 0 ? kEhloReply : "250 OK\r\n");
        }
    }
    ::close(connection);
    m_bDone = true;
}
