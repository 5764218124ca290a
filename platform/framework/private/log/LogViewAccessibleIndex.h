#pragma once

// Where the characters of a log's displayed text lie in its bytes, for a
// screen reader that counts in characters (UTF-16 units) while the log counts
// in bytes. The displayed text is the bytes decoded as they are shown: CR
// shows as nothing, a valid UTF-8 sequence as its character (two units past
// U+FFFF), every other byte as one character.
//
// The index keeps the number of characters before the start of every block
// of kBlockBytes bytes, eight bytes a block (a ten-million-line log of 650 MB
// holds 10,000 of them), so that any question costs the counting of a block
// at most, whatever the log's size. It is counted lazily, front to back, and
// an edit forgets it from the edit on.

#include "text/EditBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace afx {

class LogCharacterIndex {
public:
    static constexpr size_t kBlockBytes = size_t { 1 } << 16;

    explicit LogCharacterIndex(const EditBuffer& buffer);

    // The text changed from byte from on (0: all of it).
    void Forget(size_t from);

    // The characters whose first byte lies before offset.
    std::uint64_t CharactersBefore(size_t offset);
    // The first byte of the character at index character (of a character's
    // second unit: of that character); the text's length past the last.
    size_t ByteOfCharacter(std::uint64_t character);
    std::uint64_t Count();

    // Counts up to blocks more blocks; TRUE once the whole text is counted.
    bool CountSome(size_t blocks);
    bool IsComplete() const { return m_totalKnown; }

private:
    // The start of the character that holds the byte at offset.
    size_t CharacterStart(size_t offset) const;
    // The length of the valid UTF-8 sequence at offset, or 0.
    int SequenceLength(size_t offset) const;
    // The characters whose first byte lies in [from, to).
    std::uint64_t CountRange(size_t from, size_t to) const;
    void CountBlocksTo(size_t block);

    const EditBuffer& m_buffer;
    // m_before[k]: the characters before byte k * kBlockBytes.
    std::vector<std::uint64_t> m_before;
    std::uint64_t m_total = 0;
    bool m_totalKnown = false;
};

} // namespace afx
