// The find text's escapes and the finder: any text either parses or is
// refused; what parses comes back the same from its bytes written as escapes;
// and matching the bytes of the input's second half for those of its first
// agrees with a plain search, forward and back, with case and without.

#include "FuzzCheck.h"

#include "text/EditBuffer.h"
#include "text/FindText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string EscapeAll(std::string_view bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", byte);
        text += escape;
    }
    return text;
}

std::string Folded(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> parsed = afx::ParseFindText(input);
    if (parsed) {
        REQUIRE(parsed->size() <= input.size());
        REQUIRE(afx::ParseFindText(EscapeAll(*parsed)) == parsed);
    }
    REQUIRE(afx::ParseFindText(EscapeAll(input)) == std::string(input));

    // The first few bytes are the needle, the rest the text.
    if (size < 2)
        return 0;
    const size_t n = 1 + data[0] % 8;
    if (size < 1 + n)
        return 0;
    const std::string needle(input.substr(1, n));
    std::string text(input.substr(1 + n));
    // Across a boundary of the text's storage too.
    if (data[0] & 0x80)
        text.insert(0, 65536 - 3, 'a');
    afx::EditBuffer buffer;
    buffer.SetText(text);
    for (bool matchCase : { true, false }) {
        const std::string t = matchCase ? text : Folded(text);
        const std::string w = matchCase ? needle : Folded(needle);
        const afx::FindQuery query { needle, matchCase };
        size_t plain = t.find(w);
        REQUIRE(
            afx::FindForward(buffer, query, 0, text.size()) == (plain == std::string::npos ? afx::kNotFound : plain));
        plain = t.rfind(w);
        REQUIRE(
            afx::FindBackward(buffer, query, 0, text.size()) == (plain == std::string::npos ? afx::kNotFound : plain));
    }
    return 0;
}
