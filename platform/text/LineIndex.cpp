#include "text/LineIndex.h"

#include <algorithm>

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
    if (m_blocks.size() > blocks)
        m_blocks.resize(blocks);
}

void LineIndex::clear()
{
    m_blocks.clear();
    m_steps.clear();
    m_size = 0;
}

void LineIndex::Reserve(size_t count)
{
    size_t blocks = (count + kBlockSize - 1) / kBlockSize;
    if (blocks > m_blocks.size())
        m_blocks.reserve(std::max(blocks, m_blocks.size() * 3 / 2));
    while (m_blocks.size() < blocks)
        m_blocks.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kBlockSize));
    // The high bits step up once every 4 GiB: room for a jump of 256 GiB,
    // more than one edit brings.
    if (m_steps.capacity() < m_steps.size() + 64)
        m_steps.reserve(m_steps.size() + 64);
}

void LineIndex::swap(LineIndex& other) noexcept
{
    m_blocks.swap(other.m_blocks);
    std::swap(m_size, other.m_size);
    m_steps.swap(other.m_steps);
}

} // namespace afx
