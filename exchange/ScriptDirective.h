#pragma once

// Directives: comment lines of a script that pace it. A comment line whose
// second byte is '!' is one; to anything that reads scripts otherwise it is
// a comment like another.
//   ;!expect TEXT      wait until TEXT (the rest of the line, as it stands)
//                      has been received
//   ;!wait MS          pause MS milliseconds
//   ;!timeout SECONDS  the limit for the expects that follow (a decimal
//                      number of seconds, to the millisecond)
//   ;!starttls         start TLS on the connection, where TLS is offered

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ScriptDirective {
    enum Kind {
        notDirective, // a line that is no directive
        expect,
        wait,
        timeout,
        starttls,
        unknown, // a ";!" line naming no directive
        malformed, // a directive whose argument is wrong; text says how
    };

    Kind kind = notDirective;
    // expect: the bytes to wait for; malformed: what is wrong, in words.
    std::string text;
    // wait and timeout: milliseconds.
    std::uint64_t milliseconds = 0;
};

// The longest pause and the longest limit: a day.
constexpr std::uint64_t kLongestDirectiveMs = 24ull * 60 * 60 * 1000;

// Reads one script line (without its CR); bStartTls says whether ;!starttls
// is offered, and otherwise it is unknown.
ScriptDirective ParseScriptDirective(std::string_view line, bool bStartTls);

// A quick look through a script's bytes, fed in order, for a line that may
// be a directive: one whose first two bytes, LFs aside, are ";!". It never
// misses one; bytes after the last CR may give a false alarm. A script in
// which it finds none is sent as a script without directives.
class DirectiveScan {
public:
    void Feed(const char* bytes, std::size_t length);
    bool Found() const { return m_bFound; }
    // For a part of a file, looked through on its own: a ';' at its end may
    // have its '!' in the next part.
    bool FoundInPart() const { return m_bFound || m_bPending; }

private:
    // The last byte that was not an LF; a CR stands for the start too.
    char m_last = '\r';
    // A ';' began a line and the byte after it has not come yet.
    bool m_bPending = false;
    bool m_bFound = false;
};

// Looks through the bytes at offsets [begin, end) of the file at path, in
// parts at once on threads of their own, for a line that may be a directive
// (as DirectiveScan; a part's start counts as a line's start). A part that
// cannot be read counts as found: the full check decides.
bool MayHoldDirectives(const char* path, std::uint64_t begin, std::uint64_t end, unsigned parts);

