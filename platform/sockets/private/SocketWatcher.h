#pragma once

// The notifications of WSAAsyncSelect for one socket.
//
// One toolkit notifier per direction (data, urgent data, sending) watches the
// descriptor. Readiness is level-triggered, so each notifier is switched off
// as soon as it has reported and stays off until the library call that
// consumes the event (recv, accept, a blocked send) switches it on again:
// nothing is watched that has already been reported, and nothing spins.
//
// A connected stream socket reads ahead (ReadAhead.h): its data notifier is
// watched only while nothing read ahead is left, and a recv that leaves bytes
// there posts the next FD_READ itself, one at a time: none while one is still
// waiting in the queue. An FD_READ whose bytes were all read before its turn
// came (an application that reads on while FIONREAD says more is there) is
// dropped then, so that none ever finds nothing to read.

#include "sockets/Sockets.h"
#include "sockets/private/PosixSockets.h"

#include <memory>

class QSocketNotifier;

namespace winsock {

class ReadAhead;

class SocketWatcher {
public:
    // Whether this thread can watch sockets at all (it runs an event loop).
    static bool CanWatch();

    // Where the socket stands. The kernel cannot say whether a socket whose
    // connection broke was ever connected, so the library keeps track.
    enum class Phase { Idle, Connecting, Connected, Listening };

    // Starts watching; a socket that is connecting goes on to FD_CONNECT.
    // A stream socket's data is read ahead into *pAhead, which outlives the
    // watcher.
    SocketWatcher(SOCKET s, posix::Kind kind, HWND hWnd, UINT message, long events, Phase phase, ReadAhead* pAhead);
    ~SocketWatcher();
    SocketWatcher(const SocketWatcher&) = delete;
    SocketWatcher& operator=(const SocketWatcher&) = delete;

    HWND Window() const { return m_hWnd; }
    UINT Message() const { return m_nMessage; }
    long Events() const { return m_lEvents; }
    Phase CurrentPhase() const { return m_phase; }

    // The library calls that re-enable or redirect the watching.
    void ConnectStarted();
    void ListenStarted();
    void Received();
    void Accepted();
    void SendBlocked();
    // TLS records wait for the socket: they go out as it takes them.
    void OutputWaiting();

    // The urgent byte taken out of the stream, for recv with MSG_OOB; keep
    // leaves it for the next such call.
    bool TakeUrgent(char* byte, bool keep);

    // The error of a broken connection, found by the notifications or by a
    // call of the application; FD_CLOSE reports it.
    int ConnectionError() const { return m_nConnectionError; }
    void NoteConnectionError(int error) { m_nConnectionError = error; }

private:
    void EnterPhase(Phase phase);
    // Announces data: read ahead, or waiting in the system.
    void WatchData();
    void PostRead();
    void OnReadable();
    void OnStreamReadable();
    void OnUrgent();
    // Announces an urgent byte that waits, and watches for the next.
    void TakeWaitingUrgent();
    void OnWritable();
    void Post(long event, int error);

    SOCKET m_socket;
    posix::Kind m_kind;
    HWND m_hWnd;
    UINT m_nMessage;
    long m_lEvents;
    Phase m_phase = Phase::Idle;
    bool m_bClosed = false;
    bool m_bUrgentInline = false;
    bool m_bHasUrgent = false;
    // FD_WRITE is due when sending becomes possible; the same notifier also
    // sends TLS records that wait.
    bool m_bWriteWanted = false;
    bool m_bFlushing = false;
    char m_urgentByte = 0;
    int m_nConnectionError = 0;
    ReadAhead* m_pAhead;
    // While an FD_READ posted for bytes read ahead waits in the queue; the
    // message clears it when it goes, and goes only if bytes are left then.
    // It outlives the watcher, which tells it so when it goes.
    struct ReadNotice {
        bool waiting = false;
        const ReadAhead* pAhead = nullptr;
    };
    std::shared_ptr<ReadNotice> m_pReadNotice;
    std::unique_ptr<QSocketNotifier> m_pRead;
    std::unique_ptr<QSocketNotifier> m_pUrgent;
    std::unique_ptr<QSocketNotifier> m_pWrite;
};

} // namespace winsock
