#include "sockets/private/SocketWatcher.h"

#include "framework/MessageQueue.h"
#include "framework/Wnd.h"
#include "sockets/private/ReadAhead.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

namespace winsock {

namespace {

// Watching runs inside the event loop, between the application's calls; it
// must not change the error the application's last call left.
class LastErrorKept {
public:
    LastErrorKept()
        : m_nError(WSAGetLastError())
    {
    }
    ~LastErrorKept() { WSASetLastError(m_nError); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
    int m_nError;
};

std::unique_ptr<QSocketNotifier> MakeNotifier(
    SOCKET s, QSocketNotifier::Type type, void (SocketWatcher::*handler)(), SocketWatcher* watcher)
{
    auto notifier = std::make_unique<QSocketNotifier>(s, type);
    notifier->setEnabled(false);
    QObject::connect(
        notifier.get(), &QSocketNotifier::activated, notifier.get(), [watcher, handler] { (watcher->*handler)(); });
    return notifier;
}

} // namespace

bool SocketWatcher::CanWatch()
{
    return QAbstractEventDispatcher::instance() != nullptr;
}

SocketWatcher::SocketWatcher(
    SOCKET s, posix::Kind kind, HWND hWnd, UINT message, long events, Phase phase, ReadAhead* pAhead)
    : m_socket(s)
    , m_kind(kind)
    , m_hWnd(hWnd)
    , m_nMessage(message)
    , m_lEvents(events)
    , m_pAhead(pAhead)
    , m_pReadNotice(std::make_shared<ReadNotice>(ReadNotice { false, pAhead }))
{
    m_pRead = MakeNotifier(s, QSocketNotifier::Read, &SocketWatcher::OnReadable, this);
    m_pUrgent = MakeNotifier(s, QSocketNotifier::Exception, &SocketWatcher::OnUrgent, this);
    m_pWrite = MakeNotifier(s, QSocketNotifier::Write, &SocketWatcher::OnWritable, this);
    EnterPhase(phase);
}

SocketWatcher::~SocketWatcher()
{
    // A notice still queued is delivered as it was posted.
    m_pReadNotice->pAhead = nullptr;
}

void SocketWatcher::EnterPhase(Phase phase)
{
    m_phase = phase;
    bool connected = phase == Phase::Connected;
    if (connected && (m_lEvents & (FD_READ | FD_CLOSE)))
        WatchData();
    else
        m_pRead->setEnabled(phase == Phase::Listening && (m_lEvents & FD_ACCEPT));
    m_pUrgent->setEnabled(connected && (m_lEvents & FD_OOB) && m_kind == posix::Kind::Stream);
    // Sending is possible as soon as the socket is connected: one FD_WRITE.
    // While connecting, the same notifier tells when the attempt ends.
    m_bWriteWanted = connected && (m_lEvents & FD_WRITE);
    m_pWrite->setEnabled(m_bWriteWanted || m_bFlushing || phase == Phase::Connecting);
}

void SocketWatcher::ConnectStarted()
{
    m_bClosed = false;
    m_nConnectionError = 0;
    EnterPhase(Phase::Connecting);
}

void SocketWatcher::ListenStarted()
{
    EnterPhase(Phase::Listening);
}

void SocketWatcher::Received()
{
    if (m_phase != Phase::Connected || m_bClosed)
        return;
    if (m_lEvents & (FD_READ | FD_CLOSE))
        WatchData();
    if (m_bUrgentInline) {
        m_bUrgentInline = false;
        m_pUrgent->setEnabled(true);
    }
}

void SocketWatcher::Accepted()
{
    if (m_phase == Phase::Listening)
        m_pRead->setEnabled(m_lEvents & FD_ACCEPT);
}

void SocketWatcher::SendBlocked()
{
    if (m_phase == Phase::Connected && (m_lEvents & FD_WRITE)) {
        m_bWriteWanted = true;
        m_pWrite->setEnabled(true);
    }
}

void SocketWatcher::OutputWaiting()
{
    if (m_phase == Phase::Connected && !m_bClosed) {
        m_bFlushing = true;
        m_pWrite->setEnabled(true);
    }
}

bool SocketWatcher::TakeUrgent(char* byte, bool keep)
{
    if (!m_bHasUrgent)
        return false;
    *byte = m_urgentByte;
    m_bHasUrgent = keep;
    return true;
}

void SocketWatcher::WatchData()
{
    // A TLS stream can end (close_notify) while the connection stays open:
    // its end is known once its last byte is read.
    if (m_pAhead && m_pAhead->EndReached()) {
        m_pRead->setEnabled(false);
        m_bClosed = true;
        m_pUrgent->setEnabled(false);
        m_pWrite->setEnabled(false);
        Post(FD_CLOSE, m_nConnectionError);
        return;
    }
    // Bytes read ahead are announced at once; the system is watched again
    // only once they are gone.
    bool ahead = m_pAhead && !m_pAhead->IsEmpty();
    m_pRead->setEnabled(!ahead);
    if (ahead)
        PostRead();
}

void SocketWatcher::PostRead()
{
    if ((m_lEvents & FD_READ) && !m_pReadNotice->waiting) {
        m_pReadNotice->waiting = true;
        afx::PostTrackedMessage(m_hWnd, m_nMessage, static_cast<WPARAM>(m_socket), WSAMAKESELECTREPLY(FD_READ, 0),
            [pNotice = m_pReadNotice] {
                pNotice->waiting = false;
                return !pNotice->pAhead || !pNotice->pAhead->IsEmpty();
            });
    }
}

void SocketWatcher::OnReadable()
{
    LastErrorKept kept;
    m_pRead->setEnabled(false);
    if (m_phase == Phase::Listening) {
        Post(FD_ACCEPT, 0);
        return;
    }
    if (m_phase != Phase::Connected || m_bClosed)
        return;
    if (m_pAhead) {
        OnStreamReadable();
        return;
    }
    posix::ReadProbe probe = posix::ProbeRead(m_socket, m_kind);
    switch (probe.state) {
    case posix::ReadState::Data:
        Post(FD_READ, 0);
        break;
    case posix::ReadState::Empty:
        // Woken with nothing to read after all; watch on.
        m_pRead->setEnabled(true);
        break;
    case posix::ReadState::Broken:
        m_nConnectionError = probe.error;
        [[fallthrough]];
    case posix::ReadState::End:
        // Only reached once every byte has been read: the kernel hands out
        // queued data before it reports the end or the error.
        m_bClosed = true;
        m_pUrgent->setEnabled(false);
        m_pWrite->setEnabled(false);
        Post(FD_CLOSE, m_nConnectionError);
        break;
    }
}

void SocketWatcher::OnStreamReadable()
{
    if (!m_pAhead->IsEmpty()) {
        PostRead();
        return;
    }
    // An urgent byte that waits is taken first: a read that began at its
    // place in the stream would pass over it, and its notice never come.
    if (m_pUrgent->isEnabled()) {
        m_pUrgent->setEnabled(false);
        TakeWaitingUrgent();
    }
    long got = m_pAhead->Fill(m_socket);
    if (got > 0) {
        PostRead();
        return;
    }
    if (got < 0 && (WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAENOTCONN)) {
        // Woken with nothing to read after all; watch on.
        m_pRead->setEnabled(true);
        return;
    }
    // The end, or the error of a broken connection, which the read consumed:
    // the system tells either only once every byte has been read.
    if (got < 0)
        m_nConnectionError = WSAGetLastError();
    m_bClosed = true;
    m_pUrgent->setEnabled(false);
    m_pWrite->setEnabled(false);
    Post(FD_CLOSE, m_nConnectionError);
}

void SocketWatcher::OnUrgent()
{
    LastErrorKept kept;
    m_pUrgent->setEnabled(false);
    if (m_phase != Phase::Connected || m_bClosed)
        return;
    TakeWaitingUrgent();
}

void SocketWatcher::TakeWaitingUrgent()
{
    switch (posix::ProbeUrgent(m_socket)) {
    case posix::UrgentState::None:
        m_pUrgent->setEnabled(true);
        return;
    case posix::UrgentState::Broken:
        // The data notifier reports the end of the connection.
        return;
    case posix::UrgentState::Waiting:
        break;
    }
    // The kernel signals an urgent byte until it is read, so it is taken out
    // of the stream now and kept for recv(MSG_OOB); the next urgent byte
    // then signals afresh.
    char byte;
    if (posix::Receive(m_socket, &byte, 1, { .outOfBand = true }, nullptr) == 1) {
        m_urgentByte = byte;
        m_bHasUrgent = true;
        Post(FD_OOB, 0);
        m_pUrgent->setEnabled(true);
    } else if (WSAGetLastError() == WSAEINVAL) {
        // SO_OOBINLINE: the byte stays in the stream and signals until it is
        // read, so watching resumes only at the next recv.
        m_bUrgentInline = true;
        Post(FD_OOB, 0);
    }
}

void SocketWatcher::OnWritable()
{
    LastErrorKept kept;
    m_pWrite->setEnabled(false);
    if (m_phase == Phase::Connecting) {
        int error = posix::TakeError(m_socket);
        Post(FD_CONNECT, error);
        if (error != 0) {
            EnterPhase(Phase::Idle);
            return;
        }
        EnterPhase(Phase::Connected);
        // EnterPhase watches for FD_WRITE again, which then follows FD_CONNECT.
        return;
    }
    if (m_phase != Phase::Connected)
        return;
    if (m_bFlushing) {
        m_pAhead->FlushOutput(m_socket);
        m_bFlushing = m_pAhead->OutputPending();
        if (m_bFlushing) {
            m_pWrite->setEnabled(true);
            return;
        }
    }
    if (m_bWriteWanted) {
        m_bWriteWanted = false;
        Post(FD_WRITE, 0);
    }
}

void SocketWatcher::Post(long event, int error)
{
    if (m_lEvents & event)
        ::PostMessage(m_hWnd, m_nMessage, static_cast<WPARAM>(m_socket),
            WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error)));
}

} // namespace winsock
