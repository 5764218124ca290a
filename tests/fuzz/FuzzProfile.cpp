// The profile reader: any bytes parse, and writing back what was read gives
// the same lines, each ended by an LF; a value set is read back exactly, from
// the rewritten text too; every other entry keeps its value; a removed key
// or section is gone.

#include "FuzzCheck.h"
#include "framework/private/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using afx::IniFile;

namespace {

// The lines of a file as a reader sees them, written back: cut at LF, one
// CR before the cut (or at the very end) taken off as part of the line end,
// each line then ended by an LF, or by CR LF when it ends in a CR of its own.
std::string Normalized(const std::string& text)
{
    std::string out;
    std::string line;
    auto endLine = [&] {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += line + (!line.empty() && line.back() == '\r' ? "\r\n" : "\n");
        line.clear();
    };
    for (char ch : text) {
        if (ch == '\n')
            endLine();
        else
            line += ch;
    }
    if (!line.empty())
        endLine();
    return out;
}

// Names match without regard to ASCII case or blanks at either end.
std::string NameKey(const std::string& name)
{
    std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    std::string key = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    for (char& ch : key) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(24);
    const std::string key = input.ConsumeRandomLengthString(24);
    const std::string value = input.ConsumeRandomLengthString(48);
    const std::string otherSection = input.ConsumeRandomLengthString(24);
    const std::string otherKey = input.ConsumeRandomLengthString(24);
    const std::string text = input.ConsumeRemainingBytesAsString();

    IniFile file = IniFile::parse(text);
    REQUIRE(file.serialize() == Normalized(text));

    const std::optional<std::string> other = file.value(otherSection, otherKey);
    const bool same = NameKey(section) == NameKey(otherSection) && NameKey(key) == NameKey(otherKey);
    file.setValue(section, key, value);
    REQUIRE(file.value(section, key) == value);
    IniFile reread = IniFile::parse(file.serialize());
    REQUIRE(reread.value(section, key) == value);
    if (!same)
        REQUIRE(reread.value(otherSection, otherKey) == other);
    // What was written reads back as it was written.
    REQUIRE(IniFile::parse(reread.serialize()).serialize() == reread.serialize());

    reread.removeKey(section, key);
    REQUIRE(!IniFile::parse(reread.serialize()).value(section, key));
    if (!same)
        REQUIRE(IniFile::parse(reread.serialize()).value(otherSection, otherKey) == other);
    reread.removeSection(section);
    REQUIRE(!IniFile::parse(reread.serialize()).value(section, otherKey));
    return 0;
}
