#pragma once

// Finding the LF bytes of a text in one pass, 64 bytes at a step: a search
// from one LF to the next costs a call for every line, which is most of the
// work when lines are short.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace afx {

// Calls onLineFeed(offset) for each LF in bytes[0, count), in order.
template <class OnLineFeed> void ForEachLineFeed(const char* bytes, std::size_t count, OnLineFeed&& onLineFeed)
{
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; at + 64 <= count; at += 64) {
        const char* block = bytes + at;
        const auto mask = [&](int part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
                << (16 * part);
        };
        for (std::uint64_t found = mask(0) | mask(1) | mask(2) | mask(3); found != 0; found &= found - 1)
            onLineFeed(at + static_cast<std::size_t>(__builtin_ctzll(found)));
    }
#endif
    for (; at < count; ++at) {
        if (bytes[at] == '\n')
            onLineFeed(at);
    }
}

} // namespace afx
