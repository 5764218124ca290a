/*
 * Keeps the sent lines, moves a position through them for recall, and turns them into file text
 * and back. Older and Newer first store the pane's text through KeepShown, then step m_at and
 * return what Shown finds there. Add and SetLines change m_lines, and both drop the edits and the
 * draft and put m_at back at the draft, since m_edits is keyed by index and would point at the
 * wrong lines. WriteFile and ReadFile are static and touch none of this state.
 */
#include "shell/SendViewHistory.h"

#include <utility>

namespace {

constexpr std::string_view kFileHeader = "TarnLink typed lines 1";

} // namespace

void SendViewHistory::Add(std::string text, bool bSecret)
{
    m_edits.clear();
    m_draft.clear();
    if (text.size() <= kMaxLineBytes && (m_lines.empty() || m_lines.back().text != text)) {
        m_lines.push_back({ std::move(text), bSecret });
        if (m_lines.size() > kMaxLines)
            m_lines.pop_front();
    } else if (!m_lines.empty() && m_lines.back().text == text) {
        // The same line, typed again with a secret's rule or without.
        m_lines.back().bSecret = m_lines.back().bSecret || bSecret;
    }
    m_at = m_lines.size();
}

void SendViewHistory::SetLines(std::deque<Line> lines)
{
    m_lines = std::move(lines);
    m_edits.clear();
    m_draft.clear();
    m_at = m_lines.size();
}

// Text equal to the stored line drops its edit, so m_edits holds only real differences; the stored
// lines themselves are not changed by a walk.
void SendViewHistory::KeepShown(const std::string& shown)
{
    if (m_at == m_lines.size())
        m_draft = shown;
    else if (shown != m_lines[m_at].text)
        m_edits[m_at] = shown;
    else
        m_edits.erase(m_at);
}

std::string SendViewHistory::Shown() const
{
    if (m_at == m_lines.size())
        return m_draft;
    auto edit = m_edits.find(m_at);
    return edit != m_edits.end() ? edit->second : m_lines[m_at].text;
}

std::optional<std::string> SendViewHistory::Older(const std::string& shown)
{
    if (m_at == 0)
        return std::nullopt;
    KeepShown(shown);
    --m_at;
    return Shown();
}

std::optional<std::string> SendViewHistory::Newer(const std::string& shown)
{
    if (m_at >= m_lines.size())
        return std::nullopt;
    KeepShown(shown);
    ++m_at;
    return Shown();
}

std::string SendViewHistory::WriteFile(const std::deque<Line>& lines)
{
    std::string bytes(kFileHeader);
    bytes += '\n';
    for (const Line& line : lines) {
        // Skipped lines leave no mark in the file, which is why ReadFile can set the flag to false
        // for each line it reads.
        if (line.bSecret)
            continue;
        for (char ch : line.text) {
            switch (ch) {
            case '\\':
                bytes += "\\\\";
                break;
            case '\r':
                bytes += "\\r";
                break;
            case '\n':
                bytes += "\\n";
                break;
            case '\0':
                bytes += "\\0";
                break;
            default:
                bytes += ch;
            }
        }
        bytes += '\n';
    }
    return bytes;
}

std::optional<std::deque<SendViewHistory::Line>> SendViewHistory::ReadFile(std::string_view bytes)
{
    // The line feed right after the header is checked too, so a first line that merely begins with
    // the header is refused.
    if (!bytes.starts_with(kFileHeader) || bytes.substr(kFileHeader.size(), 1) != "\n")
        return std::nullopt;
    bytes.remove_prefix(kFileHeader.size() + 1);
    std::deque<Line> lines;
    // A line cut short (a file not written by the writer above) is no line.
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos)
            break;
        const std::string_view written = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        std::string text;
        bool whole = true;
        for (std::size_t i = 0; i < written.size() && whole; ++i) {
            if (written[i] != '\\') {
                text += written[i];
                continue;
            }
            // A backslash that ends the line reads as '?', which no case accepts. An unknown
            // escape drops that line alone; the lines after it are still read.
            const char escaped = i + 1 < written.size() ? written[++i] : '?';
            switch (escaped) {
            case '\\':
                text += '\\';
                break;
            case 'r':
                text += '\r';
                break;
            case 'n':
                text += '\n';
                break;
            case '0':
                text += '\0';
                break;
            default:
                whole = false;
            }
        }
        // The limit is on the decoded text, as in Add: 65536 line feeds take 131072 bytes in the
        // file and are still accepted.
        if (!whole || text.size() > kMaxLineBytes)
            continue;
        lines.push_back({ std::move(text), false });
        if (lines.size() > kMaxLines)
            lines.pop_front();
    }
    return lines;
}
