#pragma once

// The bytes of a flood, the same in the tests and the benchmarks: printable
// and never a blank, so that a text with a blank in it is never among them.

#include <cstddef>
#include <string>

// 64 KiB of a flood; with lines, an LF ends every 64 bytes, so that the
// stream is one whole line after another across blocks.
inline std::string FloodBlock(bool lines)
{
    std::string block(64 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('!' + (i * 7 + i / 64) % 94);
    if (lines) {
        for (std::size_t i = 63; i < block.size(); i += 64)
            block[i] = '\n';
    }
    return block;
}
