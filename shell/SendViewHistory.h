#pragma once

// The lines typed and sent in the input pane, for recall: the newest last, at
// most kMaxLines, a line the same as the newest not added again. A walk
// through them (Up and Down) starts at the text being typed, the draft, and
// comes back to it past the newest; a line edited on the way keeps its edit
// until the walk ends, when a line is sent.
//
// The lines can be kept in a file: those that carry no secret, oldest first,
// after a first line that names the format, one a line, with the backslash,
// CR, LF and NUL written as \\, \r, \n and \0 so that a line of several
// lines, or of any bytes, stays one.

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class SendViewHistory {
public:
    static constexpr std::size_t kMaxLines = 500;
    // A longer line is sent but not kept: recall is for lines, not files.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    struct Line {
        std::string text;
        // Kept for recall in this run, never written to the file.
        bool bSecret = false;

        bool operator==(const Line&) const = default;
    };

    // A line sent; ends the walk.
    void Add(std::string text, bool bSecret);
    // The lines of a file read, oldest first, in place of these; ends the walk.
    void SetLines(std::deque<Line> lines);
    const std::deque<Line>& Lines() const { return m_lines; }

    // shown is the pane's text now. Older: the line before the one shown (the
    // newest from the draft); nothing at the oldest. Newer: the line after,
    // or the draft past the newest; nothing at the draft.
    std::optional<std::string> Older(const std::string& shown);
    std::optional<std::string> Newer(const std::string& shown);

    static std::string WriteFile(const std::deque<Line>& lines);
    // The lines a file holds, at most kMaxLines of the newest; nothing when
    // it is no file of lines.
    static std::optional<std::deque<Line>> ReadFile(std::string_view bytes);

private:
    void KeepShown(const std::string& shown);
    std::string Shown() const;

    std::deque<Line> m_lines;
    // Where the walk stands: a line's index, or m_lines.size() at the draft.
    std::size_t m_at = 0;
    std::string m_draft;
    // The lines edited during the walk, by index.
    std::map<std::size_t, std::string> m_edits;
};
