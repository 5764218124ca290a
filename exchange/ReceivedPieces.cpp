/*
 * Rewrites reads into one growing buffer with CR LF line ends and notes the offset of each LF it
 * writes. Both ways of adding first reserve room for the worst case, so their copy loops write
 * without checking the capacity. Clear keeps the memory for the next gathering, and Trim after it
 * can give a large buffer back.
 */
#include "exchange/ReceivedPieces.h"

#include "text/LineFeeds.h"

#include <algorithm>
#include <cstring>

void ReceivedPieces::AddRead(const char* lpData, std::size_t nLength)
{
    nLength = std::min(nLength, kMaxRead);
    // Reserve may move the buffer, so the pointer to it is taken only afterwards.
    Reserve(m_nSize + kMaxShown);
    char* out = m_pBytes.get();
    std::size_t size = m_nSize;
    std::size_t pieceStart = 0;
    const auto endPiece = [&](std::size_t pieceEnd) {
        if (pieceEnd == pieceStart)
            return; // an LF after an LF, or at the start: no piece
        std::memcpy(out + size, lpData + pieceStart, pieceEnd - pieceStart);
        size += pieceEnd - pieceStart;
        out[size++] = '\r';
        // Noted before the LF is written, so it is the LF's own offset: "a\n\nb" becomes
        // "a\r\nb\r\n" with LFs at 2 and 5.
        m_lineFeeds.push_back(static_cast<std::uint32_t>(size));
        out[size++] = '\n';
    };
    afx::ForEachLineFeed(lpData, nLength, [&](std::size_t lf) {
        endPiece(lf);
        pieceStart = lf + 1;
    });
    endPiece(nLength);
    m_nSize = size;
}

void ReceivedPieces::AddJoined(const char* lpData, std::size_t nLength, bool& bLineOpen)
{
    nLength = std::min(nLength, kMaxRead);
    // An LF alone becomes two bytes.
    Reserve(m_nSize + 2 * kMaxRead);
    char* out = m_pBytes.get();
    std::size_t size = m_nSize;
    std::size_t lineStart = 0;
    afx::ForEachLineFeed(lpData, nLength, [&](std::size_t lf) {
        std::memcpy(out + size, lpData + lineStart, lf - lineStart);
        size += lf - lineStart;
        out[size++] = '\r';
        m_lineFeeds.push_back(static_cast<std::uint32_t>(size));
        out[size++] = '\n';
        lineStart = lf + 1;
    });
    std::memcpy(out + size, lpData + lineStart, nLength - lineStart);
    size += nLength - lineStart;
    // Bytes after the last LF leave a line open, and a read ending in an LF closes it. An empty
    // read changes nothing.
    bLineOpen = lineStart < nLength || (lineStart == 0 && bLineOpen);
    m_nSize = size;
}

void ReceivedPieces::Clear()
{
    m_nSize = 0;
    m_lineFeeds.clear();
}

void ReceivedPieces::Trim()
{
    // Only an empty buffer is given up, as its bytes are not carried over.
    if (m_nSize == 0 && m_nCapacity > kMaxShown) {
        m_pBytes.reset();
        m_nCapacity = 0;
        m_lineFeeds = {};
    }
}

void ReceivedPieces::Reserve(std::size_t capacity)
{
    if (capacity <= m_nCapacity)
        return;
    // At least doubling keeps the copying small when many reads gather.
    capacity = std::max(capacity, m_nCapacity * 2);
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_nSize > 0)
        std::memcpy(bytes.get(), m_pBytes.get(), m_nSize);
    m_pBytes = std::move(bytes);
    m_nCapacity = capacity;
}
