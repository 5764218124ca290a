/*
 * Reads an initialisation file into a list of classified lines, looks entries up in it, edits it
 * and writes it back. Each line keeps its raw text beside the unescaped name and value: lookups
 * use the unescaped fields, while serialize writes only the raw text, so an edit has to change
 * both. A section is not an object of its own but the run of lines after a header, which the
 * lookups follow by walking the lines with a flag that each header sets or clears.
 */
#include "framework/private/IniFile.h"

#include <algorithm>

namespace afx {
namespace {

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

std::string trimmed(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

char lowered(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Only the given name is trimmed here, because parseLine has already trimmed the stored one.
// Letters outside A to Z have to match byte for byte.
bool sameName(const std::string& stored, const std::string& given)
{
    const std::string wanted = trimmed(given);
    return stored.size() == wanted.size()
        && std::equal(
            stored.begin(), stored.end(), wanted.begin(), [](char a, char b) { return lowered(a) == lowered(b); });
}

void appendEscaped(std::string& out, char ch)
{
    switch (ch) {
    case '\\':
        out += "\\\\";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\n':
        out += "\\n";
        break;
    default:
        out += ch;
    }
}

std::string escapeValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char ch : value)
        appendEscaped(out, ch);
    return out;
}

std::string escapeKey(const std::string& key)
{
    std::string out;
    // At the start of a line these two would turn the entry into a comment or a section header.
    // Further on they are harmless and stay bare: the key ";a;b" is written as "\;a;b".
    if (!key.empty() && (key.front() == ';' || key.front() == '['))
        out += '\\';
    for (char ch : key) {
        if (ch == '=')
            out += "\\=";
        else
            appendEscaped(out, ch);
    }
    return out;
}

std::string escapeSection(const std::string& section)
{
    std::string out;
    for (char ch : section) {
        if (ch == ']')
            out += "\\]";
        else
            appendEscaped(out, ch);
    }
    return out;
}

// Works from left to right and takes each escape as a pair, so two backslashes followed by an n
// give one backslash and an n, not a line feed. A backslash that ends the text, or stands before a
// character not listed here, is kept and the next character is read normally.
std::string unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch != '\\' || i + 1 == text.size()) {
            out += ch;
            continue;
        }
        char next = text[i + 1];
        switch (next) {
        case '\\':
        case '=':
        case ';':
        case '[':
        case ']':
            out += next;
            ++i;
            break;
        case 'r':
            out += '\r';
            ++i;
            break;
        case 'n':
            out += '\n';
            ++i;
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// The position of the first unescaped ch from start on, or npos.
size_t findUnescaped(const std::string& text, size_t start, char ch)
{
    for (size_t i = start; i < text.size(); ++i) {
        // Steps over the escaped character as well, so in "a\=b=c" the search for '=' passes index
        // 2 and returns 4.
        if (text[i] == '\\')
            ++i;
        else if (text[i] == ch)
            return i;
    }
    return std::string::npos;
}

} // namespace

// Classifies one line that has already lost its line end. A line that is neither header nor entry
// keeps the kind Other and only its raw text, which is enough to write it back unchanged.
IniFile::Line IniFile::parseLine(const std::string& text)
{
    Line line;
    line.text = text;
    size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    if (first == text.size() || text[first] == ';')
        return line;
    if (text[first] == '[') {
        size_t close = findUnescaped(text, first + 1, ']');
        line.kind = Kind::Section;
        line.name = trimmed(
            unescape(text.substr(first + 1, close == std::string::npos ? std::string::npos : close - first - 1)));
        return line;
    }
    size_t equals = findUnescaped(text, first, '=');
    if (equals == std::string::npos)
        return line;
    line.kind = Kind::Entry;
    line.name = trimmed(unescape(text.substr(first, equals - first)));
    // This is an offset into the raw text, not the unescaped one, so that setValue can replace the
    // value and leave the key as it was spelled.
    line.valueStart = equals + 1;
    line.value = unescape(text.substr(line.valueStart));
    return line;
}

IniFile IniFile::parse(const std::string& bytes)
{
    IniFile file;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        size_t length = end - start;
        // Only one CR belongs to the line end; a second one before it stays in the line's text. A
        // last line without an LF is treated the same way.
        if (length > 0 && bytes[end - 1] == '\r')
            --length;
        file.m_lines.push_back(parseLine(bytes.substr(start, length)));
        start = end + 1;
    }
    return file;
}

