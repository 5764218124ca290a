#pragma once

// What reads from the peer show in the log: each read split at its LF bytes,
// every piece followed by CR LF. No piece is empty and none holds an LF;
// every other byte, CR and NUL included, is kept as it came. Each read is a
// run of pieces of its own, so a piece after a read's last LF ends there,
// whatever the next read brings.
//
// Or, with the reads joined, as the server's lines: each LF becomes CR LF,
// that of an empty line too, and the bytes after a read's last LF go in as
// they are, their line left open for the next read to go on.
//
// The pieces of several reads gather here, to go into the log in one
// append, with the places of the LFs among them, which the splitting found
// and the log's line index takes as they are.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ReceivedPieces {
public:
    // The most one read may bring.
    static constexpr std::size_t kMaxRead = 1024;

    // Adds the pieces of one read of at most kMaxRead bytes.
    void AddRead(const char* lpData, std::size_t nLength);
    // Adds one read of at most kMaxRead bytes to the server's lines:
    // bLineOpen says whether a line is open before it, and after it.
    void AddJoined(const char* lpData, std::size_t nLength, bool& bLineOpen);
    // Nothing gathered.
    void Clear();
    // Gives back memory beyond what one read needs, after a large gathering.
    void Trim();

    const char* Data() const { return m_pBytes.get(); }
    std::size_t Size() const { return m_nSize; }
    bool IsEmpty() const { return m_nSize == 0; }
    // The offset of every LF among the bytes, in order.
    const std::vector<std::uint32_t>& LineFeeds() const { return m_lineFeeds; }

private:
    // What one read takes at most: pieces of one byte between LFs take half
    // as much again as the read, and the last piece two bytes more.
    static constexpr std::size_t kMaxShown = kMaxRead * 3 / 2 + 2;

    void Reserve(std::size_t capacity);

    std::unique_ptr<char[]> m_pBytes;
    std::size_t m_nSize = 0;
    std::size_t m_nCapacity = 0;
    std::vector<std::uint32_t> m_lineFeeds;
};
