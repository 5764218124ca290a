#include "text/FindText.h"

#include <algorithm>
#include <cstring>

namespace afx {

namespace {

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

unsigned char Fold(char ch)
{
    auto b = static_cast<unsigned char>(ch);
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// Finds every match in one contiguous piece of bytes, in order, until
// onMatch returns false; returns false when it was stopped.
class PieceMatcher {
public:
    explicit PieceMatcher(const FindQuery& query)
        : m_needle(query.bytes)
        , m_matchCase(query.matchCase)
    {
        // Horspool's skips over ASCII-folded bytes, both cases of a letter
        // skipping alike.
        const size_t n = m_needle.size();
        for (size_t& skip : m_skip)
            skip = n;
        for (size_t i = 0; i + 1 < n; ++i)
            m_skip[Fold(m_needle[i])] = n - 1 - i;
        for (int b = 'A'; b <= 'Z'; ++b)
            m_skip[b] = m_skip[b + ('a' - 'A')];
        for (char ch : m_needle)
            m_foldedNeedle += static_cast<char>(Fold(ch));
    }

    template <class OnMatch> bool Scan(const char* begin, const char* end, OnMatch&& onMatch) const
    {
        const size_t n = m_needle.size();
        while (static_cast<size_t>(end - begin) >= n) {
            const char* found;
            if (m_matchCase) {
                found = static_cast<const char*>(memmem(begin, static_cast<size_t>(end - begin), m_needle.data(), n));
                if (!found)
                    return true;
            } else {
                found = FindFolded(begin, end);
                if (!found)
                    return true;
            }
            if (!onMatch(found))
                return false;
            begin = found + 1;
        }
        return true;
    }

private:
    const char* FindFolded(const char* begin, const char* end) const
    {
        const size_t n = m_foldedNeedle.size();
        const char last = m_foldedNeedle[n - 1];
        for (const char* at = begin; static_cast<size_t>(end - at) >= n;) {
            const auto tail = static_cast<unsigned char>(at[n - 1]);
            if (static_cast<char>(Fold(static_cast<char>(tail))) == last) {
                size_t i = 0;
                while (i + 1 < n && static_cast<char>(Fold(at[i])) == m_foldedNeedle[i])
                    ++i;
                if (i + 1 >= n)
                    return at;
            }
            at += m_skip[tail];
        }
        return nullptr;
    }

    std::string_view m_needle;
    bool m_matchCase;
    std::string m_foldedNeedle;
    size_t m_skip[256];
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
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case '0':
            bytes += '\0';
            break;
        case '\\':
            bytes += '\\';
            break;
        case 'x': {
            int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return bytes;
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
