#pragma once

// The far end of a TCP connection for tests: a listener on 127.0.0.1 (or
// ::1) at a port the system chooses, which then plays its part of the conversation on
// a thread of its own, so that the test's thread can run the event loop (and
// with it the client's notifications) meanwhile. It can also be the client
// end: connect takes the place of accept, and the conversation goes on the
// same way.
//
// Every operation is queued and returns at once; the peer's thread performs
// them one after another, in the order given, each once the one before it is
// complete. Wait for their effects with waitIdle or waitUntil. While a
// connection is up the peer reads everything that arrives, unless told to
// stop, and records it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A port on 127.0.0.1 where nothing listens: a listener took it and let it
// go.
std::string FreePort();

class LoopbackPeer {
public:
    struct Options {
        // SO_RCVBUF of the connections, so that a peer that stops reading
        // holds back a client's sends early; 0 keeps the system's size.
        int receiveBuffer = 0;
        // Connections the listener queues before any is accepted.
        int backlog = 4096;
        // Listens on ::1 (IPv6 only) instead of 127.0.0.1.
        bool ipv6 = false;
    };

    LoopbackPeer();
    explicit LoopbackPeer(Options options);
    // Ends the thread and closes the listener and any connection.
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // The listening port, in host byte order.
    unsigned short port() const { return m_port; }

    // Accepts the next connection, waiting for one to arrive; a connection
    // still open is closed first.
    void accept();
    // Connects as a client to a listener on 127.0.0.1 (::1 with ipv6) at the
    // port, in place of an accept; a connection still open is closed first.
    // connectError says why, when it fails.
    void connect(unsigned short port, bool ipv6 = false);
    // Sends the bytes in one write (a client that is slow to read may still
    // find them in its buffer in parts).
    void send(std::string bytes);
    // Sends the bytes in pieces, one write each, cut at the given offsets.
    void sendSplit(std::string bytes, std::vector<std::size_t> offsets);
    // Sends the block count times over, as one stream, without holding all
    // of it at once: a flood. It ends early when the client goes.
    void sendRepeated(std::string block, std::size_t count);
    // Sends the bytes one a write, intervalMs apart: a slow service.
    void sendPaced(std::string bytes, int intervalMs);
    // Sends one urgent byte (out of band).
    void sendUrgent(char byte);
    // Sends the pieces one write each, intervalMs apart; an urgent piece goes
    // out of band, which makes its last byte the urgent one.
    struct Piece {
        std::string bytes;
        bool urgent = false;
    };
    void sendPieces(std::vector<Piece> pieces, int intervalMs);
    // Stops reading, so that what the client sends piles up in the kernel's
    // buffers; resumeReading takes it all in again.
    void stopReading();
    void resumeReading();
    // Reads at most bytes at a time, intervalMs apart: a slow but steady
    // reader, until resumeReading.
    void readPaced(std::size_t bytes, int intervalMs);
    // Ends the peer's sending side (a FIN); the peer still reads.
    void halfClose();
    // Closes the connection in an orderly way.
    void close();
    // Aborts the connection: SO_LINGER with a time of 0, then close, which
    // sends a reset.
    void reset();

    // With a backlog of 0: makes one connection to the listener, which is
    // never accepted and fills its queue, so that the listener drops the SYN
    // of the next: a connect to it hangs. Call it before any accept.
    void occupyBacklog();

    // Every queued operation is complete.
    bool idle() const;
    // A connection is up: accepted and not yet closed or reset by the peer.
    bool connected() const { return m_bConnected; }
    // The other side has ended (the client's, or the server's for a peer that
    // connected): its FIN or its reset reached the peer.
    bool clientClosed() const { return m_bClientClosed; }
    // For a peer that connected: the port its connection came from, and the
    // system's error (errno) when it could not connect; 0 for none.
    unsigned short localPort() const { return m_nLocalPort; }
    int connectError() const { return m_nConnectError; }
    // The client's side ended with a reset, not a FIN.
    bool clientReset() const { return m_bClientReset; }
    // Everything received on the connections so far.
    std::string received() const;
    std::size_t receivedSize() const;

    // Runs the event loop until every queued operation is complete.
    bool waitIdle(int timeoutMs = 5000) const;
    // The same without running the event loop: what the peer sent is then
    // all waiting for the client, untouched, when this returns true.
    bool waitIdleWithoutEvents(int timeoutMs = 5000) const;
    // Runs the event loop until done() holds or the time is up; true when it
    // held.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
    // The same without running the event loop, from any thread. Every step
    // of any peer wakes the wait; what changes elsewhere (a socket's queues
    // in the kernel) is looked at again every millisecond.
    static bool waitWithoutEvents(const std::function<bool()>& done, int timeoutMs = 5000);

private:
    struct Operation {
        enum class Kind {
            Accept,
            Connect,
            Send,
            StopReading,
            ResumeReading,
            PaceReading,
            HalfClose,
            Close,
            Reset
        } kind;
        std::vector<std::string> pieces; // for Send: one write each
        std::vector<bool> urgent {}; // for Send: which pieces go out of band; none when empty
        std::size_t rounds = 1; // for Send: the pieces, this many times over
        int intervalMs = 0; // for Send: the pause after each piece; for PaceReading, after each read
        std::size_t readBytes = 0; // for PaceReading
        unsigned short port = 0; // for Connect
        bool ipv6 = false; // for Connect
    };

    void queue(Operation operation);
    void run();
    bool startNext();
    void acceptWaiting();
    void connectTo(unsigned short port, bool ipv6);
    void takeConnection(int connection);
    void writeWaiting();
    void readWaiting();
    void closeConnection(bool abort);

    int m_listener = -1;
    int m_wake = -1;
    int m_occupier = -1;
    bool m_bIpv6 = false;
    unsigned short m_port = 0;

    // Shared with the peer's thread.
    mutable std::mutex m_mutex;
    std::deque<Operation> m_queue;
    std::string m_received;
    std::atomic<int> m_nUnfinished = 0;
    std::atomic<bool> m_bConnected = false;
    std::atomic<bool> m_bClientClosed = false;
    std::atomic<bool> m_bClientReset = false;
    std::atomic<bool> m_bStopping = false;
    std::atomic<unsigned short> m_nLocalPort = 0;
    std::atomic<int> m_nConnectError = 0;

    // The peer's thread only.
    int m_connection = -1;
    bool m_bReading = true;
    // A paced reader reads this much at most, no earlier than m_nextRead.
    std::size_t m_nReadBytes = 0;
    int m_nReadIntervalMs = 0;
    std::chrono::steady_clock::time_point m_nextRead {};
    bool m_bBusy = false; // the operation in hand is waiting (Accept, Send)
    Operation m_current {};
    std::size_t m_nPiece = 0;
    std::size_t m_nOffset = 0;
    std::size_t m_nRound = 0;
    // A paced send writes its next piece no earlier than this.
    std::chrono::steady_clock::time_point m_nextWrite {};

    std::thread m_thread;
};
