#pragma once

// Bytes of a watched stream socket taken from the system ahead of the
// application's recv calls.
//
// When a watched socket becomes readable, the library reads what the system
// holds, up to kCapacity bytes, in one call, and serves the application's
// reads from it. A stream read a kilobyte at a time then costs one system
// call for many reads, and the notifications know without asking the system
// whether data remains. A larger read of the system costs less for each
// byte, and an application that takes everything read ahead at each
// notification (FIONREAD) then gets fewer notifications too. The bytes are the head of the stream: what the system
// still holds follows them, so a read that wants more than is kept here takes
// the rest from the system, as a read would have without the buffer.
//
// Once the stream has started TLS, the bytes kept are the decrypted ones, and
// every read is served by the TLS layer.

#include "sockets/private/PosixSockets.h"

#include <cstddef>
#include <memory>

namespace winsock {

class TlsStream;

class ReadAhead {
public:
    static constexpr std::size_t kCapacity = 256 * 1024;

    bool IsEmpty() const;
    // How many bytes are kept, for reads to take without the system.
    std::size_t Available() const;
    // With TLS: its stream ended and every byte before the end was read.
    bool EndReached() const;
    // With TLS: records wait for the socket to take them.
    bool OutputPending() const;
    void FlushOutput(int fd);

    // Hands what is kept to TLS, which serves every read from now on.
    void StartTls(TlsStream* pTls);

    // Reads what the system holds, without waiting, into the empty buffer.
    // Returns the count, 0 at the end of the stream, or -1 with the last
    // error set.
    long Fill(int fd);

    // A read of the application from a buffer that is not empty: up to
    // length bytes, from here and then from the system when these run out
    // and no urgent byte waits; taken, or only copied when peeking. Returns
    // the count, at least 1. The system's part never waits, and a failure of
    // it is left to the next read, its error in *pLaterError (0 when none).
    long Read(int fd, char* buffer, std::size_t length, posix::MessageFlags flags, int* pLaterError);

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    TlsStream* m_pTls = nullptr;
};

} // namespace winsock
