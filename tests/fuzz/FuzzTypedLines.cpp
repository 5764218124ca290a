// The file of typed lines: whatever it holds reads without harm, at most the
// bound of lines, none longer than a line may be; what is read writes back
// to a file that reads as the same lines; and any lines written read back as
// they were.

#include "FuzzCheck.h"

#include "shell/SendViewHistory.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto lines = SendViewHistory::ReadFile(bytes)) {
        REQUIRE(lines->size() <= SendViewHistory::kMaxLines);
        for (const SendViewHistory::Line& line : *lines)
            REQUIRE(line.text.size() <= SendViewHistory::kMaxLineBytes && !line.bSecret);
        const auto again = SendViewHistory::ReadFile(SendViewHistory::WriteFile(*lines));
        REQUIRE(again && *again == *lines);
    }
    // The bytes as lines of their own, cut at each 0xFF.
    std::deque<SendViewHistory::Line> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\xff') {
            lines.push_back({ std::string(bytes.substr(start, i - start)), false });
            start = i + 1;
        }
    }
    const auto read = SendViewHistory::ReadFile(SendViewHistory::WriteFile(lines));
    // The newest of them, as many as a file keeps.
    while (lines.size() > SendViewHistory::kMaxLines)
        lines.pop_front();
    REQUIRE(read && *read == lines);
    return 0;
}
