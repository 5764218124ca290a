// What reads show in the log: the input cut into reads of 1 to 1,024 bytes
// (their lengths drawn from its first byte), each read's pieces never empty,
// never holding an LF, each followed by CR LF, together every other byte of
// the read in order; and the LFs said to be there are exactly the LFs there.
// Joined, the same reads show every byte with each LF as CR LF, however the
// reads fall, and a line is left open exactly when the last byte is no LF.

#include "exchange/ReceivedPieces.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// The rule, read by read.
std::string Shown(const char* bytes, std::size_t length)
{
    std::string shown;
    std::string piece;
    for (std::size_t i = 0; i <= length; ++i) {
        if (i == length || bytes[i] == '\n') {
            if (!piece.empty())
                shown += piece + "\r\n";
            piece.clear();
            continue;
        }
        piece += bytes[i];
    }
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint32_t state = data[0];
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    ReceivedPieces pieces;
    ReceivedPieces joined;
    bool bLineOpen = false;
    std::string expected;
    for (std::size_t at = 0; at < length;) {
        state = state * 1103515245 + 12345;
        std::size_t read = 1 + (state >> 8) % ReceivedPieces::kMaxRead;
        if (read > length - at)
            read = length - at;
        pieces.AddRead(bytes + at, read);
        joined.AddJoined(bytes + at, read, bLineOpen);
        expected += Shown(bytes + at, read);
        at += read;
    }
    std::string expectedJoined;
    for (std::size_t i = 0; i < length; ++i)
        expectedJoined += bytes[i] == '\n' ? std::string("\r\n") : std::string(1, bytes[i]);
    if (bLineOpen != (length > 0 && bytes[length - 1] != '\n'))
        std::abort();
    for (const auto& [gathered, wanted] :
        { std::pair { &pieces, &expected }, std::pair { &joined, &expectedJoined } }) {
        const std::string shown(gathered->Data() ? gathered->Data() : "", gathered->Size());
        if (shown != *wanted)
            std::abort();
        std::size_t next = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] != '\n')
                continue;
            if (next >= gathered->LineFeeds().size() || gathered->LineFeeds()[next] != i)
                std::abort();
            ++next;
        }
        if (next != gathered->LineFeeds().size())
            std::abort();
    }
    return 0;
}
