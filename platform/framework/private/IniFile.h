#pragma once

// An initialisation file held as its lines, so that rewriting it keeps the
// comments and the lines it does not understand where they were.
//
// Format, one item a line (a line ends with LF, or CR LF):
//   [section]    starts a section; a header without its closing bracket
//                still starts one, named by the rest of the line
//   key=value    an entry of the current section; the value is everything
//                after the first '=', blanks at either end included
//   ;comment     a comment, as is a blank line; any other line is kept and
//                means nothing
//
// A backslash escapes what the line format cannot hold: "\\" is a backslash,
// "\r" a CR and "\n" an LF; keys also write "\=" for '=' and a leading "\;"
// or "\[", section names "\]" for ']'. A backslash before anything else
// stands for itself. Values are byte strings, stored exactly as given.
//
// Section and key names match without regard to ASCII case or surrounding
// blanks, as in the profile of the window system this framework follows.
// Where a name occurs twice, the first occurrence wins.

#include <optional>
#include <string>
#include <vector>

namespace afx {

class IniFile {
public:
    static IniFile parse(const std::string& bytes);
    std::string serialize() const;

    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    // The keys of a section, each once, in the order they first occur.
    std::vector<std::string> keys(const std::string& section) const;
    void setValue(const std::string& section, const std::string& key, const std::string& value);
    void removeKey(const std::string& section, const std::string& key);
    void removeSection(const std::string& section);

private:
    enum class Kind { Section, Entry, Other };
    struct Line {
        Kind kind = Kind::Other;
        std::string text; // the line as read or written, without its line end
        std::string name; // the section's name or the entry's key, unescaped and trimmed
        std::string value;
        size_t valueStart = 0; // where the value begins in text
    };

    static Line parseLine(const std::string& text);
    // The index of the first entry of key in a section named section, or of
    // the end of the lines.
    size_t findEntry(const std::string& section, const std::string& key) const;
    // The index of the first header of section, or of the end of the lines.
    size_t findSection(const std::string& section) const;

    std::vector<Line> m_lines;
};

} // namespace afx
