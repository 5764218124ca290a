#include "framework/private/log/LogViewAccessibleIndex.h"

#include "framework/private/DisplayText.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace afx {
namespace {

// A UTF-8 sequence's bytes after its first one are at most this many: an
// edit can change how the bytes before it decode this far back.
constexpr size_t kLongestTail = 3;

// How many bytes of an eight-byte word are CR.
int CarriageReturns(std::uint64_t word)
{
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = word ^ 0x0D0D0D0D0D0D0D0DULL;
    // A byte of x is zero where the word held a CR; this marks exactly those.
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    return std::popcount(zero);
}

} // namespace

LogCharacterIndex::LogCharacterIndex(const EditBuffer& buffer)
    : m_buffer(buffer)
    , m_before { 0 }
{
}

void LogCharacterIndex::Forget(size_t from)
{
    const size_t keep = from >= kLongestTail ? (from - kLongestTail) / kBlockBytes + 1 : 1;
    if (m_before.size() > keep)
        m_before.resize(keep);
    m_totalKnown = false;
}

int LogCharacterIndex::SequenceLength(size_t offset) const
{
    const auto b0 = static_cast<unsigned char>(m_buffer.At(offset));
    if (b0 < 0x80)
        return 1;
    char bytes[kLongestTail + 1];
    const size_t count = std::min(sizeof bytes, m_buffer.GetLength() - offset);
    m_buffer.CopyOut(offset, count, bytes);
    return Utf8SequenceLength(bytes, count);
}

size_t LogCharacterIndex::CharacterStart(size_t offset) const
{
    // A continuation byte never starts a valid sequence, so a valid sequence
    // that starts up to three bytes back and reaches offset is the character
    // that holds it.
    for (size_t back = 1; back <= kLongestTail && back <= offset; ++back) {
        const size_t at = offset - back;
        if (static_cast<unsigned char>(m_buffer.At(at)) >= 0xC2 && static_cast<size_t>(SequenceLength(at)) > back)
            return at;
    }
    return offset;
}

std::uint64_t LogCharacterIndex::CountRange(size_t from, size_t to) const
{
    std::uint64_t count = 0;
    size_t pos = CharacterStart(from);
    // A character begun before from counts before it.
    if (pos < from)
        pos += static_cast<size_t>(SequenceLength(pos));
    while (pos < to) {
        size_t n = to - pos;
        const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.GetSpan(pos, n));
        size_t i = 0;
        while (i < n) {
            if (n - i >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p + i, sizeof word);
                if ((word & 0x8080808080808080ULL) == 0) {
                    count += static_cast<std::uint64_t>(8 - CarriageReturns(word));
                    i += 8;
                    continue;
                }
            }
            const unsigned char b = p[i];
            if (b < 0x80) {
                count += b != '\r';
                ++i;
                continue;
            }
            const int length = SequenceLength(pos + i);
            // Past U+FFFF a character takes two units.
            count += length == 4 ? 2 : 1;
            i += length == 0 ? 1 : static_cast<size_t>(length);
        }
        pos += i;
    }
    return count;
}

void LogCharacterIndex::CountBlocksTo(size_t block)
{
    const size_t length = m_buffer.GetLength();
    const size_t last = length / kBlockBytes;
    block = std::min(block, last);
    while (m_before.size() <= block) {
        const size_t k = m_before.size() - 1;
        m_before.push_back(m_before[k] + CountRange(k * kBlockBytes, (k + 1) * kBlockBytes));
    }
    if (m_before.size() - 1 == last && !m_totalKnown) {
        m_total = m_before[last] + CountRange(last * kBlockBytes, length);
        m_totalKnown = true;
    }
}

bool LogCharacterIndex::CountSome(size_t blocks)
{
    CountBlocksTo(m_before.size() - 1 + blocks);
    return m_totalKnown;
}

std::uint64_t LogCharacterIndex::CharactersBefore(size_t offset)
{
    offset = std::min(offset, m_buffer.GetLength());
    const size_t block = offset / kBlockBytes;
    CountBlocksTo(block);
    return m_before[block] + CountRange(block * kBlockBytes, offset);
}

std::uint64_t LogCharacterIndex::Count()
{
    if (!m_totalKnown)
        CountBlocksTo(m_buffer.GetLength() / kBlockBytes);
    return m_total;
}

size_t LogCharacterIndex::ByteOfCharacter(std::uint64_t character)
{
    const size_t length = m_buffer.GetLength();
    const size_t last = length / kBlockBytes;
    while (m_before.size() - 1 < last && m_before.back() <= character)
        CountBlocksTo(m_before.size());
    const size_t block
        = static_cast<size_t>(std::upper_bound(m_before.begin(), m_before.end(), character) - m_before.begin()) - 1;
    std::uint64_t counted = m_before[block];
    size_t pos = CharacterStart(block * kBlockBytes);
    if (pos < block * kBlockBytes)
        pos += static_cast<size_t>(SequenceLength(pos));
    while (pos < length) {
        const auto b = static_cast<unsigned char>(m_buffer.At(pos));
        int bytes = 1;
        std::uint64_t units = b != '\r';
        if (b >= 0x80) {
            const int sequence = SequenceLength(pos);
            bytes = sequence == 0 ? 1 : sequence;
            units = sequence == 4 ? 2 : 1;
        }
        if (counted + units > character)
            return pos;
        counted += units;
        pos += static_cast<size_t>(bytes);
    }
    return length;
}

} // namespace afx
