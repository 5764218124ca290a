#pragma once

// The offsets at which the lines of a text start, in order, four bytes a
// line however long the text: each entry keeps the low 32 bits of its
// offset, and the few lines at which the high bits step up (one every 4 GiB
// of text) are kept aside. Entries live in fixed blocks, so the index never
// moves as it grows, and Reserve makes room ahead for edits that must not
// fail half-way. Past its first few blocks, the index of a long text takes
// its blocks from slabs of the text's memory (EditMemory), which come with
// their pages already given, as the text's own bytes do.

#include "text/EditMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace afx {

class LineIndex {
public:
    size_t size() const { return m_size; }
    size_t operator[](size_t line) const { return (HighOf(line) << 32) | Low(line); }
    size_t back() const { return (*this)[m_size - 1]; }
    // The last line that starts at or before offset (the index is not empty
    // and its first entry is 0).
    size_t LineAt(size_t offset) const;

    // Offsets go in rising order. Throws std::bad_alloc when there is no
    // room and none was reserved.
    void push_back(size_t offset)
    {
        // A log grows by a push a line: the common push, into a block there
        // already and with the same high bits as the last, stays inline.
        if (m_size < (m_blocks.size() << kBlockBits) && (offset >> 32) == m_steps.size()) {
            m_blocks[m_size >> kBlockBits][m_size & (kBlockSize - 1)] = static_cast<std::uint32_t>(offset);
            ++m_size;
            return;
        }
        PushBackGrowing(offset);
    }
    // Keeps the room of the entries popped, until ShrinkToFit.
    void pop_back();
    void ShrinkToFit();
    void clear();
    // Room for count entries in all, so that pushing up to them cannot fail.
    void Reserve(size_t count);
    void swap(LineIndex& other) noexcept;

private:
    static constexpr unsigned kBlockBits = 14;
    static constexpr size_t kBlockSize = size_t { 1 } << kBlockBits;
    static constexpr size_t kOwnBlocks = 8;
    static constexpr size_t kSlabSize = size_t { 2 } << 20;
    static constexpr size_t kBlocksPerSlab = kSlabSize / (kBlockSize * sizeof(std::uint32_t));

    std::uint32_t Low(size_t line) const { return m_blocks[line >> kBlockBits][line & (kBlockSize - 1)]; }
    size_t HighOf(size_t line) const;
    void PushBackGrowing(size_t offset);
    // One block more; throws std::bad_alloc when there is no memory.
    void AddBlock();

    std::vector<std::uint32_t*> m_blocks;
    std::vector<std::unique_ptr<std::uint32_t[]>> m_ownBlocks;
    std::vector<Slab> m_slabs;
    char* (*m_mapSlab)(size_t size) = nullptr;
    void (*m_unmapSlab)(char* slab, size_t size) = nullptr;
    size_t m_size = 0;
    // m_steps[k]: the first line that starts at or past (k + 1) << 32.
    std::vector<size_t> m_steps;
};

} // namespace afx