std::string IniFile::serialize() const
{
    std::string out;
    for (const Line& line : m_lines) {
        out += line.text;
        // A line that ends in a CR of its own keeps it: written with an LF
        // alone, that CR would be read as part of the line end.
        if (!line.text.empty() && line.text.back() == '\r')
            out += '\r';
        out += '\n';
    }
    return out;
}

size_t IniFile::findSection(const std::string& section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, section))
            return i;
    }
    return m_lines.size();
}

// Sections that share a name act as one: the walk goes on through later headers, so a key missing
// from the first such section is still found in the second.
size_t IniFile::findEntry(const std::string& section, const std::string& key) const
{
    bool inSection = false;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == Kind::Entry && sameName(line.name, key))
            return i;
    }
    return m_lines.size();
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const
{
    size_t at = findEntry(section, key);
    if (at == m_lines.size())
        return std::nullopt;
    return m_lines[at].value;
}

std::vector<std::string> IniFile::keys(const std::string& section) const
{
    std::vector<std::string> found;
    bool inSection = false;
    for (const Line& line : m_lines) {
        // Every header is tested, so a header of another name ends the section and a repeated one
        // resumes it.
        if (line.kind == Kind::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == Kind::Entry
            && std::none_of(
                found.begin(), found.end(), [&](const std::string& key) { return sameName(key, line.name); }))
            found.push_back(line.name);
    }
    return found;
}

void IniFile::setValue(const std::string& section, const std::string& key, const std::string& value)
{
    size_t at = findEntry(section, key);
    if (at < m_lines.size()) {
        Line& line = m_lines[at];
        // Everything up to and including the '=' is kept. With "Name = old" the value starts at 6,
        // so setting "new" gives "Name =new"; the blank after the '=' was part of the old value.
        line.text = line.text.substr(0, line.valueStart) + escapeValue(value);
        line.value = value;
        return;
    }
    // Parsing the escaped text fills in the name, the value and the value's offset just as reading
    // the file would, so a later setValue can rely on them.
    Line entry = parseLine(escapeKey(trimmed(key)) + "=" + escapeValue(value));
    size_t header = findSection(section);
    if (header < m_lines.size()) {
        // After the section's last entry, ahead of any comment that
        // introduces the next section.
        size_t insertAt = header + 1;
        // With a header at 4, entries at 5 and 6 and a comment at 7, the new entry goes in at 7
        // and the comment moves down. A section without entries gets it right below its header.
        for (size_t i = header + 1; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i) {
            if (m_lines[i].kind == Kind::Entry)
                insertAt = i + 1;
        }
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
        return;
    }
    // Sets the new section off with one blank line, unless the file is empty or already ends in
    // one.
    if (!m_lines.empty() && !trimmed(m_lines.back().text).empty())
        m_lines.push_back(parseLine(""));
    std::string sectionLine = "[";
    sectionLine += escapeSection(trimmed(section));
    sectionLine += ']';
    m_lines.push_back(parseLine(sectionLine));
    m_lines.push_back(entry);
}

// Removes every occurrence of the key, in repeated sections too. If only the first went, a later
// duplicate would become the value that lookups return.
void IniFile::removeKey(const std::string& section, const std::string& key)
{
    std::vector<Line> kept;
    bool inSection = false;
    for (Line& line : m_lines) {
        if (line.kind == Kind::Section)
            inSection = sameName(line.name, section);
        if (!(inSection && line.kind == Kind::Entry && sameName(line.name, key)))
            kept.push_back(std::move(line));
    }
    m_lines = std::move(kept);
}

// Drops the header and all lines up to the next header of another name, comments and unknown lines
// included, for each section of that name.
void IniFile::removeSection(const std::string& section)
{
    std::vector<Line> kept;
    bool inSection = false;
    for (Line& line : m_lines) {
        if (line.kind == Kind::Section)
            inSection = sameName(line.name, section);
        if (!inSection)
            kept.push_back(std::move(line));
    }
    m_lines = std::move(kept);
}

} // namespace afx
