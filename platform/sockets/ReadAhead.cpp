#include "sockets/private/ReadAhead.h"

#include "sockets/Sockets.h"
#include "sockets/private/TlsStream.h"

#include <algorithm>
#include <cstring>

namespace winsock {

bool ReadAhead::IsEmpty() const
{
    return m_pTls ? m_pTls->IsEmpty() : m_begin == m_end;
}

std::size_t ReadAhead::Available() const
{
    return m_pTls ? m_pTls->Available() : m_end - m_begin;
}

bool ReadAhead::EndReached() const
{
    return m_pTls && m_pTls->EndReached();
}

bool ReadAhead::OutputPending() const
{
    return m_pTls && m_pTls->OutputPending();
}

void ReadAhead::FlushOutput(int fd)
{
    if (m_pTls)
        m_pTls->Flush(fd);
}

void ReadAhead::StartTls(TlsStream* pTls)
{
    pTls->Feed(m_bytes.get() + m_begin, m_end - m_begin);
    m_begin = m_end = 0;
    m_pTls = pTls;
}

long ReadAhead::Fill(int fd)
{
    if (m_pTls)
        return m_pTls->Fill(fd);
    if (!m_bytes)
        m_bytes = std::make_unique_for_overwrite<char[]>(kCapacity);
    m_begin = m_end = 0;
    long got = posix::Receive(fd, m_bytes.get(), kCapacity, { .dontWait = true }, nullptr);
    if (got > 0)
        m_end = static_cast<std::size_t>(got);
    return got;
}

long ReadAhead::Read(int fd, char* buffer, std::size_t length, posix::MessageFlags flags, int* pLaterError)
{
    *pLaterError = 0;
    if (m_pTls)
        return m_pTls->Read(buffer, length, flags.peek);
    std::size_t kept = std::min(length, m_end - m_begin);
    bool all = kept == m_end - m_begin;
    std::memcpy(buffer, m_bytes.get() + m_begin, kept);
    if (!flags.peek)
        m_begin += kept;
    // The system's part never passes an urgent byte that waits: a read that
    // began at its place would, and the byte's notice would never come.
    if (kept == length || !all || posix::ProbeUrgent(fd) == posix::UrgentState::Waiting)
        return static_cast<long>(kept);
    // The rest from the system; what it says beyond the bytes is the next
    // read's news.
    int error = WSAGetLastError();
    flags.dontWait = true;
    long more = posix::Receive(fd, buffer + kept, length - kept, flags, nullptr);
    if (more < 0)
        *pLaterError = WSAGetLastError();
    WSASetLastError(error);
    return static_cast<long>(kept) + std::max(more, 0L);
}

} // namespace winsock
