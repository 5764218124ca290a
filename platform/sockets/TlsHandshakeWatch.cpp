/*
 * Drives a TLS handshake from Qt's event loop. The constructor runs the first step, each notifier
 * activation runs another, and the message is posted once the handshake is done or has failed.
 */
#include "sockets/private/TlsHandshakeWatch.h"

#include "framework/Wnd.h"
#include "sockets/Sockets.h"

#include <QSocketNotifier>

namespace winsock {

TlsHandshakeWatch::TlsHandshakeWatch(int fd, TlsStream& stream, HWND hWnd, UINT message)
    : m_fd(fd)
    , m_stream(stream)
    , m_hWnd(hWnd)
    , m_nMessage(message)
    , m_pRead(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read))
    , m_pWrite(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write))
{
    // Step alone turns the notifiers on, according to what the handshake waits for.
    m_pRead->setEnabled(false);
    m_pWrite->setEnabled(false);
    QObject::connect(m_pRead.get(), &QSocketNotifier::activated, m_pRead.get(), [this] { Step(); });
    QObject::connect(m_pWrite.get(), &QSocketNotifier::activated, m_pWrite.get(), [this] { Step(); });
    Step();
}

TlsHandshakeWatch::~TlsHandshakeWatch() = default;

void TlsHandshakeWatch::Step()
{
    // Kept and restored, so that a step run by the event loop does not change the last error
    // others see.
    int error = WSAGetLastError();
    m_step = m_stream.Handshake(m_fd);
    bool going = m_step == TlsStream::Step::WantRead;
    m_pRead->setEnabled(going);
    m_pWrite->setEnabled(going && m_stream.OutputPending());
    WSASetLastError(error);
    if (!going)
        ::PostMessage(m_hWnd, m_nMessage, static_cast<WPARAM>(m_fd), 0);
}

} // namespace winsock
