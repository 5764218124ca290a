#pragma once

// Who wrote each part of a text: ranges of bytes, each with the kind its
// writer named when it appended them (a number the text's owner gives
// meaning to: a received piece, an echo, a status line ...), kept beside the
// bytes as the arrival times are, never in them. Bytes that came otherwise
// (a file opened, the user's typing) have no recorded kind. Appends of one
// kind that follow each other make one range, so that a flood of received
// lines costs a range, not an entry a line.

#include <cstddef>
#include <optional>
#include <vector>

namespace afx {

class EntryKinds {
public:
    static constexpr int kNone = -1;

    // Bytes [start, end) of one writer.
    struct Range {
        std::size_t start = 0;
        std::size_t end = 0;
        int kind = kNone;
    };

    // Bytes [start, end), at the end of what is recorded, came from a writer
    // of this kind; kNone records nothing.
    void Record(std::size_t start, std::size_t end, int kind);
    // Forgets the kinds of everything at or after offset.
    void ForgetFrom(std::size_t offset);
    // The bytes these kinds are of now follow length bytes, whose kinds are
    // before's (a text put back in front).
    void PutAfter(EntryKinds before, std::size_t length);
    void Clear() { m_ranges.clear(); }

    // The range that holds offset, or nothing when the byte's kind was not
    // recorded.
    std::optional<Range> RangeAt(std::size_t offset) const;
    int KindAt(std::size_t offset) const;

    // Every range, in order; bytes between them have no kind.
    const std::vector<Range>& Ranges() const { return m_ranges; }

private:
    std::vector<Range> m_ranges;
};

} // namespace afx
