#pragma once

// Directives: comment lines of a script that pace it. A comment line whose
// second byte is '!' is one; to anything that reads scripts otherwise it is
// a comment like another.
//   ;!expect TEXT      wait until TEXT (the rest of the line after one blank)
//                      has been received
//   ;!fail TEXT        from here on, TEXT arriving stops the script as a
//                      failure; ;!fail alone forgets every such text
//   ;!wait MS          pause MS milliseconds
//   ;!timeout SECONDS  the limit for the expects that follow (a decimal
//                      number of seconds, to the millisecond)
//   ;!starttls         start TLS on the connection, where TLS is offered
//   ;!send TEXT        send TEXT as a line, followed by the line end: for a
//                      line that a script line cannot hold (a CR, an LF, a
//                      first ';')
//   ;!ask PROMPT       the whole line comes from the user when the script
//                      runs, asked for with PROMPT: a line that must not be
//                      written down (a password)
// The texts of expect, fail and send hold escapes for any byte, as the find
// bar's: \r, \n, \t, \0, \xHH (two hex digits) and \\ for a backslash; a
// backslash before anything else stays a backslash.

#include "text/TextEscapes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ScriptDirective {
    enum Kind {
        notDirective, // a line that is no directive
        expect,
        fail,
        wait,
        timeout,
        starttls,
        send,
        ask,
        unknown, // a ";!" line naming no directive
        malformed, // a directive whose argument is wrong; text says how
    };

    Kind kind = notDirective;
    // expect and fail: the bytes to look for, their escapes read (empty for
    // a fail that forgets the texts); send: the bytes to send; ask: the
    // prompt, as it stands; malformed: what is wrong, in words.
    std::string text;
    // wait and timeout: milliseconds.
    std::uint64_t milliseconds = 0;
};

// The longest pause and the longest limit: a day.
constexpr std::uint64_t kLongestDirectiveMs = 24ull * 60 * 60 * 1000;

// Reads one script line (without its line end); bStartTls says whether
// ;!starttls is offered, and otherwise it is unknown.
ScriptDirective ParseScriptDirective(std::string_view line, bool bStartTls);

// The bytes an expect's, a fail's or a send's text stands for; nothing when
// a \x has not two hex digits after it. A backslash before anything else
// stands for itself.
inline std::optional<std::string> ReadTextEscapes(std::string_view text)
{
    return afx::ReadEscapes(text, afx::OtherEscape::literal);
}
// The bytes as a text with escapes, for a status line, a box or a script:
// the text stays on one line and reads back as the same bytes.
inline std::string WriteTextEscapes(std::string_view bytes)
{
    return afx::WriteEscapes(bytes);
}

// A quick look through a script's bytes, fed in order, for a line that may
// be a directive: one whose first two bytes, LFs aside, are ";!", with
// either kind of line end. It never misses one; it may give a false alarm.
// A script in which it finds none is sent as a script without directives.
// It also tells whether the bytes hold a CR, which decides the line ends.
class DirectiveScan {
public:
    void Feed(const char* bytes, std::size_t length);
    bool Found() const { return m_bFound; }
    // For a part of a file, looked through on its own: a ';' at its end may
    // have its '!' in the next part.
    bool FoundInPart() const { return m_bFound || m_bPending; }
    bool HoldsCr() const { return m_bCr; }

private:
    // The last byte that was not an LF; a CR stands for the start too.
    char m_last = '\r';
    // Whether the last byte was an LF.
    bool m_bLastLf = false;
    // A ';' began a line and the byte after it has not come yet.
    bool m_bPending = false;
    bool m_bFound = false;
    bool m_bCr = false;
};

// What a look through a script file tells before it is read as lines.
struct ScriptLook {
    // Whether a line may be a directive (as DirectiveScan finds).
    bool bMayHoldDirectives = false;
    // A file with a CR anywhere has CR line ends, any other LF line ends.
    bool bHoldsCr = false;
};

// Looks through the bytes at offsets [begin, end) of the file at path, in
// parts at once on threads of their own (a part's start counts as a line's
// start). A part that cannot be read counts as holding a directive and a
// CR, so that the full reading decides and nothing changes its line ends.
ScriptLook LookThroughScript(const char* path, std::uint64_t begin, std::uint64_t end, unsigned parts);
