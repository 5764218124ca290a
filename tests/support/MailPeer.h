#pragma once

// A mail server that screens early talkers, on 127.0.0.1 at a port the
// system picks: it accepts one connection, and drops it if anything arrives
// before its greeting, which it sends greetingDelayMs after accepting. Then
// it answers EHLO with a two-line 250 reply, any other command with
// "250 OK", and QUIT with "221 Bye" before it closes. It runs on a thread of
// its own.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class MailPeer {
public:
    explicit MailPeer(int greetingDelayMs = 200);
    ~MailPeer();
    MailPeer(const MailPeer&) = delete;
    MailPeer& operator=(const MailPeer&) = delete;

    unsigned short port() const { return m_port; }
    // The conversation is over: the peer closed the connection, or dropped it.
    bool done() const { return m_bDone; }
    // It dropped the client for talking before the greeting.
    bool dropped() const { return m_bDropped; }
    // Everything the client sent.
    std::string received() const;

    static constexpr const char* kGreeting = "220 tarn.test ESMTP\r\n";
    static constexpr const char* kEhloReply = "250-tarn.test\r\n250 SIZE 1000\r\n";

private:
    void run();

    int m_listener = -1;
    unsigned short m_port = 0;
    int m_greetingDelayMs;
    std::atomic<bool> m_bDone = false;
    std::atomic<bool> m_bDropped = false;
    std::atomic<bool> m_bStopping = false;
    mutable std::mutex m_mutex;
    std::string m_received;
    std::thread m_thread;
};
