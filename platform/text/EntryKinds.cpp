/*
 * Keeps ranges in rising order, never empty or overlapping, by adding and cutting at the end.
 * Record first drops whatever lies at or past its start, and RangeAt's binary search relies on
 * that order.
 */
#include "text/EntryKinds.h"

#include <algorithm>
#include <utility>

namespace afx {

void EntryKinds::Record(std::size_t start, std::size_t end, int kind)
{
    if (kind == kNone || end <= start)
        return;
    ForgetFrom(start);
    if (!m_ranges.empty() && m_ranges.back().end == start && m_ranges.back().kind == kind) {
        m_ranges.back().end = end;
        return;
    }
    m_ranges.push_back({ start, end, kind });
}

void EntryKinds::ForgetFrom(std::size_t offset)
{
    while (!m_ranges.empty() && m_ranges.back().start >= offset)
        m_ranges.pop_back();
    // The range left starts before offset, so cutting it never leaves it empty.
    if (!m_ranges.empty() && m_ranges.back().end > offset)
        m_ranges.back().end = offset;
}

void EntryKinds::PutAfter(EntryKinds before, std::size_t length)
{
    before.ForgetFrom(length);
    // Going through Record joins equal kinds that meet at length.
    for (const Range& range : m_ranges)
        before.Record(range.start + length, range.end + length, range.kind);
    m_ranges = std::move(before.m_ranges);
}

std::optional<EntryKinds::Range> EntryKinds::RangeAt(std::size_t offset) const
{
    // Only the range before the first one starting past offset can hold it.
    auto after = std::upper_bound(
        m_ranges.begin(), m_ranges.end(), offset, [](std::size_t at, const Range& range) { return at < range.start; });
    if (after == m_ranges.begin() || offset >= std::prev(after)->end)
        return std::nullopt;
    return *std::prev(after);
}

int EntryKinds::KindAt(std::size_t offset) const
{
    std::optional<Range> range = RangeAt(offset);
    return range ? range->kind : kNone;
}

} // namespace afx
