#include "text/LineIndex.h"

#include <algorithm>
#include <new>

namespace afx {

size_t LineIndex::HighOf(size_t line) const
{
    if (m_steps.empty() || line < m_steps.front())
        return 0;
    return static_cast<size_t>(std::upper_bound(m_steps.begin(), m_steps.end(), line) - m_steps.begin());
}

size_t LineIndex::LineAt(size_t offset) const
{
    // The lines whose offsets share offset's high bits, then a search among
    // their low bits.
    const size_t high = offset >> 32;
    if (high > m_steps.size())
        return m_size - 1;
    size_t first = high == 0 ? 0 : m_steps[high - 1];
    size_t last = high < m_steps.size() ? m_steps[high] : m_size;
    const auto low = static_cast<std::uint32_t>(offset);
    while (first < last) {
        size_t middle = first + (last - first) / 2;
        if (Low(middle) <= low)
            first = middle + 1;
        else
            last = middle;
    }
    return first - 1;
}

void LineIndex::PushBackGrowing(size_t offset)
{
    Reserve(m_size + 1);
    const size_t high = offset >> 32;
    if (m_steps.size() < high)
        m_steps.resize(high, m_size);
    m_blocks[m_size >> kBlockBits][m_size & (kBlockSize - 1)] = static_cast<std::uint32_t>(offset);
    ++m_size;
}

void LineIndex::pop_back()
{
    --m_size;
    while (!m_steps.empty() && m_steps.back() >= m_size)
        m_steps.pop_back();
}

void LineIndex::ShrinkToFit()
{
    // A spare block stays for the next pushes.
    size_t blocks = (m_size + kBlockSize - 1) / kBlockSize + 1;
    if (m_blocks.size() <= blocks)
        return;
    m_blocks.resize(blocks);
    m_ownBlocks.resize(std::min(m_ownBlocks.size(), blocks));
    // A slab goes once none of its blocks is in use; a block of a slab lies
    // wholly in the last slab mapped, so the slabs kept are counted from the
    // blocks past the owned ones.
    const size_t slabBlocks = blocks > m_ownBlocks.size() ? blocks - m_ownBlocks.size() : 0;
    m_slabs.resize(std::min(m_slabs.size(), (slabBlocks + kBlocksPerSlab - 1) / kBlocksPerSlab));
}

void LineIndex::clear()
{
    m_blocks.clear();
    m_ownBlocks.clear();
    m_slabs.clear();
    m_mapSlab = nullptr;
    m_steps.clear();
    m_size = 0;
}

void LineIndex::AddBlock()
{
    // Whether blocks past the first few come from slabs is settled once, at
    // the first of them, so that the slabs always follow the owned blocks.
    if (m_blocks.size() == kOwnBlocks && m_ownBlocks.size() == kOwnBlocks) {
        const EditMemory& memory = GetEditMemory();
        m_mapSlab = memory.MapIndexSlab;
        m_unmapSlab = memory.UnmapSlab;
    }
    if (m_blocks.size() < kOwnBlocks || !m_mapSlab) {
        m_ownBlocks.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kBlockSize));
        m_blocks.push_back(m_ownBlocks.back().get());
        return;
    }
    const size_t inSlab = (m_blocks.size() - m_ownBlocks.size()) % kBlocksPerSlab;
    if (inSlab == 0) {
        m_slabs.reserve(m_slabs.size() + 1);
        char* slab = m_mapSlab(kSlabSize);
        if (!slab)
            throw std::bad_alloc();
        m_slabs.emplace_back(slab, SlabRelease { m_unmapSlab, kSlabSize });
    }
    m_blocks.push_back(reinterpret_cast<std::uint32_t*>(m_slabs.back().get()) + inSlab * kBlockSize);
}

void LineIndex::Reserve(size_t count)
{
    size_t blocks = (count + kBlockSize - 1) / kBlockSize;
    if (blocks > m_blocks.capacity())
        m_blocks.reserve(std::max(blocks, m_blocks.capacity() * 2));
    while (m_blocks.size() < blocks)
        AddBlock();
    // The high bits step up once every 4 GiB: room for a jump of 256 GiB,
    // more than one edit brings.
    if (m_steps.capacity() < m_steps.size() + 64)
        m_steps.reserve(m_steps.size() + 64);
}

void LineIndex::swap(LineIndex& other) noexcept
{
    m_blocks.swap(other.m_blocks);
    m_ownBlocks.swap(other.m_ownBlocks);
    m_slabs.swap(other.m_slabs);
    std::swap(m_mapSlab, other.m_mapSlab);
    std::swap(m_unmapSlab, other.m_unmapSlab);
    std::swap(m_size, other.m_size);
    m_steps.swap(other.m_steps);
}

} // namespace afx
