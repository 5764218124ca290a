#pragma once

// When each piece of a log arrived: for every append that starts a line, the
// offset where it starts and the time, kept beside the bytes (never in them).
// An entry takes 7 bytes: its offset (4 bytes) and its time (3 bytes, up to
// about four and a half hours), each relative to its group of kGroupEntries
// entries; a new group starts when either would not fit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace afx {

class ArrivalTimes {
public:
    static constexpr size_t kGroupEntries = 4096;

    // Milliseconds since the epoch; never less than the last one recorded,
    // so that the times of a log only increase.
    void Record(size_t offset, std::int64_t msSinceEpoch);
    // Forgets the times of everything at or after offset.
    void ForgetFrom(size_t offset);
    void Clear();
    // Adds the times of a text that follows this one, its offsets moved on by
    // shift.
    void Append(const ArrivalTimes& later, size_t shift);

    // The time of the piece that holds offset: the last one recorded at or
    // before it; nothing before the first.
    std::optional<std::int64_t> TimeAt(size_t offset) const;
    size_t GetCount() const;
    // The memory the entries take.
    size_t GetBytesUsed() const;

private:
    struct Group {
        size_t offset = 0;
        std::int64_t ms = 0;
        size_t count = 0;
        std::unique_ptr<std::uint32_t[]> offsets;
        std::unique_ptr<std::uint8_t[]> times;

        size_t OffsetOf(size_t i) const { return offset + offsets[i]; }
        std::int64_t TimeOf(size_t i) const;
        void Put(size_t i, size_t at, std::int64_t when);
    };

    std::vector<Group> m_groups;
    std::int64_t m_lastMs = 0;
};

} // namespace afx
