// The received-data splitter: pieces never hold an LF and are never empty,
// and together they are every other byte of the data, in order.

#include "exchange/SplitAtLineFeeds.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size > 4096 ? 4096 : size);
    std::string joined;
    int pieces = 0;
    SplitAtLineFeeds(bytes, length, [&](const char* piece, int pieceLength) {
        if (pieceLength <= 0 || piece < bytes || piece + pieceLength > bytes + length)
            std::abort();
        for (int i = 0; i < pieceLength; ++i) {
            if (piece[i] == '\n')
                std::abort();
        }
        joined.append(piece, static_cast<std::size_t>(pieceLength));
        ++pieces;
    });
    std::string expected;
    int runs = 0;
    bool inRun = false;
    for (int i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            inRun = false;
            continue;
        }
        if (!inRun)
            ++runs;
        inRun = true;
        expected += bytes[i];
    }
    if (joined != expected || pieces != runs)
        std::abort();
    return 0;
}
