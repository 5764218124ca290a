/*
 * Keeps a sorted list of offsets and times in groups, each entry stored as small differences from
 * its group's first. Record is the one way in, for Append too, and keeps offsets strictly rising
 * and times from falling; TimeAt's binary searches rest on that order. No group is ever left
 * empty.
 */
#include "text/ArrivalTimes.h"

#include <algorithm>
#include <limits>

namespace afx {

namespace {

constexpr std::uint64_t kMaxOffsetDelta = std::numeric_limits<std::uint32_t>::max();
// The most three bytes hold: 16,777,215 ms.
constexpr std::int64_t kMaxTimeDelta = (std::int64_t { 1 } << 24) - 1;

} // namespace

std::int64_t ArrivalTimes::Group::TimeOf(size_t i) const
{
    const std::uint8_t* t = &times[i * 3];
    return ms + (std::int64_t { t[0] } | std::int64_t { t[1] } << 8 | std::int64_t { t[2] } << 16);
}

// Low byte first, as TimeOf reads it; the caller has checked that both differences fit.
void ArrivalTimes::Group::Put(size_t i, size_t at, std::int64_t when)
{
    offsets[i] = static_cast<std::uint32_t>(at - offset);
    const std::int64_t delta = when - ms;
    std::uint8_t* t = &times[i * 3];
    t[0] = static_cast<std::uint8_t>(delta);
    t[1] = static_cast<std::uint8_t>(delta >> 8);
    t[2] = static_cast<std::uint8_t>(delta >> 16);
}

void ArrivalTimes::Record(size_t offset, std::int64_t msSinceEpoch)
{
    std::int64_t ms = std::max(msSinceEpoch, m_lastMs);
    m_lastMs = ms;
    if (!m_groups.empty()) {
        Group& group = m_groups.back();
        if (group.count > 0 && offset <= group.OffsetOf(group.count - 1))
            return; // a time for that place is already there
        // Neither subtraction can go below zero, as offset is past the last entry and ms is at
        // least the group's.
        if (group.count < kGroupEntries && offset - group.offset <= kMaxOffsetDelta && ms - group.ms <= kMaxTimeDelta) {
            group.Put(group.count++, offset, ms);
            return;
        }
    }
    Group group;
    group.offset = offset;
    group.ms = ms;
    group.offsets = std::make_unique<std::uint32_t[]>(kGroupEntries);
    group.times = std::make_unique<std::uint8_t[]>(kGroupEntries * 3);
    group.Put(0, offset, ms);
    group.count = 1;
    m_groups.push_back(std::move(group));
}

void ArrivalTimes::ForgetFrom(size_t offset)
{
    while (!m_groups.empty() && m_groups.back().offset >= offset)
        m_groups.pop_back();
    if (m_groups.empty())
        return;
    Group& group = m_groups.back();
    // The group's first entry lies before offset and stays, so count ends at 1 or more. m_lastMs
    // is kept, so later times still cannot go back.
    while (group.count > 0 && group.OffsetOf(group.count - 1) >= offset)
        --group.count;
}

void ArrivalTimes::Clear()
{
    m_groups.clear();
}

void ArrivalTimes::Append(const ArrivalTimes& later, size_t shift)
{
    for (const Group& group : later.m_groups) {
        // An entry whose shifted offset is not past the last one here is dropped by Record.
        for (size_t i = 0; i < group.count; ++i)
            Record(group.OffsetOf(i) + shift, group.TimeOf(i));
    }
}

std::optional<std::int64_t> ArrivalTimes::TimeAt(size_t offset) const
{
    auto group = std::upper_bound(
        m_groups.begin(), m_groups.end(), offset, [](size_t at, const Group& g) { return at < g.offset; });
    if (group == m_groups.begin())
        return std::nullopt;
    --group;
    // Without the cap, a distance of 2^32 + 5 would be cut to 5 and find an early entry.
    const size_t delta = std::min<size_t>(offset - group->offset, kMaxOffsetDelta);
    const std::uint32_t* begin = group->offsets.get();
    // With entries at 0, 50 and 90, a delta of 60 stops at index 2, and one back is the entry at
    // 50.
    const std::uint32_t* entry = std::upper_bound(begin, begin + group->count, static_cast<std::uint32_t>(delta));
    return group->TimeOf(static_cast<size_t>(entry - begin) - 1);
}

size_t ArrivalTimes::GetCount() const
{
    size_t count = 0;
    for (const Group& group : m_groups)
        count += group.count;
    return count;
}

size_t ArrivalTimes::GetBytesUsed() const
{
    // Arrays are allocated whole, so a group with one entry counts 4096 * 7 = 28,672 bytes.
    return m_groups.capacity() * sizeof(Group) + m_groups.size() * kGroupEntries * (sizeof(std::uint32_t) + 3);
}

} // namespace afx
