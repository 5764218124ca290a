#include "text/FindText.h"

#include "text/TextEscapes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace afx {

namespace {

// ASCII letters of bytes[0, count) in lower case, into folded; 16 bytes a
// step where the processor has the instructions, since this pass is most of
// what a search that ignores case costs beyond one that does not.
void FoldInto(const char* bytes, size_t count, char* folded)
{
    size_t i = 0;
#if defined(__SSE2__)
    // A letter moved to the bottom of the signed range lies below -128 + 26.
    const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(v, shift), limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(folded + i), _mm_or_si128(v, _mm_and_si128(letter, caseBit)));
    }
#endif
    for (; i < count; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        folded[i] = static_cast<char>(static_cast<unsigned>(b - 'A') < 26U ? b + ('a' - 'A') : b);
    }
}

// Finds every match in one contiguous piece of bytes, in order, until
// onMatch returns false; returns false when it was stopped. Without matching
// case, the bytes are folded a block at a time (one small enough to stay in
// the processor's nearest cache) and searched as a case-matching search does,
// so that ignoring case costs a pass over the bytes more, never a comparison
// from the left at each place a match could end.
class PieceMatcher {
public:
    static constexpr size_t kFoldBlock = 16 * 1024;

    // A text without letters is found the same way whatever the case.
    explicit PieceMatcher(const FindQuery& query)
        : m_matchCase(query.matchCase || std::none_of(query.bytes.begin(), query.bytes.end(), [](char ch) {
            return static_cast<unsigned>((static_cast<unsigned char>(ch) | 0x20) - 'a') < 26U;
        }))
    {
        m_needle.resize(query.bytes.size());
        if (m_matchCase)
            m_needle = query.bytes;
        else
            FoldInto(query.bytes.data(), query.bytes.size(), m_needle.data());
    }

    template <class OnMatch> bool Scan(const char* begin, const char* end, OnMatch&& onMatch) const
    {
        if (m_matchCase)
            return ScanPlain(begin, end, begin, onMatch);
        const size_t n = m_needle.size();
        // Each block holds the matches that start in it; it is folded with
        // the n - 1 bytes after it, where they may end.
        const size_t total = static_cast<size_t>(end - begin);
        for (size_t at = 0; total >= n && at <= total - n; at += kFoldBlock) {
            const char* block = begin + at;
            const size_t starts = std::min(kFoldBlock, total - n + 1 - at);
            const size_t length = starts + n - 1;
            m_folded.resize(std::max(m_folded.size(), length));
            FoldInto(block, length, m_folded.data());
            if (!ScanPlain(m_folded.data(), m_folded.data() + length, block, onMatch))
                return false;
        }
        return true;
    }

private:
    // The matches in [begin, end), each reported at its place in origin.
    template <class OnMatch>
    bool ScanPlain(const char* begin, const char* end, const char* origin, OnMatch&& onMatch) const
    {
        const size_t n = m_needle.size();
        for (const char* at = begin; static_cast<size_t>(end - at) >= n;) {
            const auto* found = static_cast<const char*>(memmem(at, static_cast<size_t>(end - at), m_needle.data(), n));
            if (!found)
                return true;
            if (!onMatch(origin + (found - begin)))
                return false;
            at = found + 1;
        }
        return true;
    }

    bool m_matchCase;
    std::string m_needle;
    mutable std::string m_folded;
};

// Calls onMatch(offset) for every match that starts in [from, to), in order,
// until it returns false.
template <class OnMatch>
void ScanMatches(const EditBuffer& buffer, const FindQuery& query, size_t from, size_t to, OnMatch&& onMatch)
{
    const size_t n = query.bytes.size();
    const size_t length = buffer.GetLength();
    if (n == 0 || n > length)
        return;
    to = std::min(to, length - n + 1);
    const PieceMatcher matcher(query);
    std::string window;
    for (size_t pos = from; pos < to;) {
        size_t count = length - pos;
        const char* bytes = buffer.GetSpan(pos, count);
        const std::string_view span(bytes, count);
        const size_t spanEnd = pos + span.size();
        // Matches that lie wholly inside the span.
        const size_t insideEnd = std::min(spanEnd, to + n - 1);
        bool go = matcher.Scan(span.data(), span.data() + (insideEnd - pos),
            [&](const char* at) { return onMatch(pos + static_cast<size_t>(at - span.data())); });
        if (!go || spanEnd >= to + n - 1 || spanEnd >= length)
            return;
        // Matches that start in the span and end past it.
        const size_t windowStart = std::max(pos, spanEnd - std::min(spanEnd, n - 1));
        const size_t windowEnd = std::min({ spanEnd + n - 1, length, to + n - 1 });
        window = buffer.GetText(windowStart, windowEnd - windowStart);
        go = matcher.Scan(window.data(), window.data() + window.size(), [&](const char* at) {
            size_t offset = windowStart + static_cast<size_t>(at - window.data());
            return offset >= spanEnd || onMatch(offset);
        });
        if (!go)
            return;
        pos = spanEnd;
    }
}

} // namespace

std::optional<std::string> ParseFindText(std::string_view text)
{
    return ReadEscapes(text, OtherEscape::refused);
}

size_t FindForward(const EditBuffer& buffer, const FindQuery& query, size_t from, size_t to)
{
    size_t found = kNotFound;
    ScanMatches(buffer, query, from, to, [&](size_t offset) {
        found = offset;
        return false;
    });
    return found;
}

void FindAll(const EditBuffer& buffer, const FindQuery& query, size_t from, size_t to, size_t maxCount,
    std::vector<std::pair<size_t, size_t>>& matches)
{
    ScanMatches(buffer, query, from, to, [&](size_t offset) {
        matches.emplace_back(offset, offset + query.bytes.size());
        return matches.size() < maxCount;
    });
}

size_t FindBackward(const EditBuffer& buffer, const FindQuery& query, size_t from, size_t to)
{
    // Windows from the end back, each scanned forward for its last match.
    constexpr size_t kWindow = size_t { 4 } << 20;
    while (to > from) {
        const size_t start = to - std::min(kWindow, to - from);
        size_t found = kNotFound;
        ScanMatches(buffer, query, start, to, [&](size_t offset) {
            found = offset;
            return true;
        });
        if (found != kNotFound)
            return found;
        to = start;
    }
    return kNotFound;
}

} // namespace afx
