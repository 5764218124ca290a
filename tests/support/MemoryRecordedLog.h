#pragma once

// A log in memory as the recorder reads it, made as the log pane makes one:
// appends of one writer after another make one range of that kind; an append
// that starts a line has the time it came. For the recorder's tests, its
// fuzzer and its benchmark, which build without the window.

#include "exchange/SessionRecorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

class MemoryRecordedLog final : public RecordedLog {
public:
    // Read hands the bytes on in pieces of at most nPiece bytes, as a text
    // kept in chunks does.
    explicit MemoryRecordedLog(std::size_t nPiece = 64 * 1024)
        : m_nPiece(std::max<std::size_t>(nPiece, 1))
    {
    }

    void Append(std::string_view bytes, Kind kind, std::int64_t ms)
    {
        if (bytes.empty())
            return;
        const std::size_t start = m_bytes.size();
        if (start == 0 || m_bytes.back() == '\n')
            m_times[start] = ms;
        m_bytes.append(bytes);
        if (!m_ranges.empty() && m_ranges.back().nKind == kind && m_ranges.back().nEnd == start)
            m_ranges.back().nEnd = m_bytes.size();
        else
            m_ranges.push_back({ start, m_bytes.size(), kind });
    }
    // What a clear leaves: nothing, and no kinds.
    void Clear()
    {
        m_bytes.clear();
        m_ranges.clear();
        m_times.clear();
    }

    std::size_t Length() const override { return m_bytes.size(); }
    std::optional<Range> RangeFrom(std::size_t nOffset) const override
    {
        auto range = std::upper_bound(m_ranges.begin(), m_ranges.end(), nOffset,
            [](std::size_t offset, const Range& candidate) { return offset < candidate.nEnd; });
        if (range == m_ranges.end())
            return std::nullopt;
        return *range;
    }
    void Read(std::size_t nStart, std::size_t nEnd, const std::function<void(std::string_view)>& onBytes) const override
    {
        for (std::size_t at = nStart; at < nEnd; at += m_nPiece)
            onBytes(std::string_view(m_bytes).substr(at, std::min(m_nPiece, nEnd - at)));
    }
    std::optional<std::int64_t> TimeAt(std::size_t nOffset) const override
    {
        auto after = m_times.upper_bound(nOffset);
        if (after == m_times.begin())
            return std::nullopt;
        return std::prev(after)->second;
    }

private:
    std::size_t m_nPiece;
    std::string m_bytes;
    std::vector<Range> m_ranges;
    std::map<std::size_t, std::int64_t> m_times;
};
